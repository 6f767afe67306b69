// Golden tests of the help output: layout, order, short versus full help, and where it goes.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "cli/arg_parser/args.hpp"

namespace corbel::cli {
namespace {

// Checks the parser's help by running whole command lines through CorbelArgs::try_parse_from and
// comparing the ParserExit that comes back with a status, a stdout text and a stderr text. Tests
// pass their arguments, program name first, through exit_of, and mostly compare the outcome with
// printed_help around one of the golden texts. If a command line parses into CorbelArgs instead,
// exit_of records a failure and returns a value-initialized ParserExit, so the test continues to
// its own comparison rather than throwing from std::get.
ParserExit exit_of(const std::vector<std::string>& args) {
  auto result = CorbelArgs::try_parse_from(args);
  if (!std::holds_alternative<ParserExit>(result)) {
    // ADD_FAILURE records the failure without returning. FAIL would not compile here, because it
    // returns void from a function that has a result.
    ADD_FAILURE() << "the command line was accepted instead of ending the parse";
    return {};
  }
  return std::get<ParserExit>(result);
}

// Expected outcome of an explicit help request: status 0, the text on stdout, stderr empty.
ParserExit printed_help(const std::string& text) { return ParserExit{0, text, ""}; }

// The golden texts are compared character by character. Each starts right after the opening
// parenthesis, so there is no leading newline, and the newline before the closing one is part of
// the expected output. Descriptions line up two spaces after the longest name, here "bootstrap",
// so a longer command name would shift the whole column. Long descriptions stay on one line.
const std::string kTopLevelHelp = R"(Corbel CLI: Open-source data access control for modern teams

Usage: corbel [OPTIONS] <COMMAND>

Commands:
  new        Launch a guided flow to create a Corbel project in a new directory
  add        Add connectors to an existing Corbel project via a similar flow to `corbel new`
  bootstrap  Fetch and build out initial configuration files for a project
  fetch      Fetch metadata using an existing Corbel project
  dev        Watch config files for changes and update the YAML schema as needed to keep validation working properly. It's recommended that you run this while editing configuration files
  rename     Rename a group or user across all the configuration files
  remove     Remove references to a group or user across all the configuration files
  diff       Diff the configuration and the current state of your environment
  plan       Plan the changes needed to update the environment based on the diff
  apply      Update the environment with the planned changes
  explore    Launch the exploration web UI
  subgraph   Get the dot representation of a subgraph
  help       Print this message or the help of the given subcommand(s)

Options:
  -l, --log-level <LOG_LEVEL>  Specify the log level. Can be debug, info, warn, or error
  -h, --help                   Print help
)";

// The short layout keeps one line per argument, with the possible values in brackets at its end.
// The -h line points to --help only where the two forms differ, as they do here.
const std::string kRenameShortHelp = R"(Rename a group or user across all the configuration files

Usage: corbel rename [OPTIONS] <NODE_TYPE> <OLD> <NEW>

Arguments:
  <NODE_TYPE>  the type of node that is being modified [possible values: group, user]
  <OLD>        the name of the user or group that will be updated
  <NEW>        the new name of that user or group

Options:
  -l, --log-level <LOG_LEVEL>  Specify the log level. Can be debug, info, warn, or error
  -h, --help                   Print help (see more with '--help')
)";

// The full layout puts each help text on its own line, indented by ten spaces, and replaces the
// bracketed values with a list in which each value has its own help.
const std::string kRenameFullHelp = R"(Rename a group or user across all the configuration files

Usage: corbel rename [OPTIONS] <NODE_TYPE> <OLD> <NEW>

Arguments:
  <NODE_TYPE>
          the type of node that is being modified

          Possible values:
          - group: Modify a group
          - user:  Modify a user

  <OLD>
          the name of the user or group that will be updated

  <NEW>
          the new name of that user or group

Options:
  -l, --log-level <LOG_LEVEL>
          Specify the log level. Can be debug, info, warn, or error

  -h, --help
          Print help (see a summary with '-h')
)";

const std::string kFetchHelp = R"(Fetch metadata using an existing Corbel project

Usage: corbel fetch [OPTIONS]

Options:
  -c, --connectors <CONNECTORS>  Connectors to collect for
  -l, --log-level <LOG_LEVEL>    Specify the log level. Can be debug, info, warn, or error
  -h, --help                     Print help
)";

