// Errors whose records the command line renders: a problem in the tags file ends the command with
// the snippet of the file and its marker in red, whether or not the console colours text.
#include <gmock/gmock.h>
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
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ErrorTexts : public test::ProjectWithHome {
 protected:
  void SetUp() override {
    write_empty_project();
    AccessGraph graph;
    auto alice = NodeName::user("alice");
    build::GraphEditor(graph).store().add_node(
        UserAttributes::new_user(alice, {}, {}, std::string("sf")));
    file::write_graph_file(graph, project_ / ".data/corbel_graph");
    alice_id_ = boost::uuids::to_string(node_id_for(alice));
  }

  std::string alice_id_;
};

TEST_F(ErrorTexts, ATagsFileProblemShowsItsSnippetWithARedMarkerWhenColouring) {
  write("tags/tags.yaml", "pii:\n  description: 5\n");
  for (const char* colour : {"NO_COLOR", "CLICOLOR_FORCE"}) {
    // With NO_COLOR the marker carries no colour codes.
    const std::string marker = std::string(colour) == "NO_COLOR"
                                   ? std::string(15, '~') + "^"
                                   : "\x1b[31m" + std::string(15, '~') + "^\x1b[39m";
    auto run = corbel({"subgraph", "-i", alice_id_}, {{colour, "1"}});
    EXPECT_EQ(run.exit_code, 1) << colour;
    EXPECT_EQ(run.out, "") << colour;
    EXPECT_THAT(run.err, StartsWith("Error: ")) << colour;
    EXPECT_THAT(run.err, HasSubstr("\"description\" is not a string: 2:16\n")) << colour;
    EXPECT_THAT(run.err, HasSubstr("  description: 5\n")) << colour;
    EXPECT_THAT(run.err, HasSubstr(marker + "\n")) << colour;
  }
}

}  // namespace
}  // namespace corbel
