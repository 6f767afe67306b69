// The indexed, threaded writer of the effective permissions against the rules evaluated one user
// and asset at a time, over generated sites: users of every site role (some listed by groups with
// an older record, some named only by grants), groups with overlapping members, owners (some
// missing), project chains with leaders allowed and denied to users and groups, assets with few
// and with many grants, and the grants in the order generated and with the group entries first.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "tableau/model/asset_records.hpp"
#include "tableau/model/capability_tables.hpp"
#include "tableau/model/effective_permissions.hpp"
#include "tableau/sample_records.hpp"

namespace corbel::tableau::model {
namespace {

using core::model::EffectivePermissionSet;
using core::model::PermissionMode;

const LocatorPrefix kRulesPrefix("srv", "site");

class SiteMaker {
 public:
  explicit SiteMaker(unsigned seed) : random_(seed) {}

  Environment make(int users) {
    Environment env;
    for (int u = 0; u < users; ++u) {
      const auto role = static_cast<SiteRole>(u % static_cast<int>(kSiteRoleNames.size()));
      env.users.emplace(name("u", u), samples::user(name("u", u), role));
    }
    for (int g = 0; g < 12; ++g) {
      std::vector<User> members;
      for (int u = 0; u < users; ++u) {
        if (pick(std::max(4, users / 20)) != 0) continue;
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
      std::optional<std::string> parent;
      if (p == 13) {
        parent = "missing-project";
      } else if (p > 1 && pick(4) != 0) {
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
      workbook.permissions = grants(env, TableauAssetType::Workbook, i % 3 == 0 ? 14 : 5);
      for (int v = 0; v < 2; ++v) {
        View view{.id = name("v", 2 * i + v),
                  .name = name("View ", 2 * i + v),
                  .workbook_id = workbook.id,
                  .owner_id = owner(env),
                  .project_id = workbook.project_id,
                  .permissions = {}};
        view.permissions = grants(env, TableauAssetType::View, 5);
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
        env.views.emplace(view.id, std::move(view));
      }
      env.workbooks.emplace(workbook.id, std::move(workbook));
    }
    for (int i = 0; i < 10; ++i) {
      Datasource datasource{.id = name("d", i),
                            .name = name("Source ", i),
                            .project_id = project(),
                            .owner_id = owner(env),
                            .permissions = {}};
      datasource.permissions = grants(env, TableauAssetType::Datasource, i % 4 == 0 ? 12 : 4);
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
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  std::string owner(const Environment& env) {
    if (pick(12) == 0) return "no-such-owner";
    return name("u", pick(static_cast<int>(env.users.size())));
  }
  std::string project() { return name("p", pick(14)); }

  std::vector<Permission> grants(const Environment& env, TableauAssetType type, int most) {
    std::vector<std::string> capabilities = valid_capabilities(type);
    if (type == TableauAssetType::Project) {
      // Leadership is what the chains are about: name it often.
      capabilities.insert(capabilities.end(), 3, std::string(kProjectLeaderCapability));
    }
    static const std::vector<std::string> modes = {"Allow", "Deny",  "Allow",
                                                   "Deny",  "ALLOW", "Inherited"};
    std::vector<Permission> out;
    const int count = pick(most + 1);
    for (int i = 0; i < count; ++i) {
      Permission grant;
      const int kind = pick(10);
      if (kind < 4) {
        grant.grantee = env.users.at(name("u", pick(static_cast<int>(env.users.size()))));
      } else if (kind < 9) {
        grant.grantee = env.groups.at(name("g", pick(12)));
      } else if (pick(2) == 0) {
        grant.grantee = samples::user(name("gone", pick(12)), SiteRole::Creator);
      } else {
        grant.grantee = samples::group("no-such-group", "Ghosts");
      }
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

// The site with every asset's grants listed group entries first, as Tableau's answers list them.
Environment with_group_entries_first(Environment env) {
  auto reorder = [](auto& assets) {
    for (auto& [id, asset] : assets) {
      std::stable_partition(
          asset.permissions.begin(), asset.permissions.end(),
          [](const Permission& p) { return std::holds_alternative<Group>(p.grantee); });
    }
  };
  reorder(env.projects);
  reorder(env.datasources);
  reorder(env.flows);
  reorder(env.lenses);
  reorder(env.metrics);
  reorder(env.views);
  reorder(env.workbooks);
  return env;
}

// Every cell of the matrix is the rules' cell, and every cell the rules give is in the matrix.
// Returns the number of cells compared and how many held an Allow.
std::pair<std::size_t, std::size_t> expect_writer_follows_the_rules(
    const Environment& env, const LocalEffectivePermissions& matrix) {
  std::set<std::string> ids;
  for (const auto& [id, user] : env.users) ids.insert(id);
  for (const auto& [id, row] : matrix) ids.insert(id);
  std::size_t cells = 0;
  std::size_t allowed = 0;
  for (const auto type : kAllAssetTypes) {
    visit_asset_map(env, type, [&](const auto& assets) {
      for (const auto& [asset_id, asset] : assets) {
        const auto cual = asset_cual(kRulesPrefix, asset, env, diagnostics::silent());
        for (const auto& user_id : ids) {
          const auto rules = effective_permission_rules(env, type, asset_id, user_id);
          const EffectivePermissionSet* got = nullptr;
          if (const auto row = matrix.find(user_id); row != matrix.end()) {
            if (const auto cell = row->second.find(cual); cell != row->second.end()) {
              got = &cell->second;
            }
          }
          if (!rules) {
            EXPECT_EQ(got, nullptr) << user_id << " on " << cual.to_string();
            continue;
          }
          ++cells;
          if (got == nullptr) {
            ADD_FAILURE() << "no cell for " << user_id << " on " << cual.to_string();
            continue;
          }
          EXPECT_EQ(*got, *rules) << user_id << " on " << cual.to_string();
          for (const auto& entry : *got) {
            if (entry.mode == PermissionMode::allow()) {
              ++allowed;
              break;
            }
          }
        }
      }
    });
  }
  return {cells, allowed};
}

TEST(EffectivePermissionRules, TheWriterGivesTheRulesCellsInEitherEntryOrder) {
  for (const unsigned seed : {3U, 11U, 29U}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Enough users for the rows to be written by several threads.
    const Environment generated = SiteMaker(seed).make(seed == 3U ? 520 : 60);
    const Environment groups_first = with_group_entries_first(generated);
    const auto matrix = effective_permissions_of_site(kRulesPrefix, generated);
    const auto [cells, allowed] = expect_writer_follows_the_rules(generated, matrix);
    EXPECT_GT(cells, generated.users.size() * 70);
    EXPECT_GT(allowed, cells / 20);  // the site is not trivially all denied
    // The order of the entries plays no part.
    EXPECT_EQ(effective_permissions_of_site(kRulesPrefix, groups_first), matrix);
  }
}

TEST(EffectivePermissionRules, AnAssetTheSiteLacksIsAnError) {
  const Environment env = SiteMaker(5).make(10);
  EXPECT_THROW(effective_permission_rules(env, TableauAssetType::Workbook, "v1", "u1"), Error);
}

}  // namespace
}  // namespace corbel::tableau::model