// --id stands outside [OPTIONS] in the usage line because it is required, while --depth can be
// left out and shows its default.
const std::string kSubgraphHelp = R"(Get the dot representation of a subgraph

Usage: corbel subgraph [OPTIONS] --id <ID>

Options:
  -i, --id <ID>                the node_id to start with. Get this from the url of the explore web UI
  -d, --depth <DEPTH>          The depth of the subgraph to collect [default: 1]
  -l, --log-level <LOG_LEVEL>  Specify the log level. Can be debug, info, warn, or error
  -h, --help                   Print help
)";

const std::string kNewHelp = R"(Launch a guided flow to create a Corbel project in a new directory

Usage: corbel new [OPTIONS] [PROJECT_NAME]

Arguments:
  [PROJECT_NAME]  Project name

Options:
  -f, --from <FROM>            Initialize from an existing corbel_config.yaml file. This will create a new directory based on the name specified in the config file. For this to work properly, you must also have an appropriate ~/.corbel/connectors.yaml file in place
  -o, --overwrite              Overwrite project directory if it exists
  -l, --log-level <LOG_LEVEL>  Specify the log level. Can be debug, info, warn, or error
  -h, --help                   Print help
)";

// Unlike the other commands' texts, this one has no Options section, so neither -h nor -l is
// listed.
const std::string kHelpSubcommandHelp =
    R"(Print this message or the help of the given subcommand(s)

Usage: corbel help [COMMAND]...

Arguments:
  [COMMAND]...  Print help for the subcommand(s)
)";

// In the last case "debug" is the value of -l, and the "fetch" after --help does not change which
// help is shown. A help flag placed after the subcommand name gives that subcommand's text
// instead.
TEST(TopLevelHelp, ShortFullAndHelpSubcommandPrintTheSameTextOnStdout) {
  EXPECT_EQ(exit_of({"corbel", "-h"}), printed_help(kTopLevelHelp));
  EXPECT_EQ(exit_of({"corbel", "--help"}), printed_help(kTopLevelHelp));
  EXPECT_EQ(exit_of({"corbel", "help"}), printed_help(kTopLevelHelp));
  // The help request wins over the arguments around it.
  EXPECT_EQ(exit_of({"corbel", "-l", "debug", "--help", "fetch"}), printed_help(kTopLevelHelp));
}

TEST(TopLevelHelp, NoArgumentsPrintsShortHelpOnStderrWithStatus2) {
  // The parentheses around the braced value keep the preprocessor from splitting it at its commas
  // into extra macro arguments.
  EXPECT_EQ(exit_of({"corbel"}), (ParserExit{2, "", kTopLevelHelp}));
  // "--" alone gives nothing either.
  EXPECT_EQ(exit_of({"corbel", "--"}), (ParserExit{2, "", kTopLevelHelp}));
}

TEST(TopLevelHelp, UsageLinesNameTheProgramFileAsInvoked) {
  // Only the last path component reaches the usage line: "/opt/tools/bin/corbel-dev" becomes
  // "corbel-dev", and "./corbel" becomes "corbel".
  const ParserExit exit = exit_of({"/opt/tools/bin/corbel-dev", "--help"});
  EXPECT_NE(exit.stdout_text.find("\nUsage: corbel-dev [OPTIONS] <COMMAND>\n"), std::string::npos)
      << exit.stdout_text;
  const ParserExit sub = exit_of({"./corbel", "fetch", "-h"});
  EXPECT_NE(sub.stdout_text.find("\nUsage: corbel fetch [OPTIONS]\n"), std::string::npos)
      << sub.stdout_text;
}

TEST(RenameHelp, ShortHelpListsPossibleValuesInline) {
  EXPECT_EQ(exit_of({"corbel", "rename", "-h"}), printed_help(kRenameShortHelp));
}

// "help rename" gives the full form, not the short one. In the last case "user" fills only
// <NODE_TYPE>, and the missing <OLD> and <NEW> cause no error.
TEST(RenameHelp, FullHelpListsPossibleValuesWithTheirHelp) {
  EXPECT_EQ(exit_of({"corbel", "rename", "--help"}), printed_help(kRenameFullHelp));
  EXPECT_EQ(exit_of({"corbel", "help", "rename"}), printed_help(kRenameFullHelp));
  // Help is answered before the positional arguments are checked for completeness.
  EXPECT_EQ(exit_of({"corbel", "rename", "user", "--help"}), printed_help(kRenameFullHelp));
}

