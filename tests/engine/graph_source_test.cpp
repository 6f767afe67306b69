// Opening the graph a command works from against in-memory connectors: the saved graph or a fetch
// first, each with the project's tags, and the errors of each source in the order the commands
// rely on.

#include "engine/graph_source.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/graph/file/graph_file.hpp"
#include "engine/diff.hpp"
#include "engine_project.hpp"

namespace corbel::engine {
namespace {

using fixtures::EngineProject;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every event of opening the graph, and of its fetch, as a line in order.
class RecordingGraphHooks final : public GraphHooks, public FetchHooks {
 public:
  void fetching_first() override { events.push_back("fetch first"); }
  FetchHooks& fetch_hooks() override { return *this; }
  void connector_started(const std::string& name) override { events.push_back("start " + name); }
  void connector_fetched(const std::string& name) override { events.push_back("done " + name); }
  void graph_started() override { events.push_back("graph"); }
  void graph_saved() override { events.push_back("saved"); }
  void fetch_ended() override { events.push_back("ended"); }
  std::vector<std::string> events;
};

struct SourceCase {
  const char* label;
  GraphSource source;
  // Whether the platforms were read, so that the graph file now holds what they hold.
  bool fetched;
};

// A bootstrapped project with a tags file, whose saved graph has drifted from the platforms
// (alice has left analysts on `a` in the saved graph only).
class OpenGraph : public EngineProject, public ::testing::WithParamInterface<SourceCase> {
 protected:
  void SetUp() override {
    bootstrap_then_drift();
    drifted_graph_ = read_graph_file();
    write("tags/tags.yaml", "finance:\n  apply_to:\n    - DB/T\n");
  }

  std::string read_graph_file() const { return test::read_text(graph_path()); }

  std::string drifted_graph_;
};

TEST_P(OpenGraph, OpensTheGraphOfItsSourceWithTheProjectsTags) {
  const auto& c = GetParam();
  RecordingGraphHooks hooks;
  const auto project = open();
  const auto graph = open_graph(project, c.source, sink_, hooks);
  if (c.fetched) {
    EXPECT_THAT(hooks.events, ElementsAre("fetch first", "start a", "done a", "start b", "done b",
                                          "graph", "saved", "ended"));
    EXPECT_NE(read_graph_file(), drifted_graph_);
  } else {
    EXPECT_THAT(hooks.events, IsEmpty());
    EXPECT_EQ(read_graph_file(), drifted_graph_);
  }
  // The platforms match the project files; the saved graph has drifted from them.
  const auto diffs = diff(project, graph, sink_).diffs;
  EXPECT_EQ(diffs.users.empty() && diffs.groups.empty(), c.fetched);
  // The graph opened is the one the graph file now holds, with the tags of the tags file.
  EXPECT_EQ(graph, saved_graph());
  EXPECT_NE(graph, core::graph::file::read_graph_file(graph_path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenGraph,
                         ::testing::Values(SourceCase{"SavedGraph", GraphSource::SavedGraph, false},
                                           SourceCase{"SavedGraphForEdit",
                                                      GraphSource::SavedGraphForEdit, false},
                                           SourceCase{"FetchFirst", GraphSource::FetchFirst, true}),
                         [](const auto& info) { return std::string(info.param.label); });

struct RefusalCase {
  const char* label;
  GraphSource source;
  std::string error;
  std::vector<std::string> events;
};

class OpenGraphRefused : public EngineProject, public ::testing::WithParamInterface<RefusalCase> {};

// A project that was never fetched nor bootstrapped, whose connector `a` fails one read: no graph
// file, no groups file.
TEST_P(OpenGraphRefused, FailsWithTheErrorOfItsSourceAndSavesNothing) {
  const auto& c = GetParam();
  data_.at("a").failed_reads = 1;
  RecordingGraphHooks hooks;
  EXPECT_EQ(error_of([&] { open_graph(open(), c.source, sink_, hooks); }), c.error);
  EXPECT_EQ(hooks.events, c.events);
  EXPECT_FALSE(std::filesystem::exists(graph_path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenGraphRefused,
    ::testing::Values(
        RefusalCase{"SavedGraph",
                    GraphSource::SavedGraph,
                    "unable to find an existing access graph; try running `corbel fetch`",
                    {}},
        // The groups file that the edits start from is named before the missing graph.
        RefusalCase{"SavedGraphForEdit",
                    GraphSource::SavedGraphForEdit,
                    "groups/groups.yaml: the groups file is missing; it lists every group of the "
                    "project: restore it (from version control), or run `corbel bootstrap "
                    "--overwrite` to write every project file again from the last fetch",
                    {}},
        RefusalCase{"FetchFirst",
                    GraphSource::FetchFirst,
                    "the fetch was incomplete: 1 read of a failed (see the errors above); the last "
                    "graph was kept",
                    {"fetch first", "start a", "done a", "start b", "done b", "ended"}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corbel::engine
