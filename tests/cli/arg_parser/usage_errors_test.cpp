// Usage errors: the exact message, the usage line of the command concerned, stderr, status 2.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "cli/arg_parser/args.hpp"

namespace corbel::cli {
namespace {

// Feeds faulty command lines to the parser and compares the complete result, so a change of
// wording, line breaks or status in the parser shows up here. A table row holds the arguments and
// the two parts of the output that vary; the parameterized test prepends a program path, parses,
// and wraps those parts in the fixed frame of error, usage and help hint. The strings the rows
// share are defined above the table because they are copied into it during static initialization,
// which runs in order of definition. A separate test calls the error formatter directly, without
// parsing.
struct ErrorCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold letters,
  // digits and underscores, as GoogleTest demands.
  std::string name;
  std::vector<std::string> args;  // after the program name
  // Carries its own inner line breaks and two-space indents, but no trailing newline, since the
  // test adds the blank line after it.
  std::string text;               // what follows "error: "
  // For missing required arguments this line drops [OPTIONS] and spells out the required arguments
  // plus the options already given: `subgraph -d 2` yields "corbel subgraph --id <ID> --depth
  // <DEPTH>". The other errors use the command's general usage line.
  std::string usage;              // what follows "Usage: "
};

// Expected where the error arises before a subcommand has been recognized, and also for an unknown
// name after `help`.
const std::string kTop = "corbel [OPTIONS] <COMMAND>";
// Follows the "invalid value" part for a number out of range (6) as well as for an unknown word
// (verbose).
const std::string kLevelReason =
    "error parsing level filter: expected one of \"off\", \"error\", \"warn\", \"info\", "
    "\"debug\", \"trace\", or a number 0-5";

// Near-identical rows pin different paths. `--depth=-1` hands "-1" to the number parser, while `-d
// -1` is rejected as an unknown option. 18446744073709551616 is 2^64, one more than an unsigned
// 64-bit integer holds. In `-no=yes` the value belongs to the last flag of the cluster, `-o`, and
// the message gives its long name. `-l fetch` reports a missing value because a subcommand name is
// not taken as one. A global option repeated after the subcommand is reported with the
// subcommand's usage line. The byte strings near the end are malformed UTF-8 in a positional, an
// option value and a subcommand.
const std::vector<ErrorCase> kErrorCases = {
    {"LogLevelWithoutSubcommand",
     {"-l", "debug"},
     "'corbel' requires a subcommand but one was not provided\n"
     "  [subcommands: new, add, bootstrap, fetch, dev, rename, remove, diff, plan, apply, "
     "explore, subgraph, help]",
     kTop},
    {"NoVersionOption", {"--version"}, "unexpected argument '--version' found", kTop},
    {"NoShortVersionOption", {"-V"}, "unexpected argument '-V' found", kTop},
    {"UnknownSubcommand", {"fecth"}, "unrecognized subcommand 'fecth'", kTop},
    {"UnknownSubcommandAfterHelp", {"help", "nope"}, "unrecognized subcommand 'nope'", kTop},
    {"ExtraArgument",
     {"diff", "extra"},
     "unexpected argument 'extra' found",
     "corbel diff [OPTIONS]"},
    {"ExtraPositional",
     {"rename", "group", "a", "b", "c"},
     "unexpected argument 'c' found",
     "corbel rename [OPTIONS] <NODE_TYPE> <OLD> <NEW>"},
    {"UnknownLongOptionWithValue",
     {"fetch", "--bogus=1"},
     "unexpected argument '--bogus' found",
     "corbel fetch [OPTIONS]"},
    {"VisualizeHasNoShortForm",
     {"fetch", "-v"},
     "unexpected argument '-v' found",
     "corbel fetch [OPTIONS]"},
    {"UnknownShortInCluster",
     {"new", "-ox"},
     "unexpected argument '-x' found",
     "corbel new [OPTIONS] [PROJECT_NAME]"},
    {"NodeTypeIsCaseSensitive",
     {"rename", "User", "a", "b"},
     "invalid value 'User' for '<NODE_TYPE>'\n  [possible values: group, user]",
     "corbel rename [OPTIONS] <NODE_TYPE> <OLD> <NEW>"},
    {"RemoveUnknownNodeType",
     {"remove", "role", "x"},
     "invalid value 'role' for '<NODE_TYPE>'\n  [possible values: group, user]",
     "corbel remove [OPTIONS] <NODE_TYPE> <NAME>"},
    {"RenameMissingNew",
     {"rename", "group", "a"},
     "the following required arguments were not provided:\n  <NEW>",
     "corbel rename <NODE_TYPE> <OLD> <NEW>"},
    {"RenameMissingEverything",
     {"rename"},
     "the following required arguments were not provided:\n  <NODE_TYPE>\n  <OLD>\n  <NEW>",
     "corbel rename <NODE_TYPE> <OLD> <NEW>"},
    {"SubgraphMissingId",
     {"subgraph"},
     "the following required arguments were not provided:\n  --id <ID>",
     "corbel subgraph --id <ID>"},
    {"SubgraphMissingIdShowsGivenOptions",
     {"subgraph", "-d", "2"},
     "the following required arguments were not provided:\n  --id <ID>",
     "corbel subgraph --id <ID> --depth <DEPTH>"},
    {"DepthWithFraction",
     {"subgraph", "-i", "x", "-d", "2.5"},
     "invalid value '2.5' for '--depth <DEPTH>': invalid digit found in string",
     "corbel subgraph [OPTIONS] --id <ID>"},
    {"DepthNegativeAttached",
     {"subgraph", "-i", "x", "--depth=-1"},
     "invalid value '-1' for '--depth <DEPTH>': invalid digit found in string",
     "corbel subgraph [OPTIONS] --id <ID>"},
    {"DepthNegativeLooksLikeAnOption",
     {"subgraph", "-i", "x", "-d", "-1"},
     "unexpected argument '-1' found",
     "corbel subgraph [OPTIONS] --id <ID>"},
    {"DepthEmpty",
     {"subgraph", "-i", "x", "-d="},
     "invalid value '' for '--depth <DEPTH>': cannot parse integer from empty string",
     "corbel subgraph [OPTIONS] --id <ID>"},
    {"DepthTooLarge",
     {"subgraph", "-i", "x", "-d", "18446744073709551616"},
     "invalid value '18446744073709551616' for '--depth <DEPTH>': number too large to fit in "
     "target type",
     "corbel subgraph [OPTIONS] --id <ID>"},
    {"LogLevelSixBeforeSubcommand",
     {"-l", "6", "fetch"},
     "invalid value '6' for '--log-level <LOG_LEVEL>': " + kLevelReason,
     kTop},
    {"LogLevelWordAfterSubcommand",
     {"fetch", "-l", "verbose"},
     "invalid value 'verbose' for '--log-level <LOG_LEVEL>': " + kLevelReason,
     "corbel fetch [OPTIONS]"},
    {"FlagGivenTwice",
     {"new", "-o", "-o"},
     "the argument '--overwrite' cannot be used multiple times",
     "corbel new [OPTIONS] [PROJECT_NAME]"},
    {"FlagGivenTwiceInCluster",
     {"bootstrap", "-oo"},
     "the argument '--overwrite' cannot be used multiple times",
     "corbel bootstrap [OPTIONS]"},
    {"OptionGivenTwice",
     {"subgraph", "-i", "a", "--id", "b"},
     "the argument '--id <ID>' cannot be used multiple times",
     "corbel subgraph [OPTIONS] --id <ID>"},
    {"GlobalOptionGivenTwiceOnOneLevel",
     {"-l", "info", "-l", "warn", "diff"},
     "the argument '--log-level <LOG_LEVEL>' cannot be used multiple times",
     kTop},
    {"GlobalOptionGivenBeforeAndAfterSubcommand",
     {"-l", "debug", "diff", "-l", "warn"},
     "the argument '--log-level <LOG_LEVEL>' cannot be used multiple times",
     "corbel diff [OPTIONS]"},
    {"GlobalOptionGivenLongBeforeAndAttachedAfterSubcommand",
     {"--log-level=info", "rename", "user", "-lwarn", "a", "b"},
     "the argument '--log-level <LOG_LEVEL>' cannot be used multiple times",
     "corbel rename [OPTIONS] <NODE_TYPE> <OLD> <NEW>"},
    {"ValueAttachedToFlag",
     {"diff", "--fetch=yes"},
     "unexpected value 'yes' for '--fetch' found; no more were expected",
     "corbel diff [OPTIONS]"},
    {"ValueAttachedToHiddenFlag",
     {"fetch", "--visualize=1"},
     "unexpected value '1' for '--visualize' found; no more were expected",
     "corbel fetch [OPTIONS]"},
    {"ValueAttachedToShortFlag",
     {"diff", "-f=true"},
     "unexpected value 'true' for '--fetch' found; no more were expected",
     "corbel diff [OPTIONS]"},
    {"ValueAttachedToLastShortFlagOfCluster",
     {"bootstrap", "-no=yes"},
     "unexpected value 'yes' for '--overwrite' found; no more were expected",
     "corbel bootstrap [OPTIONS]"},
    {"EmptyValueAttachedToShortFlag",
     {"apply", "-n="},
     "unexpected value '' for '--no-fetch' found; no more were expected",
     "corbel apply [OPTIONS]"},
    {"ValueAttachedToShortHelp",
     {"explore", "-h=x"},
     "unexpected value 'x' for '--help' found; no more were expected",
     "corbel explore [OPTIONS]"},
    {"OptionWithoutValueAtEnd",
     {"explore", "-b"},
     "a value is required for '--bind <BIND>' but none was supplied",
     "corbel explore [OPTIONS]"},
    {"OptionFollowedByAnotherOption",
     {"subgraph", "-i", "--depth", "2"},
     "a value is required for '--id <ID>' but none was supplied",
     "corbel subgraph [OPTIONS] --id <ID>"},
    {"OptionFollowedBySubcommandName",
     {"-l", "fetch"},
     "a value is required for '--log-level <LOG_LEVEL>' but none was supplied",
     kTop},
    {"InvalidUtf8Positional",
     {"new", "caf\xE9"},
     "invalid UTF-8 was detected in one or more arguments",
     "corbel new [OPTIONS] [PROJECT_NAME]"},
    {"InvalidUtf8OptionValue",
     {"fetch", "-c", "\xFF"},
     "invalid UTF-8 was detected in one or more arguments",
     "corbel fetch [OPTIONS]"},
    {"InvalidUtf8Subcommand",
     {"\xC0\xAF"},
     "invalid UTF-8 was detected in one or more arguments",
     kTop},
};

class UsageErrors : public ::testing::TestWithParam<ErrorCase> {};

// Checks the entire output at once instead of searching for fragments, so stray or missing text
// fails too.
TEST_P(UsageErrors, PrintsMessageUsageAndHintOnStderrWithStatus2) {
  const ErrorCase& c = GetParam();
  // A full path on purpose: the expected usage lines say plain "corbel", so the directory must not
  // show up in them.
  std::vector<std::string> args = {"/usr/local/bin/corbel"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  auto result = CorbelArgs::try_parse_from(args);
  // Has to be fatal, because std::get below would throw on a result that holds parsed arguments.
  ASSERT_TRUE(std::holds_alternative<ParserExit>(result)) << "the command line was accepted";
  // For `diff extra` this gives "error: unexpected argument 'extra' found", a blank line, "Usage:
  // corbel diff [OPTIONS]", a blank line and the hint.
  const std::string expected =
      "error: " + c.text + "\n\nUsage: " + c.usage + "\n\nFor more information, try '--help'.\n";
  // The empty string requires that nothing is meant for standard output. The extra parentheses
  // keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(std::get<ParserExit>(result), (ParserExit{2, "", expected}));
}

INSTANTIATE_TEST_SUITE_P(Table, UsageErrors, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           // Without this function GoogleTest would number the cases, and a
                           // failure would not tell which row it came from.
                           return info.param.name;
                         });

// The program name in the usage line comes from the caller here, so "corbel_cli" replaces the
// "corbel" seen in the table. The message is passed through as given, final period included, and
// without the list of subcommands that the parser's own error for a missing subcommand adds.
TEST(ConversionErrors, ReportedAgainstAFreshDefinitionNamedCorbelCli) {
  EXPECT_EQ(usage_error(CorbelArgs::command_definition(), "corbel_cli",
                        "A subcommand is required but one was not provided."),
            (ParserExit{2, "",
                        "error: A subcommand is required but one was not provided.\n\n"
                        "Usage: corbel_cli [OPTIONS] <COMMAND>\n\n"
                        "For more information, try '--help'.\n"}));
}

}  // namespace
}  // namespace corbel::cli
