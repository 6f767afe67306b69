// Explore server benchmarks on the full-size synthetic graph (10k users, 1k groups, 200k assets,
// 1M permission cells), through a running server on the loopback address:
// - start to first answer: loading the graph file, binding the listener and answering one request;
// - per endpoint, the p50 and p99 latency of sequential requests for a typical node, and of the
//   node list in its gzip form;
// - throughput of a mix of typical requests from 1 and from 8 concurrent clients;
// - the web UI's search page in headless Chromium (web/tests/search_perf.mjs): time from opening
//   until the node list is loaded and a filter keystroke answered, and the time per keystroke;
// - the size of the embedded UI bundle.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/uuid/uuid_io.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/graph/build/graph_editor.hpp"
#include "core/graph/file/graph_file.hpp"
#include "explore/api/app.hpp"
#include "explore/server/embedded_assets.hpp"
#include "explore/server/server.hpp"
#include "support/graph_generator.hpp"

namespace model = corbel::core::model;
namespace graph = corbel::core::graph;
namespace ex = corbel::explore;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kConnector = "snowflake_main";

struct Fixture {
  corbel::bench::GraphData data;
  ex::GraphHandle graph;
  std::filesystem::path file;
  std::unique_ptr<ex::ExploreServer> server;
  std::thread serving;
  // Typical nodes: a user with permission cells, a group in the middle of the tree, a tag on
  // tables and lineage columns, a table in the middle of a lineage chain, a column.
  std::string user, group, tag, table, column;

  ~Fixture() {
    if (server) server->stop();
    if (serving.joinable()) serving.join();
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
};

std::string id_of(const model::NodeName& name) {
  return boost::uuids::to_string(model::node_id_for(name));
}

ex::ExploreOptions quiet_options() {
  return ex::ExploreOptions{.open_browser = [](const std::string&) { return std::nullopt; }};
}

Fixture& fixture() {
  static Fixture f;
  if (!f.graph) {
    f.data = corbel::bench::generate_graph_data(corbel::bench::GraphSize{});
    auto graph = corbel::bench::build_access_graph(f.data);
    graph::build::GraphEditor(graph).set_last_modified(graph::OffsetDateTime::now_utc());
    f.file = std::filesystem::temp_directory_path() /
             ("corbel-explore-bench-" + std::to_string(::getpid()));
    graph::file::write_graph_file(graph, f.file);
    f.graph = std::make_shared<const graph::AccessGraph>(std::move(graph));
    f.user = id_of(f.data.sample_user);
    f.group = id_of(model::NodeName::group("ROLE_300", kConnector));
    f.tag = id_of(model::NodeName::tag("tag_51"));
    f.table = id_of(model::NodeName::asset(kConnector, model::AssetType{"TABLE"},
                                           {"DB_5", "SCHEMA_0", "TABLE_5"}));
    f.column = id_of(f.data.deep_asset);
  }
  if (!f.server) {
    f.server = ex::start_explore(f.graph, "127.0.0.1:0", quiet_options());
    f.serving = std::thread([&] { f.server->serve(); });
  }
  return f;
}

std::uint16_t port() { return fixture().server->address().port; }

httplib::Client client() {
  httplib::Client c("127.0.0.1", port());
  c.set_keep_alive(true);
  c.set_read_timeout(120);
  return c;
}

// The endpoints with the typical node of their kind.
std::vector<std::string> endpoint_paths() {
  Fixture& f = fixture();
  return {
      "/api/last_fetch",
      "/api/user/" + f.user + "/assets",
      "/api/user/" + f.user + "/tags",
      "/api/user/" + f.user + "/direct_groups",
      "/api/user/" + f.user + "/inherited_groups",
      "/api/group/" + f.group + "/direct_groups",
      "/api/group/" + f.group + "/inherited_groups",
      "/api/group/" + f.group + "/direct_members_groups",
      "/api/group/" + f.group + "/direct_members_users",
      "/api/group/" + f.group + "/all_members",
      "/api/tag/" + f.tag + "/all_assets",
      "/api/tag/" + f.tag + "/direct_assets",
      "/api/tag/" + f.tag + "/users",
      "/api/asset/" + f.table + "/hierarchy_upstream",
      "/api/asset/" + f.table + "/hierarchy_downstream",
      "/api/asset/" + f.table + "/lineage_upstream",
      "/api/asset/" + f.table + "/lineage_downstream",
      "/api/asset/" + f.table + "/users",
      "/api/asset/" + f.table + "/all_users",
      "/api/asset/" + f.table + "/tags",
      "/api/asset/" + f.column + "/tags",
      "/api/users",
      "/api/groups",
      "/api/tags",
      "/api/assets",
      "/api/nodes",
  };
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(i, values.size() - 1)];
}

void BM_StartToFirstAnswer(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const auto start = Clock::now();
    auto graph = std::make_shared<const graph::AccessGraph>(graph::file::read_graph_file(f.file));
    auto server = ex::start_explore(graph, "127.0.0.1:0", quiet_options());
    std::thread serving([&] { server->serve(); });
    httplib::Client c("127.0.0.1", server->address().port);
    for (;;) {
      auto r = c.Get("/api/last_fetch");
      if (r && r->status == 200) break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    server->stop();
    serving.join();
  }
}

