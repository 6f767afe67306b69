#pragma once
// A small table-driven command-line parser: a tree of command definitions (subcommands, flags,
// options with values, positional arguments) is parsed into `ArgMatches`, or into a
// `ParserExit` holding the text to print and the exit status (help: stdout, 0; usage errors:
// stderr, 2).
//
// Every command gets `-h` (short help) and `--help` (full help); a command with subcommands also
// gets a `help` subcommand, listed last. Global arguments are accepted on the command that
// defines them and on all its subcommands, and their value is visible at every level; a global
// argument that is not repeatable may be given on one level only (given before and after a
// subcommand name, it is given twice).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corbel::cli {

enum class ArgKind {
  Flag,        // a switch without value: "true" when given, "false" otherwise
  Option,      // takes one value per occurrence
  Positional,  // filled in position order
  Help,        // the built-in -h/--help
};

struct PossibleValue {
  std::string name;
  std::string help;
};

// Checks one value; returns the reason for rejecting it, or nothing when it is acceptable.
using ValueCheck = std::function<std::optional<std::string>(std::string_view value)>;

struct ArgSpec {
  std::string id;  // the key in ArgMatches
  ArgKind kind = ArgKind::Flag;
  char short_name = '\0';
  std::string long_name;
  std::string value_name;  // options and positionals
  std::string help;
  std::optional<std::string> long_help;  // shown by --help instead of `help`
  bool required = false;
  bool repeatable = false;  // option given several times, or a positional taking all the rest
  std::optional<char> value_delimiter;  // each value is split at this character
  bool global = false;
  bool hidden = false;
  bool any_bytes = false;  // the value is a file-system path: it need not be valid UTF-8
  std::optional<std::string> default_value;
  std::vector<PossibleValue> possible_values;
  ValueCheck check;
};

struct CommandSpec {
  std::string name;
  std::string about;
  std::vector<ArgSpec> args;
  std::vector<CommandSpec> subcommands;
  bool subcommand_required = false;
  bool help_without_arguments = false;  // show the short help (stderr, 2) when nothing is given
  bool is_help_subcommand = false;      // set on the generated `help` subcommand
};

enum class ValueSource { Default, CommandLine };

struct MatchedArg {
  std::vector<std::string> values;
  ValueSource source = ValueSource::CommandLine;
};

// The result of a successful parse of one command level.
struct ArgMatches {
  std::map<std::string, MatchedArg> args;
  std::string subcommand_name;                  // empty when no subcommand was given
  std::unique_ptr<ArgMatches> subcommand_args;  // set together with subcommand_name

  bool contains(const std::string& id) const { return args.count(id) != 0; }
  const MatchedArg* find(const std::string& id) const;
};

// What the parser prints before the process ends.
struct ParserExit {
  int status = 0;
  std::string stdout_text;
  std::string stderr_text;

  bool operator==(const ParserExit&) const = default;
};

// The program's file name as shown in usage lines: the last component of argv[0], or the
// command's name when argv[0] has none.
std::string program_name(const std::vector<std::string>& args, const CommandSpec& command);

// Parses `args` (args[0] is the program path) against `command`.
struct ParseResult {
  std::optional<ArgMatches> matches;
  std::optional<ParserExit> exit;  // set instead of `matches` on help requests and errors
};
ParseResult parse_command_line(const CommandSpec& command, const std::vector<std::string>& args);

// The usage line of the top-level command ("corbel [OPTIONS] <COMMAND>"), without the heading.
std::string render_usage(const CommandSpec& command, const std::string& program);

// An error against the top-level command, in the parser's error layout, status 2.
ParserExit usage_error(const CommandSpec& command, const std::string& program,
                       const std::string& text);

}  // namespace corbel::cli
