// User files and the users-and-groups diffs for 10k users in 1k groups nested five levels deep,
// over three connectors (one that nests groups, one that writes flat groups, one without groups),
// and for one half and one quarter of that, to check that the costs grow linearly in users:
// - bootstrap: the user records from the graph, writing them, and the refresh that follows;
// - diffs: groups validation, identity diffs and their application to the graph, membership
//   diffs, the joined user diffs and the group diffs, against user files of which every tenth
//   was edited (one group swapped) and every hundredth renamed.
// Each reports the peak resident memory above the process's base while it ran.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config/diff/global_diffs.hpp"
#include "core/config/users/group_diff.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/groups_from_graph.hpp"
#include "core/config/users/identity_diff.hpp"
#include "core/config/users/membership_diff.hpp"
#include "core/config/users/user_diff.hpp"
#include "core/config/users/user_files.hpp"
#include "core/config/users/user_identities.hpp"
#include "core/config/users/users_config.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_build.hpp"
#include "core/project/corbel.hpp"
#include "fakes/fake_connector.hpp"
#include "support/measured_runs.hpp"
#include "support/process_memory.hpp"
#include "support/scratch_directory.hpp"
#include "support/user_file_writer.hpp"

using corbel::bench::at_three_sizes;
using corbel::bench::measured_runs;
using corbel::bench::PeakMemory;

namespace model = corbel::core::model;
namespace graph = corbel::core::graph;
namespace cn = corbel::core::connectors;
namespace users = corbel::core::config::users;
namespace project = corbel::core::project;

namespace {

struct Size {
  std::size_t users = 10'000;
  std::size_t groups = 1'000;
};

Size divided(std::size_t divisor) { return {Size{}.users / divisor, Size{}.groups / divisor}; }

std::string group_name(std::size_t g) { return "GROUP_" + std::to_string(g); }
std::string email(std::size_t u) { return "user" + std::to_string(u) + "@example.com"; }

// Groups in five levels holding 1%, 4%, 10%, 25% and 60% of them; each group below the top level
// is a member of one group of the level above.
std::vector<cn::RawGroup> nested_groups(std::size_t count, bool nested) {
  constexpr std::array<double, 5> kLevelEnds = {0.01, 0.05, 0.15, 0.40, 1.0};
  std::vector<std::size_t> starts = {0};
  for (double end : kLevelEnds) {
    starts.push_back(std::max(starts.back() + 1, static_cast<std::size_t>(end * count)));
  }
  std::vector<cn::RawGroup> groups(count);
  for (std::size_t g = 0; g < count; ++g) {
    groups[g].name = group_name(g);
    if (!nested) continue;
    for (std::size_t level = 1; level < 5; ++level) {
      if (g >= starts[level] && g < starts[level + 1]) {
        const std::size_t above = starts[level] - starts[level - 1];
        groups[g].member_of.insert(group_name(starts[level - 1] + g % above));
      }
    }
  }
  return groups;
}

// One connector's users, each in two groups when the connector has groups; every user carries
// its e-mail address, so the three accounts of one person are one user of the graph.
cn::ConnectorData connector_data(const Size& size, const std::string& prefix, bool with_groups,
                                 bool nested, const std::string& local_prefix) {
  cn::ConnectorData data;
  data.cual_prefix = "fake://" + prefix;
  if (with_groups) data.groups = nested_groups(size.groups, nested);
  data.users.resize(size.users);
  for (std::size_t u = 0; u < size.users; ++u) {
    auto& user = data.users[u];
    user.name = local_prefix + std::to_string(u);
    user.identifiers = {model::UserIdentifier::email(email(u))};
    if (with_groups) {
      user.member_of = {group_name(u % size.groups), group_name((u * 7 + 3) % size.groups)};
    }
  }
  return data;
}

corbel::test::FakeConnector::ConnectorCapabilities capabilities(bool groups, bool nested) {
  auto c = corbel::test::FakeConnector::nested_groups_capabilities();
  c.write = {cn::WriteCapability::policies(true)};
  if (groups) c.write.insert(cn::WriteCapability::groups(nested));
  return c;
}

// A project in a temporary working directory with the three connectors and the graph that a
// fetch of their data builds (no project files yet).
struct BenchProject {
  explicit BenchProject(const Size& size) : scratch("corbel-users-bench"), dir(scratch.path()) {
    struct Spec {
      std::string name;
      bool groups;
      bool nested;
      std::string local_prefix;
    };
    const std::vector<Spec> specs = {{"warehouse", true, true, "USER_"},
                                     {"dashboards", true, false, "user"},
                                     {"transform", false, false, "u"}};
    auto config = project::CorbelConfig::new_config();
    config.name = "bench";
    project::ConnectorMap connectors;
    graph::FetchedConnectorData fetched;
    for (const auto& spec : specs) {
      config.connectors[spec.name] = cn::ConnectorConfig("fake", {});
      connectors[spec.name] = std::make_unique<corbel::test::FakeConnector>(
          cn::ConnectorData{}, capabilities(spec.groups, spec.nested));
      fetched.emplace_back(
          connector_data(size, spec.name, spec.groups, spec.nested, spec.local_prefix), spec.name);
    }
    corbel.emplace(dir, std::move(config), dir / ".data", std::move(connectors));
    graph = graph::build::from_connector_data(std::move(fetched), {});
  }