// Sends `requests` requests per iteration through `send`, timing each; reports the mean as the
// iteration's time, the p50 and p99 and the last body's size. A request that fails (no answer,
// or not 200) ends the benchmark with an error.
template <class Send>
void time_requests(benchmark::State& state, int requests, Send&& send) {
  std::vector<double> ms;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < requests; ++i) {
      const auto start = Clock::now();
      auto r = send();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!r || r->status != 200) {
        state.SkipWithError("request failed");
        return;
      }
      bytes = r->body.size();
    }
    double total = 0;
    for (double m : ms) total += m;
    state.SetIterationTime(total / 1000.0 / static_cast<double>(ms.size()));
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["body_KiB"] = static_cast<double>(bytes) / 1024.0;
}

void BM_Endpoint(benchmark::State& state) {
  const std::string path = endpoint_paths().at(static_cast<std::size_t>(state.range(0)));
  // The route with its id left out, and the kind of the typical node where two share a route.
  std::string label =
      path.substr(0, path.find('/', 5) == std::string::npos ? path.size() : path.find('/', 5)) +
      path.substr(path.rfind('/'));
  if (path.find(fixture().column) != std::string::npos) label += " (column)";
  state.SetLabel(label);
  auto c = client();
  const bool whole_list = path.find('/', 5) == std::string::npos && path != "/api/last_fetch";
  const int requests = whole_list ? 10 : 100;
  time_requests(state, requests, [&] { return c.Get(path); });
}

// The node list as the browser fetches it, in its gzip form (not decoded here), after a first
// request that writes the list.
void BM_NodeListGzip(benchmark::State& state) {
  state.SetLabel("/api/nodes (gzip)");
  auto c = client();
  c.set_decompress(false);
  const httplib::Headers gzip{{"Accept-Encoding", "gzip"}};
  time_requests(state, 10, [&] {
    auto r = c.Get("/api/nodes", gzip);
    if (r && r->get_header_value("Content-Encoding") != "gzip") {
      return httplib::Result{nullptr, httplib::Error::Unknown};
    }
    return r;
  });
}

// The whole-graph lists built in the server alone, without the transfer and the client's reading,
// to tell the answer's cost from the connection's. Each application writes a list once and answers
// later requests from that text, so every iteration asks a new one.
void BM_ListAnswerInProcess(benchmark::State& state) {
  const char* path = state.range(0) == 0 ? "/api/nodes" : "/api/assets";
  state.SetLabel(path);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const ex::Router app = ex::explore_app(fixture().graph);
    ex::HttpResponse r = app.handle("GET", path);
    bytes = r.payload().size();
    benchmark::DoNotOptimize(r.payload().data());
  }
  state.counters["body_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Each client sends the typical per-node requests in turn for a fixed time.
void BM_Throughput(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  std::vector<std::string> mix;
  for (const auto& p : endpoint_paths()) {
    if (p.find('/', 5) != std::string::npos) mix.push_back(p);
  }
  for (auto _ : state) {
    std::atomic<long> done{0};
    std::atomic<bool> failed{false};
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(5);
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
      threads.emplace_back([&, t] {
        auto c = client();
        for (std::size_t i = static_cast<std::size_t>(t); Clock::now() < until; ++i) {
          auto r = c.Get(mix[i % mix.size()]);
          if (!r || r->status != 200) failed = true;
          ++done;
        }
      });
    }
    for (auto& th : threads) th.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (failed) state.SkipWithError("a request failed");
    state.counters["requests_per_s"] = static_cast<double>(done.load()) / seconds;
  }
}

// The search page over the full graph in the system's headless Chromium. One run of the page
// script; its figures become counters.
void BM_UiSearchPage(benchmark::State& state) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port());
  const std::string profile = (std::filesystem::temp_directory_path() /
                               ("corbel-ui-bench-profile-" + std::to_string(::getpid())))
                                  .string();
  const std::string command =
      "cd '" CORBEL_WEB_DIR "' && node tests/search_perf.mjs '" + url + "' '" + profile + "'";
  for (auto _ : state) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
      state.SkipWithError("cannot run node");
      return;
    }
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
    const int status = ::pclose(pipe);
    std::filesystem::remove_all(profile);
    const auto figures = nlohmann::json::parse(out, nullptr, false);
    if (status != 0 || figures.is_discarded()) {
      state.SkipWithError(("the page script failed: " + out).c_str());
      return;
    }
    state.SetIterationTime(figures["usable_ms"].get<double>() / 1000.0);
    state.counters["usable_ms"] = figures["usable_ms"].get<double>();
    state.counters["keystroke_p50_ms"] = figures["keystroke_p50_ms"].get<double>();
    state.counters["keystroke_max_ms"] = figures["keystroke_max_ms"].get<double>();
    state.SetLabel(figures["all_label"].get<std::string>() + " -> " +
                   figures["filtered_label"].get<std::string>());
  }
}

void BM_UiBundleSize(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto& f : ex::EmbeddedAssets::files()) bytes += f.data.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["files"] = static_cast<double>(ex::EmbeddedAssets::files().size());
  state.counters["bundle_KiB"] = static_cast<double>(bytes) / 1024.0;
}

}  // namespace

BENCHMARK(BM_StartToFirstAnswer)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Endpoint)
    ->DenseRange(0, 25)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeListGzip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAnswerInProcess)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Throughput)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK(BM_UiSearchPage)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UiBundleSize)->Iterations(1);

BENCHMARK_MAIN();
