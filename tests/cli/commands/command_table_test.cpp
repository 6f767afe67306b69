// The command table: what the parser, the names and the dispatch derive from it, the commands not
// built yet, and the project directory every command works in.

#include "cli/commands/command_table.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cli/commands/dispatch.hpp"
#include "common/error.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/file/graph_file.hpp"
#include "core/project/paths.hpp"
#include "support/recording_sink.hpp"
#include "support/test_support.hpp"

namespace corbel::cli::commands {
namespace {

// The subcommands' names as typed on the command line, in table order.
std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  command_table::for_each_command(
      [&]<class C>(std::type_identity<C>) { names.push_back(C::kName); });
  return names;
}

using ::testing::Contains;
using Call = test::RecordingSink::Call;
using Kind = test::RecordingSink::Kind;

TEST(CommandTable, NamesDefinitionsAndRecordsAgree) {
  const std::vector<std::string_view> names = command_names();
  const std::vector<CommandSpec> definitions = command_definitions();
  ASSERT_EQ(names.size(), definitions.size());
  ASSERT_EQ(names.size(), std::variant_size_v<CorbelCommand>);
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(definitions[i].name, names[i]);
    // A record made for the name is the table's entry of that position and carries the name.
    ArgMatches matches;
    matches.args = {{"id", {{"x"}}},           {"depth", {{"1"}}},       {"node_type", {{"user"}}},
                    {"old", {{"a"}}},          {"new", {{"b"}}},         {"name", {{"a"}}},
                    {"fetch", {{"false"}}},    {"no_fetch", {{"true"}}}, {"overwrite", {{"false"}}},
                    {"visualize", {{"false"}}}};
    const CorbelCommand command = command_from_matches(names[i], matches);
    EXPECT_EQ(command.index(), i) << names[i];
    EXPECT_EQ(TEST_command_name(command), names[i]);
  }
}

TEST(CommandTable, AnUnknownNameIsAConversionError) {
  try {
    command_from_matches("bogus", ArgMatches{});
    FAIL() << "expected a conversion error";
  } catch (const ArgConversionError& e) {
    EXPECT_EQ(e.text, "The subcommand 'bogus' wasn't recognized");
  }
}

// The project, home and working directories of a command run; HOME points at the home directory
// and the working directory is a third, empty one, so nothing is found relative to it by chance.
class CommandRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    saved_home_ = home ? std::optional<std::string>(home) : std::nullopt;
    setenv("HOME", home_.path().c_str(), 1);
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(cwd_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(saved_cwd_);
    if (saved_home_) {
      setenv("HOME", saved_home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

  void write_empty_project() {
    test::write_text(project_ / "corbel_config.yaml",
                     "version: '0.0.1'\nname: p\nconnectors: {}\n");
    test::write_text(home_ / ".corbel/connectors.yaml", "{}\n");
  }

  // The error text of running `command` in the project, or "(ran)".
  std::string run_error(const CorbelCommand& command) {
    try {
      dispatch(command, CommandContext{.project_dir = project_.path(), .sink = sink_});
    } catch (const Error& e) {
      return e.what();
    }
    return "(ran)";
  }

  test::TempDir home_;
  test::TempDir project_;
  test::TempDir cwd_;
  std::optional<std::string> saved_home_;
  std::filesystem::path saved_cwd_;
  test::RecordingSink sink_;
};

// Fetch writes the graph file of the project directory, not of the working directory, and
// subgraph reads that same file.
TEST_F(CommandRun, FetchAndSubgraphUseTheProjectsGraphFile) {
  write_empty_project();
  EXPECT_EQ(run_error(Subgraph{.id = "8c0a5f3e-2b7d-5e0a-9d1c-1234567890ab"}),
            "unable to find an existing access graph; try running `corbel fetch`");

  EXPECT_EQ(run_error(Fetch{}), "(ran)");
  EXPECT_TRUE(std::filesystem::exists(core::project::graph_file(project_.path())));
  EXPECT_FALSE(std::filesystem::exists(cwd_ / ".data"));
  auto graph = core::graph::file::read_graph_file(project_ / ".data/corbel_graph");
  EXPECT_TRUE(graph.iter_nodes().empty());

  EXPECT_EQ(run_error(Subgraph{.id = "8c0a5f3e-2b7d-5e0a-9d1c-1234567890ab"}),
            "unable to find the right node");
}

// The command's own steps and those of the graph build go to the context's sink.
TEST_F(CommandRun, FetchReportsItsStepsToTheContextsSink) {
  write_empty_project();
  ASSERT_EQ(run_error(Fetch{}), "(ran)");
  const auto& calls = sink_.calls;
  for (const char* step :
       {"new graph", "Initialize translator", "Create access graph", "serialize graph"}) {
    EXPECT_THAT(calls, Contains(Call{Kind::Begin, step})) << step;
    EXPECT_THAT(calls, Contains(Call{Kind::End, step, diagnostics::StepEnd::Completed})) << step;
  }
  // The graph is built inside "new graph" and saved after it.
  auto position = [&](const Call& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  EXPECT_LT(position({Kind::Begin, "new graph"}), position({Kind::Begin, "Initialize translator"}));
  EXPECT_LT(position({Kind::End, "translate effective permissions"}),
            position({Kind::End, "new graph"}));
  EXPECT_LT(position({Kind::End, "new graph"}), position({Kind::Begin, "serialize graph"}));
  EXPECT_NE(sink_.err.find("&data.groups.len() = 0\n"), std::string::npos) << sink_.err;
}

}  // namespace
}  // namespace corbel::cli::commands
