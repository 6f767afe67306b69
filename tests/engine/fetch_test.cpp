// The engine's fetch against in-memory connectors: the selection, the refusal of an incomplete
// fetch, what is saved and when, and the order of what it tells while it runs.

#include "engine/fetch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "core/graph/file/graph_file.hpp"
#include "engine/bootstrap.hpp"
#include "engine/events.hpp"
#include "engine_project.hpp"

namespace corbel::engine {
namespace {

using fixtures::EngineProject;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Every event of a fetch as a line, in order.
class RecordingFetchHooks final : public FetchHooks {
 public:
  // The name is part of each line, so a test can check which connector a step belongs to as well
  // as when it came.
  void connector_started(const std::string& name) override { events.push_back("start " + name); }
  void connector_fetched(const std::string& name) override { events.push_back("done " + name); }
  void graph_started() override { events.push_back("graph"); }
  void graph_saved() override { events.push_back("saved"); }
  std::vector<std::string> events;
};

// The connectors whose users the saved graph holds, by the translator's user maps.
std::vector<std::string> connectors_in_graph(const std::filesystem::path& path) {
  // Reads the file back from disk, so the tests see what was saved and not what the fetch
  // returned.
  const auto graph = core::graph::file::read_graph_file(path);
  std::vector<std::string> names;
  for (const auto& [connector, users] : graph.translator().local_to_global.users) {
    // A connector with an empty user map is left out. The result therefore stands for the fetched
    // connectors only while each of them has a user, as `a` and `b` do in the fixture.
    if (!users.empty()) names.push_back(connector);
  }
  return names;
}

struct SelectionCase {
  const char* label;
  // No value asks for every connector of the project; a list may be unordered or repeat a name.
  std::optional<std::vector<std::string>> selection;
  // Compared with the outcome, the saved graph and the order of the hooks, so it must be in name
  // order with each name once.
  std::vector<std::string> fetched;
};

class FetchSelection : public EngineProject, public ::testing::WithParamInterface<SelectionCase> {};

// The same expected list is checked three ways: what the fetch reports, what the graph file holds
// and what the hooks heard.
TEST_P(FetchSelection, ReadsTheSelectedConnectorsInNameOrderAndSavesTheirGraph) {
  const auto& c = GetParam();
  RecordingFetchHooks hooks;
  const auto outcome = fetch(open(), {.connectors = c.selection, .svg_path = {}}, sink_, hooks);
  EXPECT_EQ(outcome.connectors, c.fetched);
  EXPECT_FALSE(outcome.visualized);
  // The project was never bootstrapped, so there are no project files to refresh.
  EXPECT_FALSE(outcome.files_refreshed);
  EXPECT_EQ(connectors_in_graph(graph_path()), c.fetched);
  std::vector<std::string> expected;
  // Each connector is finished before the next starts, and the graph comes after the last one. The
  // selection {"b", "a"} gives start a, done a, start b, done b, graph, saved.
  for (const auto& name : c.fetched) {
    expected.push_back("start " + name);
    expected.push_back("done " + name);
  }
  expected.push_back("graph");
  expected.push_back("saved");
  EXPECT_THAT(hooks.events, ElementsAreArray(expected));
  // The graph handed back is the one saved.
  EXPECT_EQ(outcome.graph, core::graph::file::read_graph_file(graph_path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FetchSelection,
    ::testing::Values(SelectionCase{"no_selection", std::nullopt, {"a", "b"}},
                      SelectionCase{"one", std::vector<std::string>{"b"}, {"b"}},
                      SelectionCase{
                          "given_out_of_order", std::vector<std::string>{"b", "a"}, {"a", "b"}},
                      SelectionCase{"named_twice", std::vector<std::string>{"a", "a"}, {"a"}}),
    [](const auto& info) { return std::string(info.param.label); });

struct RefusedCase {
  const char* label;
  // Each name must be a key of the fixture's `data_`, since the test looks it up with `at`, which
  // throws for others.
  std::vector<std::string> project_connectors;
  std::vector<std::string> selection;
  std::string error;
};

class FetchRefusedSelection : public EngineProject,
                              public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(FetchRefusedSelection, NamesTheUnknownConnectorsAndReadsNothing) {
  const auto& c = GetParam();
  // Narrows `data_` before `open()` runs, because `open()` makes one connector per entry. An empty
  // list leaves a project without connectors.
  std::map<std::string, core::connectors::ConnectorData> data;
  for (const auto& name : c.project_connectors) data[name] = data_.at(name);
  data_ = data;
  RecordingFetchHooks hooks;
  EXPECT_EQ(
      error_of([&] { fetch(open(), {.connectors = c.selection, .svg_path = {}}, sink_, hooks); }),
      c.error);
  // The selection is checked before the first connector starts, so a single unknown name stops the
  // known ones from being read too.
  EXPECT_TRUE(hooks.events.empty());
  EXPECT_FALSE(std::filesystem::exists(graph_path()));
}

// The message lists the unknown names in the order given, each once: from zz, a, yy, zz it names
// "zz, yy", dropping the known a and the second zz.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchRefusedSelection,
    ::testing::Values(
        RefusedCase{"unknown",
                    {"a", "b"},
                    {"zz"},
                    "no connector called zz in this project; its connectors are a, b"},
        RefusedCase{"unknown_among_known_named_once",
                    {"a", "b"},
                    {"zz", "a", "yy", "zz"},
                    "no connector called zz, yy in this project; its connectors are a, b"},
        RefusedCase{"project_without_connectors",
                    {},
                    {"a"},
                    "no connector called a in this project; it has no connectors"}),
    [](const auto& info) { return std::string(info.param.label); });

struct IncompleteCase {
  const char* label;
  // How many of the connector's reads count as failed in the second fetch; zero keeps the
  // connector out of the error.
  std::size_t a_failed;
  std::size_t b_failed;
  std::string error;
};

class FetchIncomplete : public EngineProject,
                        public ::testing::WithParamInterface<IncompleteCase> {};

TEST_P(FetchIncomplete, FailsNamingTheFailedReadsAndKeepsTheLastGraphAndFiles) {
  const auto& c = GetParam();
  // This fetch runs before any failure is set, so there is a complete graph for the next one to
  // keep.
  fetch(open(), {}, sink_);
  const std::string last_graph = test::read_text(graph_path());
  // Takes effect in the next fetch, since `open()` builds new connectors from `data_` each time.
  data_.at("a").failed_reads = c.a_failed;
  data_.at("b").failed_reads = c.b_failed;
  // Staged on `a`, which has failed reads in both cases; the file must not appear when the fetch
  // is refused.
  data_.at("a").staged_files = {{.path = dir_.path() / "staged.txt", .content = "new"}};
  RecordingFetchHooks hooks;
  EXPECT_EQ(error_of([&] { fetch(open(), {}, sink_, hooks); }), c.error);
  // Both connectors are read; nothing after that happens.
  EXPECT_THAT(hooks.events, ElementsAre("start a", "done a", "start b", "done b"));
  EXPECT_EQ(test::read_text(graph_path()), last_graph);
  EXPECT_FALSE(exists("staged.txt"));
}

// The cases cover the singular "1 read", the plural, and the joining of two connectors; a
// connector without failures, as `b` in the first, is not named.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchIncomplete,
    ::testing::Values(
        IncompleteCase{"one_read", 1, 0,
                       "the fetch was incomplete: 1 read of a failed (see the errors above); the "
                       "last graph was kept"},
        IncompleteCase{"reads_of_two", 2, 3,
                       "the fetch was incomplete: 2 reads of a, 3 reads of b failed (see the "
                       "errors above); the last graph was kept"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(EngineProject, AFetchWritesTheConnectorsOwnFilesWithTheGraph) {
  data_.at("b").staged_files = {{.path = dir_.path() / "b-state.txt", .content = "state of b"}};
  fetch(open(), {}, sink_);
  EXPECT_EQ(read("b-state.txt"), "state of b");
}

TEST_F(EngineProject, AFetchReportsTheGraphsBuildAndSaveAsTimedSteps) {
  fetch(open(), {}, sink_);
  std::vector<std::string> outer;
  for (const auto& call : sink_.calls) {
    // Keeps the two outer steps and drops whatever else the sink recorded, so steps nested in them
    // do not affect the expected order.
    if (call.text == "new graph" || call.text == "serialize graph") {
      outer.push_back((call.kind == test::RecordingSink::Kind::Begin ? "begin " : "end ") +
                      call.text);
    }
  }
  EXPECT_THAT(outer, ElementsAre("begin new graph", "end new graph", "begin serialize graph",
                                 "end serialize graph"));
}

TEST_F(EngineProject, OnlyABootstrappedProjectHasItsFilesRefreshed) {
  EXPECT_FALSE(fetch(open(), {}, sink_).files_refreshed);
  bootstrap(open(), saved_graph(), {.overwrite = false}, sink_);
  // Added after the bootstrap, so dave's file can come only from the refresh of the next fetch.
  data_.at("b").users.push_back(core::graph::fixtures::raw_user("dave"));
  EXPECT_TRUE(fetch(open(), {}, sink_).files_refreshed);
  EXPECT_TRUE(exists("users/dave.yaml")) << "the new account gets its user file";
}

// The last graph and the user files are read while the connectors are; what they give is told
// where the graph build takes it, after every connector has been read.
class FetchLastGraph : public EngineProject {
 protected:
  // The position of the first call of `kind` (named `text`, when given) among the calls of the
  // second fetch.
  std::size_t first_call(test::RecordingSink::Kind kind, const std::string& text = {}) const {
    // An empty `text` matches any call of the kind.
    for (std::size_t i = 0; i < second_.calls.size(); ++i) {
      if (second_.calls[i].kind == kind && (text.empty() || second_.calls[i].text == text))
        return i;
    }
    // Records a failure without ending the test. The size returned below would pass as a position
    // later than any real call, so this failure is what makes a missing event show.
    ADD_FAILURE() << "no such call: " << text;
    return second_.calls.size();
  }
  std::size_t unreadable_warnings() const {
    // Looks at `second_` alone, so a first fetch reporting to `sink_` cannot add to the count.
    return second_.layer_events_of<events::LastGraphUnreadable, events::Event>().size();
  }

  // What the fetch after the first one says.
  test::RecordingSink second_;
};

TEST_F(FetchLastGraph, AnUnreadableLastGraphIsToldOnceInTheBuildAndTheFetchGoesOn) {
  fetch(open(), {}, sink_);
  test::write_text(graph_path(), "not a graph file");
  RecordingFetchHooks hooks;
  fetch(open(), {}, second_, hooks);
  EXPECT_EQ(unreadable_warnings(), 1U);
  // Compares the first event of any type with the start of the build, so nothing at all may be
  // told as an event while the connectors are read.
  EXPECT_GT(first_call(test::RecordingSink::Kind::Event),
            first_call(test::RecordingSink::Kind::Begin, "new graph"));
  EXPECT_THAT(hooks.events,
              ElementsAre("start a", "done a", "start b", "done b", "graph", "saved"));
  EXPECT_THAT(connectors_in_graph(graph_path()), ElementsAre("a", "b"))
      << "the fetch replaces the unreadable graph";
}

TEST_F(FetchLastGraph, AFetchThatFailsSaysNothingOfTheLastGraph) {
  fetch(open(), {}, sink_);
  test::write_text(graph_path(), "not a graph file");
  // The last graph is unreadable and a read fails as well: the fetch ends before the build, where
  // the warning would be told.
  data_.at("b").failed_reads = 1;
  EXPECT_EQ(error_of([&] { fetch(open(), {}, second_); }),
            "the fetch was incomplete: 1 read of b failed (see the errors above); the last graph "
            "was kept");
  EXPECT_EQ(unreadable_warnings(), 0U);
  // The refused fetch leaves the file alone even though it is no usable graph.
  EXPECT_EQ(test::read_text(graph_path()), "not a graph file");
}

TEST_F(FetchLastGraph, ABrokenUserFileEndsTheFetchOnceTheConnectorsAreRead) {
  fetch(open(), {}, sink_);
  // The bootstrap creates the user files and makes this a project whose users directory the next
  // fetch reads.
  bootstrap(open(), saved_graph(), {.overwrite = false}, sink_);
  const std::string last_graph = test::read_text(graph_path());
  // The list is never closed, so the file is not valid YAML.
  write("users/broken.yaml", "name: [unclosed\n");
  RecordingFetchHooks hooks;
  // Takes all the messages of the error, where `error_of` would give the outermost alone, so the
  // file's name may stand at any level.
  const auto messages = test::error_messages([&] { fetch(open(), {}, sink_, hooks); });
  ASSERT_FALSE(messages.empty());
  EXPECT_THAT(testing::PrintToString(messages), testing::HasSubstr("broken.yaml"));
  // "graph" without "saved": the error surfaces once the build has started and before anything
  // replaces the last graph.
  EXPECT_THAT(hooks.events, ElementsAre("start a", "done a", "start b", "done b", "graph"));
  EXPECT_EQ(test::read_text(graph_path()), last_graph);
}

}  // namespace
}  // namespace corbel::engine
