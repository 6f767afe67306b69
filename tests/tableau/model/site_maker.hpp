/*
 * Builds a random but repeatable environment from a seed, for checking permission rules on many
 * shapes of site. One engine feeds every draw, so adding, removing or reordering a draw changes
 * everything generated after it. Users and groups come first, because owners and grants are drawn
 * from them; projects follow, then the assets placed in them. Records refer to each other by
 * generated ids such as "u3" or "p7", so the counts in the loops and in the draws have to agree.
 */
#pragma once
// Generated Tableau sites for the tests that compare the effective permissions with their rules:
// users of every site role (some listed by groups with an older record, some named only by
// grants), groups with overlapping members, owners (some missing), project chains with leaders
// allowed and denied to users and groups, assets with few and with many grants.

#include <random>
#include <string>
#include <vector>

#include "tableau/model/capability_tables.hpp"
#include "tableau/model/connector_assets.hpp"
#include "tableau/sample_records.hpp"

namespace corbel::tableau::model {

class SiteMaker {
 public:
  // The engine's state lives on between calls, so a second make on the same object yields a
  // different site.
  explicit SiteMaker(unsigned seed) : random_(seed) {}

  // Needs at least one user: owners and grantees are drawn with a remainder by the number of
  // users.
  Environment make(int users) {
    Environment env;
    for (int u = 0; u < users; ++u) {
      // Roles are dealt out in turn, so every role occurs once there are at least as many users as
      // roles.
      const auto role = static_cast<SiteRole>(u % static_cast<int>(kSiteRoleNames.size()));
      env.users.emplace(name("u", u), samples::user(name("u", u), role));
    }
    for (int g = 0; g < 12; ++g) {
      std::vector<User> members;
      for (int u = 0; u < users; ++u) {
        // Keeps a user with a chance of one in max(4, users / 20). With 40 users that is one in 4,
        // about 10 members a group; with 400 it is one in 20, about 20 members, so groups stay
        // small on large sites.
        if (pick(std::max(4, users / 20)) != 0) continue;
        // A copy, so ageing the member below leaves the record in env.users as it was and the two
        // disagree.
        User member = env.users.at(name("u", u));
        // Now and then the group lists an older record of the user.
        if (pick(10) == 0) {
          member.site_role = SiteRole::Viewer;
          member.email = "old-" + member.email;
        }
        members.push_back(std::move(member));
      }
      // A member that the site's users lack.
      if (g % 4 == 0) members.push_back(samples::user(name("gone", g), SiteRole::Creator));
      env.groups.emplace(name("g", g), samples::group(name("g", g), name("Group ", g), members));
    }
    // Projects: each a child of an earlier one or top-level; one whose parent is missing.
    for (int p = 0; p < 14; ++p) {
      // Projects 0 and 1 stay top-level; from 2 to 12 about three in four get a parent.
      std::optional<std::string> parent;
      if (p == 13) {
        parent = "missing-project";
      } else if (p > 1 && pick(4) != 0) {
        // pick(p) gives 0 to p - 1, so a parent is always an earlier project and the chains cannot
        // loop.
        parent = name("p", pick(p));
      }
      auto project = samples::project(name("p", p), name("Project ", p), parent, owner(env));
      project.permissions = grants(env, TableauAssetType::Project, 5);
      env.projects.emplace(project.id, std::move(project));
    }
    for (int i = 0; i < 12; ++i) {
      Workbook workbook{.id = name("w", i),
                        .name = name("Workbook ", i),
                        .owner_id = owner(env),
                        .project_id = project(),
                        .permissions = {}};
      // Workbooks 0, 3, 6 and 9 may get up to 14 grants, the others up to 5.
      workbook.permissions = grants(env, TableauAssetType::Workbook, i % 3 == 0 ? 14 : 5);
      for (int v = 0; v < 2; ++v) {
        // Two views per workbook with running numbers: workbook 5 has v10 and v11. Each shares its
        // workbook's project but draws its own owner.
        View view{.id = name("v", 2 * i + v),
                  .name = name("View ", 2 * i + v),
                  .workbook_id = workbook.id,
                  .owner_id = owner(env),
                  .project_id = workbook.project_id,
                  .permissions = {}};
        view.permissions = grants(env, TableauAssetType::View, 5);
        // Only the first three workbooks carry metrics, m0 to m5, each on the view of the same
        // number.
        if (i < 3) {
          Metric metric{.id = name("m", 2 * i + v),
                        .name = name("Metric ", 2 * i + v),
                        .project_id = workbook.project_id,
                        .owner_id = owner(env),
                        .underlying_view_id = view.id,
                        .permissions = {}};
          metric.permissions = grants(env, TableauAssetType::Metric, 4);
          env.metrics.emplace(metric.id, std::move(metric));
        }
        // Stored after the metric, which reads view.id; the move leaves the local view unfit for
        // that.
        env.views.emplace(view.id, std::move(view));
      }
      // The move has to wait until the views have copied the workbook's id and project.
      env.workbooks.emplace(workbook.id, std::move(workbook));
    }
    for (int i = 0; i < 10; ++i) {
      Datasource datasource{.id = name("d", i),
                            .name = name("Source ", i),
                            .project_id = project(),
                            .owner_id = owner(env),
                            .permissions = {}};
      datasource.permissions = grants(env, TableauAssetType::Datasource, i % 4 == 0 ? 12 : 4);
      // Sources 0 to 2 get a lens in the same project, built before the source is moved into the
      // map.
      if (i < 3) {
        Lens lens{.id = name("l", i),
                  .name = name("Lens ", i),
                  .datasource_id = datasource.id,
                  .project_id = datasource.project_id,
                  .owner_id = owner(env),
                  .permissions = {}};
        lens.permissions = grants(env, TableauAssetType::Lens, 4);
        env.lenses.emplace(lens.id, std::move(lens));
      }
      env.datasources.emplace(datasource.id, std::move(datasource));
      Flow flow{.id = name("f", i),
                .name = name("Flow ", i),
                .project_id = project(),
                .owner_id = owner(env),
                .permissions = {}};
      flow.permissions = grants(env, TableauAssetType::Flow, 4);
      env.flows.emplace(flow.id, std::move(flow));
    }
    return env;
  }