TEST(RenameHelp, RemoveHelpDiffersTheSameWay) {
  const ParserExit short_help = exit_of({"corbel", "remove", "-h"});
  const ParserExit full_help = exit_of({"corbel", "remove", "--help"});
  // The newline at the end of the searched text proves that the bracketed list closes the line.
  EXPECT_NE(short_help.stdout_text.find(
                "  <NODE_TYPE>  the type of node that is being modified [possible values: group, "
                "user]\n"),
            std::string::npos)
      << short_help.stdout_text;
  EXPECT_NE(full_help.stdout_text.find("          Possible values:\n"
                                       "          - group: Modify a group\n"
                                       "          - user:  Modify a user\n"),
            std::string::npos)
      << full_help.stdout_text;
}

// Comparing the whole text proves the flag is absent from the help, although fetch still accepts
// --visualize when parsing.
TEST(SubcommandHelp, FetchHidesVisualize) {
  EXPECT_EQ(exit_of({"corbel", "fetch", "--help"}), printed_help(kFetchHelp));
}

TEST(SubcommandHelp, SubgraphShowsRequiredIdInUsageAndTheDepthDefault) {
  EXPECT_EQ(exit_of({"corbel", "subgraph", "-h"}), printed_help(kSubgraphHelp));
}

TEST(SubcommandHelp, NewShowsOptionalPositional) {
  EXPECT_EQ(exit_of({"corbel", "help", "new"}), printed_help(kNewHelp));
}

TEST(SubcommandHelp, HelpOfTheHelpSubcommand) {
  EXPECT_EQ(exit_of({"corbel", "help", "help"}), printed_help(kHelpSubcommandHelp));
}

// rename and remove are left out because the values of their node type carry help of their own,
// which makes the two forms differ.
TEST(SubcommandHelp, ShortAndFullHelpAgreeWhereNoValueHasHelp) {
  for (const std::string name : {"new", "add", "bootstrap", "fetch", "dev", "diff", "plan", "apply",
                                 "explore", "subgraph"}) {
    SCOPED_TRACE(name);
    const ParserExit short_help = exit_of({"corbel", name, "-h"});
    // The comparisons below only prove that the three forms agree, so the status is pinned
    // separately to rule out three identical errors.
    EXPECT_EQ(short_help.status, 0);
    EXPECT_EQ(exit_of({"corbel", name, "--help"}), short_help);
    EXPECT_EQ(exit_of({"corbel", "help", name}), short_help);
    EXPECT_NE(short_help.stdout_text.find("Print help\n"), std::string::npos);
    EXPECT_EQ(short_help.stdout_text.find("see more with"), std::string::npos);
  }
}

// Returns the whole line around the first match, without its newline, or an empty string if there
// is no match. In "a\n  -f, --fetch x\n" the match is at 8, the line begins at 2 and the newline
// is at 17, so 15 characters are returned.
std::string line_with(const std::string& text, const std::string& needle) {
  const std::size_t at = text.find(needle);
  if (at == std::string::npos) return "";
  // On the first line rfind finds no newline and returns npos; adding 1 wraps it to 0, the start
  // of the text.
  const std::size_t begin = text.rfind('\n', at) + 1;
  return text.substr(begin, text.find('\n', at) - begin);
}

TEST(SubcommandHelp, PlanUsesTheDiffHelpForFetch) {
  const std::string diff_line = line_with(exit_of({"corbel", "diff", "-h"}).stdout_text, "--fetch");
  // The 18 spaces follow from the widest option: "-l, --log-level <LOG_LEVEL>" has 27 characters
  // plus a gap of 2, and "-f, --fetch" has 11, so 29 - 11 = 18.
  EXPECT_EQ(diff_line, "  -f, --fetch" + std::string(18, ' ') +
                           "Fetch the current configurations before generating the diff");
  EXPECT_EQ(line_with(exit_of({"corbel", "plan", "-h"}).stdout_text, "--fetch"), diff_line);
}

}  // namespace
}  // namespace corbel::cli
