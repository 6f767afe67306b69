// `corbel subgraph` on a saved graph in a project directory.
#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "core/graph/file/graph_file.hpp"
#include "support/project_with_home.hpp"

namespace corbel {
namespace {

using namespace core::model;
using namespace core::graph;
using test::write_text;

// Runs the built binary's `subgraph` command on a three-node graph that the test writes to disk
// itself, so no fetch comes first. SetUp leaves the project without a graph; a test calls
// save_graph() when it needs one, which also fills alice_id_, empty until then. The tests then
// check the exit status, the DOT text on stdout and the exact errors on stderr.
class SubgraphCommand : public test::ProjectWithHome {
 protected:
  void SetUp() override { write_empty_project(); }

  // A user in one group that is nested in another: alice -> analysts -> everyone.
  void save_graph() {
    AccessGraph graph;
    auto alice = NodeName::user("alice");
    auto analysts = NodeName::group("analysts", "sf");
    auto everyone = NodeName::group("everyone", "sf");
    build::GraphEditor(graph).store().add_node(
        UserAttributes::new_user(alice, {}, {}, std::string("sf")));
    build::GraphEditor(graph).store().add_node(
        GroupAttributes{analysts, node_id_for(analysts), {}, {"sf"}});
    build::GraphEditor(graph).store().add_node(
        GroupAttributes{everyone, node_id_for(everyone), {}, {"sf"}});
    // Each membership is stored as a pair of opposite edges, so a walk can go up to a group and
    // back down again. From alice, analysts is one step away and everyone is two.
    build::GraphEditor(graph).store().add_edge({alice, analysts, EdgeType::MemberOf});
    build::GraphEditor(graph).store().add_edge({analysts, alice, EdgeType::Includes});
    build::GraphEditor(graph).store().add_edge({analysts, everyone, EdgeType::MemberOf});
    build::GraphEditor(graph).store().add_edge({everyone, analysts, EdgeType::Includes});
    file::write_graph_file(graph, project_ / ".data/corbel_graph");
    // The id is computed from the name, so a test can pass it to `-i` without reading the graph
    // back.
    alice_id_ = boost::uuids::to_string(node_id_for(alice));
  }

  std::string alice_id_;
};

TEST_F(SubgraphCommand, PrintsDotOfTheNeighbourhood) {
  save_graph();
  auto one = corbel({"subgraph", "-i", alice_id_, "-d", "1"});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.out.rfind("digraph", 0), 0u) << one.out;
  EXPECT_NE(one.out.find("alice"), std::string::npos);
  EXPECT_NE(one.out.find("analysts"), std::string::npos);
  // At depth 1 the walk stops at analysts; the second run, at depth 2, takes the further step to
  // everyone.
  EXPECT_EQ(one.out.find("everyone"), std::string::npos);
  EXPECT_NE(one.out.find("MemberOf"), std::string::npos);

  auto two = corbel({"subgraph", "-i", alice_id_, "-d", "2"});
  ASSERT_EQ(two.exit_code, 0) << two.err;
  EXPECT_NE(two.out.find("everyone"), std::string::npos);
}

TEST_F(SubgraphCommand, Errors) {
  // This run must come before save_graph(). The same id is used again afterwards, so only the
  // presence of the graph changes the error.
  auto no_graph = corbel({"subgraph", "-i", "8c0a5f3e-2b7d-5e0a-9d1c-1234567890ab"});
  EXPECT_EQ(no_graph.exit_code, 1);
  EXPECT_EQ(no_graph.err,
            "Error: unable to find an existing access graph; try running `corbel fetch`\n");

  save_graph();
  auto unknown = corbel({"subgraph", "-i", "8c0a5f3e-2b7d-5e0a-9d1c-1234567890ab"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "Error: unable to find the right node\n");

  auto invalid = corbel({"subgraph", "-i", "not-a-uuid"});
  EXPECT_EQ(invalid.exit_code, 1);
  EXPECT_EQ(invalid.err.rfind("Error: invalid node id \"not-a-uuid\"", 0), 0u) << invalid.err;
}

TEST_F(SubgraphCommand, DepthsBeyondTheBoundEndWithAClearError) {
  save_graph();
  // The graph has three distinct nodes, so the bound of 100000 can only be passed by counting
  // repeats, which the opposite edges allow. The last depth is 2^64 - 1, the largest unsigned
  // 64-bit value.
  for (const std::string depth : {"30", "30000", "18446744073709551615"}) {
    auto deep = corbel({"subgraph", "-i", alice_id_, "-d", depth});
    EXPECT_EQ(deep.exit_code, 1) << depth;
    EXPECT_EQ(deep.out, "");
    EXPECT_EQ(deep.err, "Error: the subgraph of depth " + depth +
                            " has more than 100000 nodes; try a smaller depth\n");
  }
}

}  // namespace
}  // namespace corbel
