// The engine's subgraph over the graph of a fetch: the node found by its id, unknown and malformed
// ids, and depths whose neighbourhood is too large.

#include "engine/subgraph.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>
#include <string>
#include <vector>

#include "engine/fetch.hpp"
#include "engine_project.hpp"

namespace corbel::engine {
namespace {

using core::model::node_id_for;
using core::model::NodeName;
using fixtures::EngineProject;

class Subgraph : public EngineProject {
 protected:
  void SetUp() override { fetch(open(), {}, sink_); }

  static std::string id_of(const NodeName& name) {
    return boost::uuids::to_string(node_id_for(name));
  }
};

TEST_F(Subgraph, TheNeighbourhoodGrowsWithTheDepth) {
  const std::string alice = id_of(NodeName::user("alice"));
  const auto graph = saved_graph();
  const std::string one = subgraph(graph, {.id = alice, .depth = 1}).dot;
  const std::string two = subgraph(graph, {.id = alice, .depth = 2}).dot;
  // alice, her group analysts, and at depth 2 the group's policy read_t.
  EXPECT_EQ(one.rfind("digraph {\n    0 [ label = \"", 0), 0u) << one;
  EXPECT_NE(one.find("alice"), std::string::npos) << one;
  EXPECT_NE(one.find("analysts"), std::string::npos) << one;
  EXPECT_EQ(one.find("read_t"), std::string::npos) << one;
  EXPECT_NE(two.find("read_t"), std::string::npos) << two;
  // The other connector's users are not alice's neighbours.
  EXPECT_EQ(two.find("carol"), std::string::npos) << two;
  EXPECT_TRUE(one.ends_with("}\n")) << one;
}

TEST_F(Subgraph, IdForms) {
  const std::string alice = id_of(NodeName::user("alice"));
  const std::string plain = subgraph(saved_graph(), {.id = alice, .depth = 1}).dot;
  for (const std::string& id : {"urn:uuid:" + alice, "{" + alice + "}"}) {
    EXPECT_EQ(subgraph(saved_graph(), {.id = id, .depth = 1}).dot, plain) << id;
  }
}

TEST_F(Subgraph, Refusals) {
  struct Case {
    const char* label;
    std::string id;
    std::uint64_t depth;
    std::string error_start;
  };
  const std::string alice = id_of(NodeName::user("alice"));
  const std::vector<Case> cases = {
      {"malformed id", "not-a-uuid", 1, "invalid node id \"not-a-uuid\": "},
      {"empty id", "", 1, "invalid node id \"\": "},
      {"unknown id", "8c0a5f3e-2b7d-5e0a-9d1c-1234567890ab", 1, "unable to find the right node"},
      {"depth too large", alice, 30000,
       "the subgraph of depth 30000 has more than 100000 nodes; try a smaller depth"},
  };
  for (const auto& c : cases) {
    const std::string error =
        error_of([&] { subgraph(saved_graph(), {.id = c.id, .depth = c.depth}); });
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.label << ": " << error;
  }
}

TEST_F(Subgraph, WithoutAGraphNothingIsFound) {
  std::filesystem::remove(graph_path());
  EXPECT_EQ(error_of([&] {
              subgraph(saved_graph(), {.id = id_of(NodeName::user("alice")), .depth = 1});
            }),
            "unable to find an existing access graph; try running `corbel fetch`");
}

}  // namespace
}  // namespace corbel::engine
