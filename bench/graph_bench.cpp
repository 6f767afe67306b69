// Access graph benchmarks at the full size (10k users, 1k groups, 200k assets, 1M permission
// cells) and at one half and one quarter of it, to check that the costs grow linearly:
// node and edge insertion, graph-file save and load (with file size and peak memory), encoding and
// decoding in memory alone, one user's accessible assets, and the tags of a deep asset.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/graph/file/graph_file.hpp"
#include "core/graph/queries/access.hpp"
#include "core/graph/queries/tags.hpp"
#include "support/graph_generator.hpp"
#include "support/process_memory.hpp"

using corbel::bench::proc_status_mib;
using corbel::bench::release_free_memory;
using corbel::bench::reset_peak_rss;

namespace model = corbel::core::model;
namespace graph = corbel::core::graph;
using corbel::bench::GraphData;
using corbel::bench::GraphSize;

namespace {

// Generated data and built graphs, kept per divisor so each is made once.
struct Fixture {
  GraphData data;
  std::unique_ptr<graph::AccessGraph> graph;
};
std::map<std::size_t, Fixture>& fixtures() {
  static std::map<std::size_t, Fixture> f;
  return f;
}
Fixture& fixture(std::size_t divisor, bool with_graph) {
  auto& f = fixtures()[divisor];
  if (f.data.nodes.empty())
    f.data = corbel::bench::generate_graph_data(GraphSize::full_divided_by(divisor));
  if (with_graph && !f.graph) {
    f.graph = std::make_unique<graph::AccessGraph>(corbel::bench::build_access_graph(f.data));
  }
  return f;
}

std::filesystem::path bench_file(std::size_t divisor) {
  return std::filesystem::temp_directory_path() /
         ("corbel-graph-bench-" + std::to_string(::getpid()) + "-" + std::to_string(divisor));
}

double max_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Insertion(benchmark::State& state) {
  const auto divisor = static_cast<std::size_t>(state.range(0));
  const GraphData& data = fixture(divisor, false).data;
  for (auto _ : state) {
    // The graph consumes its edges, as the build hands them over from its edge cache.
    state.PauseTiming();
    std::vector<model::CorbelEdge> edges = data.edges;
    state.ResumeTiming();
    graph::Graph store;
    for (const auto& node : data.nodes) store.add_node(node);
    for (auto& edge : edges) store.add_edge(std::move(edge));
    benchmark::DoNotOptimize(store.graph.edge_count());
    state.PauseTiming();
    store = graph::Graph();  // freeing is not part of the insertion
    edges.clear();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(data.nodes.size());
  state.counters["edges"] = static_cast<double>(data.edges.size());
}

void BM_Save(benchmark::State& state) {
  const auto divisor = static_cast<std::size_t>(state.range(0));
  const graph::AccessGraph& graph = *fixture(divisor, true).graph;
  auto path = bench_file(divisor);
  for (auto _ : state) graph::file::write_graph_file(graph, path);
  state.counters["file_MiB"] =
      static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
  state.counters["cells"] = static_cast<double>(fixture(divisor, true).data.cells.size());
}

// Encoding and decoding in memory only, to tell the codec's cost from the file system's.
void BM_Encode(benchmark::State& state) {
  const auto divisor = static_cast<std::size_t>(state.range(0));
  const graph::AccessGraph& graph = *fixture(divisor, true).graph;
  std::size_t size = 0;
  for (auto _ : state) {
    std::string bytes = graph::file::TEST_encode_access_graph(graph);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

void BM_Decode(benchmark::State& state) {
  const auto divisor = static_cast<std::size_t>(state.range(0));
  const std::string bytes = graph::file::TEST_encode_access_graph(*fixture(divisor, true).graph);
  std::size_t nodes = 0;
  for (auto _ : state) {
    graph::AccessGraph decoded = graph::file::TEST_decode_access_graph(bytes);
    nodes = decoded.graph().node_count();
    state.PauseTiming();
    decoded = graph::AccessGraph();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_Load(benchmark::State& state) {
  const auto divisor = static_cast<std::size_t>(state.range(0));
  auto path = bench_file(divisor);
  if (!std::filesystem::exists(path))
    graph::file::write_graph_file(*fixture(divisor, true).graph, path);
  // The peak so far covers generating, building and saving the graphs.
  state.counters["peak_before_MiB"] = proc_status_mib("VmHWM:");
  // Drop the generated data and graphs so the peak below is the load's own.
  fixtures().clear();
  release_free_memory();
  const double before = proc_status_mib("VmRSS:");
  const bool reset = reset_peak_rss();
  std::size_t nodes = 0;
  for (auto _ : state) {
    graph::AccessGraph loaded = graph::file::read_graph_file(path);
    nodes = loaded.graph().node_count();
    state.PauseTiming();
    loaded = graph::AccessGraph();
    // Each load starts on fresh pages, as the load of a new process does.
    release_free_memory();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["rss_before_MiB"] = before;
  if (reset) state.counters["peak_rss_MiB"] = proc_status_mib("VmHWM:");
  std::filesystem::remove(path);
}

void BM_UserAccessibleAssets(benchmark::State& state) {
  Fixture& f = fixture(1, true);
  model::UserIndex user{f.graph->store().nodes.users.at(f.data.sample_user)};
  std::size_t count = 0;
  for (auto _ : state) {
    auto row = graph::queries::TEST_user_accessible_assets(*f.graph, user);
    count = row.size();
    benchmark::DoNotOptimize(row);
  }
  state.counters["assets"] = static_cast<double>(count);
}

void BM_TagsForDeepAsset(benchmark::State& state) {
  Fixture& f = fixture(1, true);
  model::AssetIndex asset{f.graph->store().nodes.assets.at(f.data.deep_asset)};
  std::size_t count = 0;
  for (auto _ : state) {
    auto tags = graph::queries::tags_for_asset(*f.graph, asset);
    count = tags.direct.size() + tags.via_hierarchy.size() + tags.via_lineage.size();
    benchmark::DoNotOptimize(tags);
  }
  state.counters["tags"] = static_cast<double>(count);
}

// Divisors 4, 2 and 1: a quarter, a half and the full size.
BENCHMARK(BM_Insertion)->Arg(4)->Arg(2)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(4)->Arg(2)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(4)->Arg(2)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Arg(4)->Arg(2)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserAccessibleAssets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TagsForDeepAsset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->Arg(4)->Arg(2)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // After BM_Load has reset the peak, this covers the loads only.
  std::fprintf(stderr, "peak resident set at the end: %.1f MiB\n", max_rss_mib());
  return 0;
}