  corbel::bench::ScratchDirectory scratch;
  const std::filesystem::path& dir;
  std::optional<project::Corbel> corbel;
  graph::AccessGraph graph;
};

void BM_BootstrapUserFiles(benchmark::State& state) {
  const Size size = divided(static_cast<std::size_t>(state.range(0)));
  BenchProject bench(size);
  users::write_group_config_file(users::bootstrap_group_config(bench.graph),
                                 bench.corbel->project_dir);
  PeakMemory memory;
  std::size_t files = 0;
  measured_runs(
      state, memory, [&] { std::filesystem::remove_all(bench.dir / "users"); },
      [&] {
        users::UserDocs docs = users::bootstrap_user_docs(*bench.corbel, bench.graph);
        files = docs.size();
        users::write_user_docs(std::move(docs), bench.corbel->project_dir);
        users::update_user_configs_from_graph(*bench.corbel, bench.graph);
      });
  state.counters["users"] = static_cast<double>(size.users);
  state.counters["files"] = static_cast<double>(files);
  state.counters["peak_MiB"] = memory.mib();
}

// Bootstrapped files with hand edits: every tenth user swaps one group for another, every
// hundredth is renamed (its accounts move to a new user).
void edit_user_files(const Size& size, const std::filesystem::path& project_dir) {
  std::size_t u = 0;
  for (const auto& [path, record] :
       users::read_user_config_files(users::get_user_config_paths(project_dir), project_dir)) {
    ++u;
    if (u % 10 != 0 && u % 100 != 0) continue;
    users::UserYaml edited = record;
    if (u % 10 == 0 && !edited.member_of.empty()) {
      edited.member_of.erase(edited.member_of.begin());
      edited.member_of.insert("warehouse::" + group_name(u % size.groups));
    }
    if (u % 100 == 0) edited.name = "renamed-" + record.name;
    corbel::test::write_user_config_file(path, edited);
  }
}

void BM_UsersAndGroupsDiffs(benchmark::State& state) {
  const Size size = divided(static_cast<std::size_t>(state.range(0)));
  BenchProject bench(size);
  users::write_group_config_file(users::bootstrap_group_config(bench.graph),
                                 bench.corbel->project_dir);
  users::write_user_docs(users::bootstrap_user_docs(*bench.corbel, bench.graph),
                         bench.corbel->project_dir);
  edit_user_files(size, bench.corbel->project_dir);
  const graph::AccessGraph fetched_graph = bench.graph;

  PeakMemory memory;
  std::size_t user_diffs = 0, group_diffs = 0;
  measured_runs(
      state, memory,
      // The identity step changes the graph.
      [&] { bench.graph = fetched_graph; },
      [&] {
        const project::Corbel& corbel = *bench.corbel;
        const auto inputs = corbel::core::config::diff::gather_diff_inputs(corbel, bench.graph);
        const auto configured =
            users::get_validated_user_config(corbel, bench.graph, inputs.groups);
        const auto identities = users::get_identity_diffs(bench.graph, configured);
        users::apply_identity_diffs_to_graph(bench.graph, identities);
        const auto memberships =
            users::get_membership_diffs(inputs.graph, configured, inputs.groups,
                                        inputs.nodes_per_group, inputs.group_connectors);
        user_diffs = users::combine_user_diffs(identities, memberships).size();
        group_diffs = users::get_group_diffs(inputs.groups, inputs.graph, inputs.nodes_per_group,
                                             inputs.group_connectors)
                          .size();
      });
  state.counters["users"] = static_cast<double>(size.users);
  state.counters["user_diffs"] = static_cast<double>(user_diffs);
  state.counters["group_diffs"] = static_cast<double>(group_diffs);
  state.counters["peak_MiB"] = memory.mib();
}

BENCHMARK(BM_BootstrapUserFiles)->Apply(at_three_sizes);
BENCHMARK(BM_UsersAndGroupsDiffs)->Apply(at_three_sizes);

}  // namespace

BENCHMARK_MAIN();
