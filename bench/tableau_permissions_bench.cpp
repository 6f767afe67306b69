// Effective permissions of a synthetic Tableau site: 2k users of a realistic mix of site roles,
// 101 groups (one of everybody), 20k assets (projects three levels deep, workbooks, views, data
// sources, flows, metrics, lenses) with two to four explicit grants each, owners, and project
// leaders on a third of the projects; 40M cells at full size. The same site with one half and one
// quarter of the assets (the users unchanged) shows how the cost grows with the assets.
//
// Each benchmark reports the cells, the peak resident memory the evaluation added and the peak of
// the whole process (which also holds the synthetic sites built so far: run one size per process
// for that figure). Freeing the matrix is timed apart (free_ms).

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <random>
#include <string>

#include "support/matrix_measures.hpp"
#include "tableau/model/connector_data.hpp"
#include "tableau/model/effective_permissions.hpp"

using corbel::bench::cell_count;
using corbel::bench::report_peak_memory;
using corbel::bench::start_memory_measure;
using corbel::bench::time_builds;

namespace tab = corbel::tableau;

namespace {

// Stays the same at every divisor, so the cells grow in step with the assets alone.
constexpr int kUsers = 2'000;
// The group of everybody is added on top of these, which makes 101.
constexpr int kGroups = 100;
// Assets at full size, 20k in all.
constexpr int kTopProjects = 20;
// With the counts around it this gives 20 + 100 + 100 = 220 projects. Together with 19,800
// workbooks, views and other content that is 20,020 assets, or about 40 million cells for 2000
// users.
constexpr int kChildProjects = 5;       // per top-level project
constexpr int kGrandchildProjects = 1;  // per child project
constexpr int kWorkbooks = 6'000;
constexpr int kViews = 9'000;
constexpr int kDatasources = 3'000;
constexpr int kFlows = 900;
constexpr int kMetrics = 600;
constexpr int kLenses = 300;

const tab::model::CualPrefix kPrefix("tableau.example.com", "bench");

tab::model::SiteRole role_for(int i) {
  // 60% Viewer, 18% Explorer, 12% Creator, 4% ExplorerCanPublish, 2% SiteAdministratorCreator,
  // 1% ServerAdministrator, 1% SiteAdministratorExplorer, 1% ReadOnly, 1% Unlicensed.
  const int p = i % 100;
  // The limits are cumulative, so the checks must stay in rising order: 85 passes the first two
  // and becomes a Creator. Each run of 100 users holds the exact mix, which yields 240 Creators
  // among 2000 users.
  if (p < 60) return tab::model::SiteRole::Viewer;
  if (p < 78) return tab::model::SiteRole::Explorer;
  if (p < 90) return tab::model::SiteRole::Creator;
  if (p < 94) return tab::model::SiteRole::ExplorerCanPublish;
  if (p < 96) return tab::model::SiteRole::SiteAdministratorCreator;
  if (p < 97) return tab::model::SiteRole::ServerAdministrator;
  if (p < 98) return tab::model::SiteRole::SiteAdministratorExplorer;
  if (p < 99) return tab::model::SiteRole::ReadOnly;
  return tab::model::SiteRole::Unlicensed;
}

// Later steps rebuild these ids to look up users, workbooks, views and data sources with at(), so
// the format and the kind letters must match wherever a record is made and found.
std::string id(const char* kind, int i) { return std::string(kind) + "-" + std::to_string(i); }

// The synthetic site with 1/divisor of the assets.
tab::model::Environment make_site(int divisor) {
  // The fixed seed gives the same site in every run. All draws come from this one generator in
  // program order, so adding, removing or moving a pick changes everything generated after it, and
  // with it the comparison with earlier results.
  std::mt19937 random(17);
  // Returns 0 to n - 1; n must be positive, since zero would be a modulo by zero.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  tab::model::Environment env;
  // Points into env.users, so the stored users must stay in place while more are inserted. The
  // pointers are used only inside this function.
  std::vector<const tab::model::User*> creators;
  for (int i = 0; i < kUsers; ++i) {
    tab::model::User user{.id = id("u", i),
                          .name = "user" + std::to_string(i),
                          .email = "user" + std::to_string(i) + "@example.com",
                          .external_auth_user_id = "",
                          .full_name = "User " + std::to_string(i),
                          .site_role = role_for(i)};
    // Takes the address of the stored copy; the local user is gone at the end of the iteration.
    const auto& kept = env.users.emplace(user.id, user).first->second;
    if (kept.site_role == tab::model::SiteRole::Creator) creators.push_back(&kept);
  }
  std::vector<tab::model::Group> groups;
  for (int g = 0; g < kGroups; ++g) {
    tab::model::Group group{.id = id("g", g), .name = "Group " + std::to_string(g), .includes = {}};
    // From 20 to 199 draws. They are independent, so the same user can be drawn twice for one
    // group.
    const int members = 20 + pick(180);
    for (int m = 0; m < members; ++m) group.includes.push_back(env.users.at(id("u", pick(kUsers))));
    groups.push_back(group);
  }
  // Must be the last entry: some_group draws only from the first kGroups and so never returns it,
  // while content_grants reaches it through groups.back().
  tab::model::Group everybody{.id = "g-all", .name = "All Users", .includes = {}};
  for (int i = 0; i < kUsers; ++i) everybody.includes.push_back(env.users.at(id("u", i)));
  groups.push_back(everybody);
  for (const auto& group : groups) env.groups.emplace(group.id, group);

  // One mode applies to the whole list, so a capability that was drawn twice cannot end up both
  // allowed and denied here.
  auto group_grant = [&](const tab::model::Group& group, std::vector<std::string> capabilities,
                         const char* mode) {
    tab::model::Permission permission{.grantee = group, .capabilities = {}};
    for (auto& capability : capabilities) permission.capabilities.emplace(capability, mode);
    return permission;
  };
  auto some_group = [&]() -> const tab::model::Group& { return groups[pick(kGroups)]; };
  // Only users whose role is exactly Creator own assets. There must be at least one, or pick would
  // get zero.
  auto owner = [&] { return creators[pick(static_cast<int>(creators.size()))]->id; };
  // Two to four grants: a group that may read and more, sometimes one denied, sometimes a user,
  // now and then everybody.
  auto content_grants = [&](std::vector<std::string> extra) {
    std::vector<tab::model::Permission> grants;
    std::vector<std::string> allowed = {"Read"};
    // The limit is drawn anew at each check, not once. It is at least 2 and at most 4, so two to
    // four extras are added, with chances of 3/9, 4/9 and 2/9. Drawing it once before the loop
    // would shift the random sequence and change the site.
    for (int e = 0; e < 2 + pick(3); ++e)
      allowed.push_back(extra[pick(static_cast<int>(extra.size()))]);
    // These two grants are unconditional; the three draws below add 1/3 + 1/4 + 1/5, about 0.78
    // grants per asset on average. The two groups are drawn separately and may be the same one.
    grants.push_back(group_grant(some_group(), allowed, "Allow"));
    grants.push_back(group_grant(some_group(), {"Read"}, "Allow"));
    // Always denies the first name of the list, so the order of each extra list matters: "Write"
    // for workbooks, "Connect" for data sources. The group allowed above may have the same
    // capability, so a user in both groups meets an allow and a deny.
    if (pick(3) == 0) grants.push_back(group_grant(some_group(), {extra[0]}, "Deny"));
    if (pick(4) == 0) {
      // Built by hand because it mixes both modes in one grant, which group_grant cannot do, and
      // because its grantee is a user.
      tab::model::Permission to_user{.grantee = env.users.at(id("u", pick(kUsers))),
                                     .capabilities = {}};
      to_user.capabilities.emplace("Read", "Allow");
      to_user.capabilities.emplace(extra[pick(static_cast<int>(extra.size()))], "Deny");
      grants.push_back(to_user);
    }
    if (pick(5) == 0) grants.push_back(group_grant(groups.back(), {"Read"}, "Allow"));
    return grants;
  };

  std::vector<std::string> project_ids;
  // Draws an owner and the grants, stores the project and only then lists its id for later picks.
  // The caller adds a parent before its children.
  auto add_project = [&](const std::string& pid, const std::string& name,
                         std::optional<std::string> parent) {
    tab::model::Project project{
        .id = pid,
        .name = name,
        .owner_id = owner(),
        .parent_project_id = std::move(parent),
        .controlling_permissions_project_id = std::nullopt,
        .permissions = {},
        .content_permissions = tab::model::ContentPermissions::ManagedByOwner,
        .default_permissions = {}};
    project.permissions.push_back(group_grant(some_group(), {"Read"}, "Allow"));
    project.permissions.push_back(group_grant(some_group(), {"Read", "Write"}, "Allow"));
    // One project in three gets a leader group, drawn apart from the two groups above.
    if (pick(3) == 0) {
      project.permissions.push_back(group_grant(some_group(), {"ProjectLeader"}, "Allow"));
    }
    env.projects.emplace(pid, std::move(project));
    project_ids.push_back(pid);
  };
  // Only the top level is divided; the tree below each top project keeps its shape. Ids grow with
  // depth, as in p-3, p-3-2 and p-3-2-0. Divisors 1, 2 and 4 give 220, 110 and 55 projects.
  for (int t = 0; t < kTopProjects / divisor; ++t) {
    const std::string top = id("p", t);
    add_project(top, "Top " + std::to_string(t), std::nullopt);
    for (int c = 0; c < kChildProjects; ++c) {
      const std::string child = top + "-" + std::to_string(c);
      add_project(child, "Child " + std::to_string(c), top);
      for (int g = 0; g < kGrandchildProjects; ++g) {
        add_project(child + "-" + std::to_string(g), "Leaf " + std::to_string(g), child);
      }
    }
  }
  // Usable only once the projects exist, as it picks from project_ids. Every level is equally
  // likely per project, so content also lands in top-level projects.
  auto project = [&] { return project_ids[pick(static_cast<int>(project_ids.size()))]; };

  const std::vector<std::string> workbook_extra = {
      "Write", "ExportData", "ExportImage", "Filter", "ViewComments", "AddComment", "WebAuthoring"};
  for (int w = 0; w < kWorkbooks / divisor; ++w) {
    const std::string wid = id("w", w);
    // The members of a braced list are evaluated in order, so the owner, the project and the
    // grants are drawn in that order; moving a member would change the draws.
    env.workbooks.emplace(wid, tab::model::Workbook{.id = wid,
                                                    .name = "Workbook " + std::to_string(w),
                                                    .owner_id = owner(),
                                                    .project_id = project(),
                                                    .has_embedded_sources = false,
                                                    .sources = {},
                                                    .updated_at = "",
                                                    .permissions = content_grants(workbook_extra)});
  }
  for (int v = 0; v < kViews / divisor; ++v) {
    // Wraps around the workbooks: at full size the first 3000 of the 6000 workbooks get two views
    // and the others one, v-6010 belonging to w-10. The view copies owner and project from its
    // workbook, so no draw is spent on them.
    const auto& workbook = env.workbooks.at(id("w", v % (kWorkbooks / divisor)));
    const std::string vid = id("v", v);
    env.views.emplace(vid,
                      tab::model::View{.id = vid,
                                       .name = "View " + std::to_string(v),
                                       .workbook_id = workbook.id,
                                       .owner_id = workbook.owner_id,
                                       .project_id = workbook.project_id,
                                       .updated_at = "",
                                       .permissions = content_grants(
                                           {"ExportData", "Filter", "ViewComments", "ShareView"})});
  }
  // Data sources draw their own project and owner, independent of any workbook.
  for (int d = 0; d < kDatasources / divisor; ++d) {
    const std::string did = id("d", d);
    env.datasources.emplace(
        did, tab::model::Datasource{
                 .id = did,
                 .name = "Source " + std::to_string(d),
                 .updated_at = "",
                 .project_id = project(),
                 .owner_id = owner(),
                 .sources = {},
                 .permissions = content_grants({"Connect", "ExportXml", "SaveAs", "Write"})});
  }
  for (int f = 0; f < kFlows / divisor; ++f) {
    const std::string fid = id("f", f);
    // With only two extras to choose from, the draws often repeat, so these grants hold fewer
    // distinct capabilities than those of workbooks.
    env.flows.emplace(fid,
                      tab::model::Flow{.id = fid,
                                       .name = "Flow " + std::to_string(f),
                                       .project_id = project(),
                                       .owner_id = owner(),
                                       .updated_at = "",
                                       .derived_from = {},
                                       .derived_to = {},
                                       .permissions = content_grants({"Execute", "ExportXml"})});
  }
  for (int m = 0; m < kMetrics / divisor; ++m) {
    // Takes the project of its view but draws its own owner. There are fewer metrics than views at
    // each size, so metric m sits on view m; the modulo matters only if the counts change.
    const auto& view = env.views.at(id("v", m % (kViews / divisor)));
    const std::string mid = id("m", m);
    env.metrics.emplace(mid, tab::model::Metric{.id = mid,
                                                .name = "Metric " + std::to_string(m),
                                                .updated_at = "",
                                                .suspended = false,
                                                .project_id = view.project_id,
                                                .owner_id = owner(),
                                                .underlying_view_id = view.id,
                                                .permissions = content_grants({"Write", "Delete"}),
                                                .sources = {}});
  }
  for (int l = 0; l < kLenses / divisor; ++l) {
    // Follows its data source in the same way: the project is copied and the owner is drawn. The
    // data sources must therefore be built before this loop.
    const auto& source = env.datasources.at(id("d", l % (kDatasources / divisor)));
    const std::string lid = id("l", l);
    env.lenses.emplace(lid, tab::model::Lens{.id = lid,
                                             .name = "Lens " + std::to_string(l),
                                             .datasource_id = source.id,
                                             .project_id = source.project_id,
                                             .owner_id = owner(),
                                             .permissions = content_grants({"Write", "Delete"}),
                                             .sources = {}});
  }
  return env;
}

// Builds each size once and shares it between both benchmarks. The references stay valid because
// std::map does not move its elements when others are added. The sites live until the process
// ends, which is why the peak of the whole process includes them.
const tab::model::Environment& site(int divisor) {
  static std::map<int, tab::model::Environment> cache;
  auto it = cache.find(divisor);
  if (it == cache.end()) it = cache.emplace(divisor, make_site(divisor)).first;
  return it->second;
}

// Gives 20,020, 10,010 and 5005 assets for divisors 1, 2 and 4, exact halves, so times at the
// three sizes can be compared directly.
std::size_t asset_count(const tab::model::Environment& env) {
  return env.projects.size() + env.workbooks.size() + env.views.size() + env.datasources.size() +
         env.flows.size() + env.metrics.size() + env.lenses.size();
}

// The value of before must come from the start_memory_measure call made ahead of the builds being
// reported.
void report(benchmark::State& state, const tab::model::Environment& env, std::size_t cells,
            double before) {
  report_peak_memory(state, before);
  state.counters["users"] = static_cast<double>(env.users.size());
  state.counters["assets"] = static_cast<double>(asset_count(env));
  state.counters["cells"] = static_cast<double>(cells);
}

// The effective permissions of every user on every asset of the site, all seven kinds.
void BM_EffectivePermissions(benchmark::State& state) {
  // The site has to be fetched before the memory measure starts; otherwise building it on first
  // use would be charged to the evaluation.
  const auto& env = site(static_cast<int>(state.range(0)));
  const double before = start_memory_measure();
  std::size_t cells = 0;
  // The cells are counted in the second callback, which sees the finished matrix; only the number
  // is kept for the report.
  time_builds(
      state, [&] { return tab::model::effective_permissions_of_site(kPrefix, env); },
      [&](const auto& matrix) { cells = cell_count(matrix); });
  report(state, env, cells, before);
}
// Runs from the smallest site to the largest. As built sites stay cached, the reverse order would
// have the full site in memory while the small ones are measured.
BENCHMARK(BM_EffectivePermissions)
    ->Arg(4)
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The whole connector data of the site: users, groups, asset records, policies, default policies
// and the effective permissions.
void BM_ConnectorData(benchmark::State& state) {
  // In a full run the benchmark above has already built this site, so it comes from the cache
  // here.
  const auto& env = site(static_cast<int>(state.range(0)));
  const double before = start_memory_measure();
  std::size_t cells = 0;
  // Only the effective permissions part is counted as cells, which keeps the figure comparable
  // with the benchmark above, though the time covers all of the connector data.
  time_builds(
      state, [&] { return tab::model::build_connector_data(kPrefix, env); },
      [&](const auto& data) { cells = cell_count(data.effective_permissions); });
  report(state, env, cells, before);
}
BENCHMARK(BM_ConnectorData)->Arg(4)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
