// Successful parses into CorbelArgs, the value conversions, and the conversion of parse results.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cli/arg_parser/args.hpp"

namespace corbel::cli {

// The command records the parser turns a command line into.
using namespace commands;
namespace {

using logging::LevelFilter;

// Checks that command lines become the right CorbelArgs records, and that the conversions behind
// them accept and reject the right texts. Each row of kParseCases pairs arguments with a record
// built by with_level or plain, and the parameterized ParsedArgs test runs the row through
// CorbelArgs::try_parse_from. The later tests call parse_level_filter and parse_depth directly, or
// hand from_arg_matches an ArgMatches built in code, which reaches states without going through a
// command line.
struct ParseCase {
  // Becomes the last part of the generated test's name, so it must be unique in the table and hold
  // only letters, digits and underscores.
  std::string name;
  std::vector<std::string> args;  // after the program name
  CorbelArgs expected;
};

CorbelArgs with_level(CorbelCommand command, LevelFilter level) {
  return CorbelArgs{std::move(command), level};
}
// No level on the command line stays nullopt, which is distinct from LevelFilter::Off, the result
// of "-l 0".
CorbelArgs plain(CorbelCommand command) { return CorbelArgs{std::move(command), std::nullopt}; }

using Names = std::vector<std::string>;

// The level may stand before the subcommand, after it or between its positionals, and lands in the
// same field. Connector lists are split at commas and repeated options append in order, so "a,,b"
// keeps an empty middle piece. Short options take a value attached, after "=" or as the next
// argument: "-d2" gives 2 and "-d=+7" gives 7. "-no" sets both bootstrap flags. After "--", texts
// such as "-x" are plain values. The byte \xE9 followed by a dot is not valid UTF-8, yet it must
// reach the path unchanged.
const std::vector<ParseCase> kParseCases = {
    {"LevelBeforeSubcommand", {"-l", "warn", "diff"}, with_level(Diff{}, LevelFilter::Warn)},
    {"LevelAfterSubcommand", {"diff", "-l", "warn"}, with_level(Diff{}, LevelFilter::Warn)},
    {"LevelBetweenPositionals",
     {"rename", "user", "--log-level", "error", "a", "b"},
     with_level(Rename{RemoveOrModifyNodeType::User, "a", "b"}, LevelFilter::Error)},
    {"LevelUpperCaseWithEquals",
     {"--log-level=DEBUG", "plan"},
     with_level(Plan{}, LevelFilter::Debug)},
    {"LevelZero", {"-l", "0", "add"}, with_level(Add{}, LevelFilter::Off)},
    {"LevelPlusFive", {"-l", "+5", "dev"}, with_level(Dev{}, LevelFilter::Trace)},
    {"LevelEmptyIsError", {"--log-level=", "dev"}, with_level(Dev{}, LevelFilter::Error)},
    {"LevelAttachedToShort", {"-lInfo", "dev"}, with_level(Dev{}, LevelFilter::Info)},
    {"NoLevel", {"dev"}, plain(Dev{})},
    {"FetchWithoutConnectors", {"fetch"}, plain(Fetch{false, std::nullopt})},
    {"FetchConnectorsSplitAndRepeated",
     {"fetch", "-c", "snowflake,tableau", "-c", "dbt"},
     plain(Fetch{false, Names{"snowflake", "tableau", "dbt"}})},
    {"FetchConnectorsKeepEmptyPieces",
     {"fetch", "--connectors=a,,b"},
     plain(Fetch{false, Names{"a", "", "b"}})},
    {"FetchVisualizeIsAccepted",
     {"fetch", "--visualize", "-csnowflake"},
     plain(Fetch{true, Names{"snowflake"}})},
    {"RenameUser",
     {"rename", "user", "a", "b"},
     plain(Rename{RemoveOrModifyNodeType::User, "a", "b"})},
    {"RenameValuesAfterDoubleDash",
     {"rename", "--", "group", "-x", "--y"},
     plain(Rename{RemoveOrModifyNodeType::Group, "-x", "--y"})},
    {"RemoveGroup",
     {"remove", "group", "analysts"},
     plain(Remove{RemoveOrModifyNodeType::Group, "analysts"})},
    {"SubgraphDefaultDepth", {"subgraph", "-i", "abc"}, plain(Subgraph{"abc", 1})},
    {"SubgraphAttachedDepth", {"subgraph", "--id=abc", "-d2"}, plain(Subgraph{"abc", 2})},
    {"SubgraphDepthEqualsForm", {"subgraph", "-d=+7", "-i", "x"}, plain(Subgraph{"x", 7})},
    {"SubgraphLargestDepth",
     {"subgraph", "-i", "x", "--depth", "18446744073709551615"},
     plain(Subgraph{"x", UINT64_MAX})},
    {"SubgraphDashIsAValue", {"subgraph", "-i", "-"}, plain(Subgraph{"-", 1})},
    {"ExploreAnyBindText",
     {"explore", "-b", "not an address"},
     plain(Explore{false, "not an address"})},
    {"ExploreFetch", {"explore", "--fetch"}, plain(Explore{true, std::nullopt})},
    {"NewAlone", {"new"}, plain(New{std::nullopt, std::nullopt, false})},
    {"NewWithEverything",
     {"new", "proj", "-f", "cfg/corbel_config.yaml", "-o"},
     plain(New{"proj", std::filesystem::path("cfg/corbel_config.yaml"), true})},
    {"NewFromIsNotOpened",
     {"new", "--from=/does/not/exist.yaml"},
     plain(New{std::nullopt, std::filesystem::path("/does/not/exist.yaml"), false})},
    {"NewFromAcceptsAnyBytes",
     {"new", "--from", "caf\xE9.yaml"},
     plain(New{std::nullopt, std::filesystem::path("caf\xE9.yaml"), false})},
    {"BootstrapFlagCluster", {"bootstrap", "-no"}, plain(Bootstrap{true, true})},
    {"BootstrapDefaults", {"bootstrap"}, plain(Bootstrap{false, false})},
    {"ApplyNoFetch", {"apply", "-n"}, plain(Apply{true})},
    {"DiffFetch", {"diff", "-f"}, plain(Diff{true})},
    {"PlanFetch", {"plan", "--fetch"}, plain(Plan{true})},
    {"Add", {"add"}, plain(Add{})},
};

class ParsedArgs : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsedArgs, GivesTheExpectedRecord) {
  const ParseCase& c = GetParam();
  // The table rows omit the program name, which the parser expects as the first element.
  std::vector<std::string> args = {"corbel"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  auto result = CorbelArgs::try_parse_from(args);
  // FAIL leaves the test body, so the std::get below is reached only when a record is present.
  if (auto* exit = std::get_if<ParserExit>(&result)) {
    FAIL() << "parser ended with status " << exit->status << ":\n" << exit->stderr_text;
  }
  const CorbelArgs& parsed = std::get<CorbelArgs>(result);
  // The command index and level are compared first because their values appear in a failure
  // message; the final whole-record check reports only true or false.
  EXPECT_EQ(parsed.command.index(), c.expected.command.index());
  EXPECT_EQ(parsed.log_level, c.expected.log_level);
  EXPECT_TRUE(parsed == c.expected);
}

// The lambda replaces the default numeric suffix with the row's name, giving tests such as
// Table/ParsedArgs.GivesTheExpectedRecord/LevelZero.
INSTANTIATE_TEST_SUITE_P(Table, ParsedArgs, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                           return info.param.name;
                         });

TEST(LevelFilterConversion, AcceptsNumbersWordsAndEmpty) {
  // Numeric text is read by value, so "5", "+5" and "05" all give Trace. Words match in any letter
  // case, and the empty text means Error, as in the "--log-level=" row of the table.
  const std::vector<std::pair<std::string, LevelFilter>> accepted = {
      {"0", LevelFilter::Off},     {"1", LevelFilter::Error},     {"2", LevelFilter::Warn},
      {"3", LevelFilter::Info},    {"4", LevelFilter::Debug},     {"5", LevelFilter::Trace},
      {"+5", LevelFilter::Trace},  {"05", LevelFilter::Trace},    {"", LevelFilter::Error},
      {"off", LevelFilter::Off},   {"ERROR", LevelFilter::Error}, {"Warn", LevelFilter::Warn},
      {"info", LevelFilter::Info}, {"DeBuG", LevelFilter::Debug}, {"trace", LevelFilter::Trace},
  };
  for (const auto& [text, level] : accepted) {
    EXPECT_EQ(parse_level_filter(text), level) << "value '" << text << "'";
  }
}

// "6" is one past the highest level, spaces are not trimmed, and a longer word such as "warning"
// does not match through its beginning.
TEST(LevelFilterConversion, RejectsEverythingElse) {
  for (const std::string text :
       {"6", "verbose", "+", "-1", "1.0", " info", "warning", "99999999999999999999"}) {
    EXPECT_EQ(parse_level_filter(text), std::nullopt) << "value '" << text << "'";
  }
}

// An empty optional never equals a number, so these comparisons also fail if the text is rejected.
// Leading zeros do not switch to octal: "0042" is 42.
TEST(DepthConversion, ReadsUnsigned64BitDecimals) {
  std::string reason;
  EXPECT_EQ(parse_depth("0", &reason), 0u);
  EXPECT_EQ(parse_depth("+3", &reason), 3u);
  EXPECT_EQ(parse_depth("0042", &reason), 42u);
  EXPECT_EQ(parse_depth("18446744073709551615", &reason), UINT64_MAX);
}

TEST(DepthConversion, ReportsTheReason) {
  // 18446744073709551616 is 2^64, one more than the largest accepted depth. A lone "+" is reported
  // as an invalid digit, not as an empty string.
  const std::vector<std::pair<std::string, std::string>> rejected = {
      {"", "cannot parse integer from empty string"},
      {"+", "invalid digit found in string"},
      {"-1", "invalid digit found in string"},
      {"2.5", "invalid digit found in string"},
      {" 1", "invalid digit found in string"},
      {"18446744073709551616", "number too large to fit in target type"},
      // Digits are read left to right: the overflow comes before the bad character.
      {"99999999999999999999x", "number too large to fit in target type"},
  };
  for (const auto& [text, expected] : rejected) {
    // A fresh string for each case keeps a reason left by the previous one from satisfying the
    // comparison.
    std::string reason;
    EXPECT_EQ(parse_depth(text, &reason), std::nullopt) << "value '" << text << "'";
    EXPECT_EQ(reason, expected) << "value '" << text << "'";
  }
}

// These names are capitalized, unlike the "group" and "user" typed on the command line.
TEST(NodeType, VariantNames) {
  EXPECT_EQ(remove_or_modify_node_type_name(RemoveOrModifyNodeType::Group), "Group");
  EXPECT_EQ(remove_or_modify_node_type_name(RemoveOrModifyNodeType::User), "User");
}

// Ties two orders together: the position of a subcommand in the definition and the index of its
// alternative in the command variant. "fetch", for example, must be at 3 in both, so moving a
// command means changing both places and this list. The "help" entry that the top-level help
// prints is not among the definition's subcommands.
TEST(CommandOrder, VariantsFollowTheHelpOrder) {
  const CommandSpec definition = CorbelArgs::command_definition();
  const std::vector<std::string> names = {"new",  "add",    "bootstrap", "fetch",
                                          "dev",  "rename", "remove",    "diff",
                                          "plan", "apply",  "explore",   "subgraph"};
  // Stops the test on a size mismatch, since the loop indexes the definition by positions in
  // names.
  ASSERT_EQ(definition.subcommands.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(definition.subcommands[i].name, names[i]);
    // rename, remove and subgraph have required arguments and would not parse by name alone; the
    // others do.
    auto result = CorbelArgs::try_parse_from(
        names[i] == "rename"     ? std::vector<std::string>{"corbel", "rename", "user", "a", "b"}
        : names[i] == "remove"   ? std::vector<std::string>{"corbel", "remove", "user", "a"}
        : names[i] == "subgraph" ? std::vector<std::string>{"corbel", "subgraph", "-i", "x"}
                                 : std::vector<std::string>{"corbel", names[i]});
    ASSERT_TRUE(std::holds_alternative<CorbelArgs>(result)) << names[i];
    EXPECT_EQ(std::get<CorbelArgs>(result).command.index(), i) << names[i];
  }
}

// Builds a parse result by hand: the name sits at the top level and the arguments in a nested
// ArgMatches. The level is not set, so a test that needs one adds it to the outer args.
ArgMatches with_subcommand(std::string name, std::map<std::string, MatchedArg> args) {
  ArgMatches matches;
  matches.subcommand_name = std::move(name);
  matches.subcommand_args = std::make_unique<ArgMatches>();
  matches.subcommand_args->args = std::move(args);
  return matches;
}

// Returns the error text, or a marker that matches no expected message, so an unexpected success
// shows up as an ordinary mismatch.
std::string conversion_error(const ArgMatches& matches) {
  auto result = CorbelArgs::from_arg_matches(matches);
  if (auto* text = std::get_if<std::string>(&result)) return *text;
  return "(converted)";
}

// The diff case shows that even a flag needs an entry: a missing "fetch" is an error here and is
// not read as false.
TEST(FromArgMatches, ReportsWhatAParseResultLacks) {
  EXPECT_EQ(conversion_error(ArgMatches{}), "A subcommand is required but one was not provided.");
  EXPECT_EQ(conversion_error(with_subcommand("bogus", {})),
            "The subcommand 'bogus' wasn't recognized");
  EXPECT_EQ(conversion_error(with_subcommand("subgraph", {{"depth", {{"1"}}}})),
            "The following required argument was not provided: id");
  EXPECT_EQ(conversion_error(with_subcommand("diff", {})),
            "The following required argument was not provided: fetch");
}

TEST(FromArgMatches, FillsTheCommandAndTheLevel) {
  ArgMatches matches = with_subcommand("subgraph", {{"id", {{"n1"}}}, {"depth", {{"3"}}}});
  // The level belongs to the outer matches, not to the subcommand's. Values are still text at this
  // stage, and the conversion turns "trace" into LevelFilter::Trace and "3" into the depth 3.
  matches.args["log_level"] = MatchedArg{{"trace"}};
  auto result = CorbelArgs::from_arg_matches(matches);
  ASSERT_TRUE(std::holds_alternative<CorbelArgs>(result));
  EXPECT_TRUE(std::get<CorbelArgs>(result) == with_level(Subgraph{"n1", 3}, LevelFilter::Trace));
}

}  // namespace
}  // namespace corbel::cli
