// dbt manifest of 20k nodes (about 100 MB of JSON, made here with the bulk a real manifest
// carries: compiled SQL, column docs, dependency lists): read from disk and turned into asset
// references by the dbt connector's fetch. Reports the manifest size, the references made and
// the peak resident memory the fetch added. The cases have every 50th model ephemeral (360),
// every 11th (1,636) and every 3rd (6,000), to show that bridging ephemeral models grows with the
// manifest, not with the number of ephemeral models times the manifest.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "dbt/connector.hpp"
#include "support/process_memory.hpp"

namespace {

// 18,000 models and 2,000 sources make the 20k nodes. write_manifest gives source i the model i *
// 9 as its child, so kModels must stay at least kSources: a smaller value makes the quotient 0 and
// hangs every source on model 0.
constexpr int kModels = 18'000;
constexpr int kSources = 2'000;
constexpr int kColumnsPerNode = 12;

using nlohmann::json;

// These ids serve as object keys, as unique_id values and as child_map entries, so all three must
// come from the same helper for the links to resolve.
std::string model_id(int i) { return "model.shop.model_" + std::to_string(i); }
std::string source_id(int i) { return "source.shop.raw.table_" + std::to_string(i); }

// Twelve entries per node come to 240,000 over the manifest. The owner's id goes into each
// description, so the text differs from node to node.
json column_docs(const std::string& owner) {
  json columns = json::object();
  for (int c = 0; c < kColumnsPerNode; ++c) {
    const std::string name = "column_" + std::to_string(c);
    columns[name] = {{"name", name},
                     {"description", "The " + name + " of " + owner +
                                         ", as the upstream system "
                                         "records it, after deduplication and type casting."},
                     {"meta", json::object()},
                     {"data_type", "varchar"},
                     {"tags", json::array({"pii", "finance"})}};
  }
  return columns;
}

// Writes the manifest under `dir`/target, every `ephemeral_every`th model ephemeral, and returns
// its size in bytes.
std::uintmax_t write_manifest(const std::filesystem::path& dir, int ephemeral_every) {
  // The fixed seed repeats the same child links on each run. No draw depends on ephemeral_every,
  // so the three cases share one graph and differ only in which models are ephemeral.
  std::mt19937 random(7);
  json nodes = json::object();
  json sources = json::object();
  json child_map = json::object();
  for (int i = 0; i < kSources; ++i) {
    const std::string id = source_id(i);
    sources[id] = {{"unique_id", id},
                   {"resource_type", "source"},
                   {"relation_name", "raw.landing.table_" + std::to_string(i)},
                   {"columns", column_docs(id)},
                   {"description", "Landing table " + std::to_string(i)},
                   {"loader", "fivetran"}};
    // The last source, 1999, points at model 17991, still inside the model range.
    child_map[id] = json::array({model_id(i * (kModels / kSources))});
  }
  for (int i = 0; i < kModels; ++i) {
    const std::string id = model_id(i);
    // Picking the last of each group makes the count exactly kModels / ephemeral_every, rounded
    // down: with 11, models 10, 21, 32 and so on, 1,636 in all. Testing for remainder 0 would give
    // 1,637.
    const bool ephemeral = i % ephemeral_every == ephemeral_every - 1;
    std::string sql = "with source as (select * from upstream_" + std::to_string(i) + ")\n";
    for (int c = 0; c < kColumnsPerNode; ++c) {
      sql += "  , cast(column_" + std::to_string(c) + " as varchar) as column_" +
             std::to_string(c) + "\n";
    }
    sql += "select * from source where loaded_at > dateadd(day, -3, current_timestamp())\n";
    // An ephemeral model has a null relation_name, as it has no table of its own. Being disabled
    // is independent of that: model 49 is both when every 50th is ephemeral.
    json node = {{"unique_id", id},
                 {"resource_type", "model"},
                 {"relation_name",
                  ephemeral ? json(nullptr) : json("analytics.marts.model_" + std::to_string(i))},
                 {"config",
                  {{"enabled", i % 7 != 0},
                   {"materialized", ephemeral ? "ephemeral" : (i % 3 == 0 ? "view" : "table")},
                   {"tags", json::array()},
                   {"meta", json::object()},
                   {"persist_docs", json::object()}}},
                 {"fqn", {"shop", "marts", "model_" + std::to_string(i)}},
                 {"database", "analytics"},
                 {"schema", "marts"},
                 {"raw_code", sql},
                 {"compiled_code", sql + sql},
                 {"columns", column_docs(id)},
                 {"depends_on",
                  {{"macros", json::array({"macro.dbt.run_query"})}, {"nodes", json::array()}}},
                 {"description", "Model " + std::to_string(i) + " of the marts layer."}};
    nodes[id] = std::move(node);
    json children = json::array();
    // Children have higher numbers than their parent, at most 200 ahead, so the graph has no
    // cycles. The bound check leaves the last model childless and keeps the distribution's range
    // from being empty. Both draws may agree: model 17998 lists 17999 twice.
    for (int k = 0; k < 2 && i + 1 < kModels; ++k) {
      std::uniform_int_distribution<int> later(i + 1, std::min(kModels - 1, i + 200));
      children.push_back(model_id(later(random)));
    }
    child_map[id] = std::move(children);
  }
  const json manifest = {{"metadata", {{"dbt_version", "1.7.0"}}},
                         {"nodes", std::move(nodes)},
                         {"sources", std::move(sources)},
                         {"child_map", std::move(child_map)},
                         {"parent_map", json::object()}};
  const auto path = dir / "target" / "manifest.json";
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the text is flushed before
  // file_size reads the length.
  std::ofstream(path) << manifest.dump();
  return std::filesystem::file_size(path);
}

std::filesystem::path project_dir(int ephemeral_every) {
  auto path = std::filesystem::temp_directory_path() /
              ("corbel_dbt_manifest_bench_" + std::to_string(ephemeral_every));
  // Clears what an interrupted earlier run left under the same name.
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

void fetch_manifest(benchmark::State& state, int ephemeral_every) {
  const std::filesystem::path dir = project_dir(ephemeral_every);
  const std::uintmax_t bytes = write_manifest(dir, ephemeral_every);
  // The manifest is written and the connector built before the loop, so neither is timed.
  const auto connector = corbel::dbt::Connector::new_connector(
      {}, {{"project_dir", dir.string()}, {"snowflake_account", "bench"}}, std::nullopt,
      std::nullopt);
  corbel::bench::PeakMemory memory;
  std::size_t references = 0;
  for (auto _ : state) {
    memory.start();
    const auto data = connector->get_data();
    references = data.asset_references.size();
    benchmark::DoNotOptimize(data);
    // The result is still alive here, so its memory is held when measuring stops. It is freed at
    // the end of the iteration, within the timed part.
    memory.stop();
  }
  state.counters["manifest_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["references"] = static_cast<double>(references);
  // Counts the ephemeral models written, including disabled ones.
  state.counters["ephemeral_models"] = static_cast<double>(kModels / ephemeral_every);
  state.counters["peak_added_MiB"] = memory.mib();
  state.counters["process_peak_MiB"] = corbel::bench::proc_status_mib("VmHWM:");
  std::filesystem::remove_all(dir);
}

void BM_DbtManifestToReferences(benchmark::State& state) { fetch_manifest(state, 50); }
// A fixed count keeps the library from calling the function again with growing counts to find one,
// which would write the manifest anew each time.
BENCHMARK(BM_DbtManifestToReferences)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DbtManifestManyEphemerals(benchmark::State& state) { fetch_manifest(state, 11); }
BENCHMARK(BM_DbtManifestManyEphemerals)->Unit(benchmark::kMillisecond)->Iterations(2);

// With about one child in three ephemeral, a path may cross several ephemeral models in a row.
void BM_DbtManifestMostlyEphemerals(benchmark::State& state) { fetch_manifest(state, 3); }
BENCHMARK(BM_DbtManifestMostlyEphemerals)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