 private:
  static std::string name(const char* prefix, int i) { return prefix + std::to_string(i); }
  // Gives 0 to n - 1; n must be positive.
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  // About one owner in twelve is an id that no user has.
  std::string owner(const Environment& env) {
    if (pick(12) == 0) return "no-such-owner";
    return name("u", pick(static_cast<int>(env.users.size())));
  }
  // The 14 matches the number of projects that make creates, the one with a missing parent
  // included.
  std::string project() { return name("p", pick(14)); }

  std::vector<Permission> grants(const Environment& env, TableauAssetType type, int most) {
    // A local list that may be extended: for projects, three extra leadership entries raise its
    // share of the draws.
    std::vector<std::string> capabilities = valid_capabilities(type);
    if (type == TableauAssetType::Project) {
      // Leadership is what the chains are about: name it often.
      capabilities.insert(capabilities.end(), 3, std::string(kProjectLeaderCapability));
    }
    // Repeats act as weights: of six draws, two on average are "Allow", two "Deny", one "ALLOW"
    // and one "Inherited".
    static const std::vector<std::string> modes = {"Allow", "Deny",  "Allow",
                                                   "Deny",  "ALLOW", "Inherited"};
    std::vector<Permission> out;
    // The upper bound is included and zero is possible, so some assets have no grants.
    const int count = pick(most + 1);
    for (int i = 0; i < count; ++i) {
      Permission grant;
      // Of ten values, four choose a user of the site, five a group, and the last is split between
      // an unknown user and an unknown group.
      const int kind = pick(10);
      if (kind < 4) {
        grant.grantee = env.users.at(name("u", pick(static_cast<int>(env.users.size()))));
      } else if (kind < 9) {
        // The 12 must not exceed the number of groups made, or at() throws.
        grant.grantee = env.groups.at(name("g", pick(12)));
      } else if (pick(2) == 0) {
        grant.grantee = samples::user(name("gone", pick(12)), SiteRole::Creator);
      } else {
        grant.grantee = samples::group("no-such-group", "Ghosts");
      }
      // One to four draws; a capability drawn again overwrites its earlier mode, so a grant may
      // hold fewer than it drew.
      const int named = 1 + pick(4);
      for (int c = 0; c < named; ++c) {
        grant.capabilities.insert_or_assign(
            capabilities[pick(static_cast<int>(capabilities.size()))],
            modes[pick(static_cast<int>(modes.size()))]);
      }
      out.push_back(std::move(grant));
    }
    return out;
  }

  std::mt19937 random_;
};

}  // namespace corbel::tableau::model
