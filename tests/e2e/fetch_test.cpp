// `corbel fetch` end to end on projects whose connectors need no platform.
#include <gtest/gtest.h>

#include "core/graph/access_graph.hpp"
#include "core/graph/file/graph_file.hpp"
#include "support/project_with_home.hpp"

namespace corbel {
namespace {

using test::write_text;

using FetchCommand = test::ProjectWithHome;

TEST_F(FetchCommand, EmptyProjectSavesAnEmptyGraph) {
  write_empty_project();
  {
    auto r = corbel({"-l", "debug", "fetch"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The timed steps are debug events on standard error; standard output holds no answer here.
    EXPECT_NE(r.err.find("new graph: starting\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("serialize graph: starting\n"), std::string::npos);
    EXPECT_EQ(r.out, "");
    auto graph = core::graph::file::read_graph_file(project_ / ".data/corbel_graph");
    EXPECT_TRUE(graph.iter_nodes().empty());
  }
  // A later subgraph on a missing id now finds a graph but no node.
  auto r = corbel({"subgraph", "-i", "8c0a5f3e-2b7d-5e0a-9d1c-1234567890ab"});
  EXPECT_EQ(r.err, "Error: unable to find the right node\n");
}

TEST_F(FetchCommand, SelectingAConnectorTheProjectLacksIsAnError) {
  write_empty_project();
  auto r = corbel({"fetch", "-c", "nothing,configured"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "Error: no connector called nothing, configured in this project; it has no "
            "connectors\n");
  EXPECT_FALSE(std::filesystem::exists(project_ / ".data/corbel_graph"));
}

TEST_F(FetchCommand, LoadErrorsEndTheCommandBeforeAnythingIsShown) {
  auto r = corbel({"fetch"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: unable to find Corbel Config file at corbel_config.yaml", 0), 0u)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(project_ / ".data/corbel_graph"));
}

}  // namespace
}  // namespace corbel
