#pragma once
// The program's command line: the definition of `corbel_cli` with its twelve subcommands, and
// the record a parsed command line is turned into.
//
//   int main_entry(int argc, char** argv) {
//     // Prints help or a usage error and ends the process (status 0 or 2) when it must.
//     corbel::cli::CorbelArgs args = corbel::cli::CorbelArgs::parse(argc, argv);
//     if (auto* fetch = std::get_if<corbel::cli::Fetch>(&args.command)) { ... }
//   }
//
// With argc == 1 (no arguments at all) the caller sends its default usage event first; `parse`
// then prints the short help on standard error and exits with status 2.
// `CorbelArgs::try_parse_from` does the same without printing or ending the process.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/arg_parser.hpp"
#include "common/logging.hpp"

namespace corbel::cli {

// The kind of node that `rename` and `remove` work on.
enum class RemoveOrModifyNodeType { Group = 0, User = 1 };

// The variant name, "Group" or "User" (as written into usage events).
std::string_view remove_or_modify_node_type_name(RemoveOrModifyNodeType type);

struct New {
  std::optional<std::string> project_name;
  std::optional<std::filesystem::path> from;
  bool overwrite = false;
  bool operator==(const New&) const = default;
};
struct Add {
  bool operator==(const Add&) const = default;
};
struct Bootstrap {
  bool no_fetch = false;
  bool overwrite = false;
  bool operator==(const Bootstrap&) const = default;
};
struct Fetch {
  bool visualize = false;
  std::optional<std::vector<std::string>> connectors;  // absent without -c/--connectors
  bool operator==(const Fetch&) const = default;
};
struct Dev {
  bool operator==(const Dev&) const = default;
};
struct Rename {
  RemoveOrModifyNodeType node_type = RemoveOrModifyNodeType::Group;
  std::string old;
  std::string new_;  // the new name (`new` is a keyword)
  bool operator==(const Rename&) const = default;
};
struct Remove {
  RemoveOrModifyNodeType node_type = RemoveOrModifyNodeType::Group;
  std::string name;
  bool operator==(const Remove&) const = default;
};
struct Diff {
  bool fetch = false;
  bool operator==(const Diff&) const = default;
};
struct Plan {
  bool fetch = false;
  bool operator==(const Plan&) const = default;
};
struct Apply {
  bool no_fetch = false;
  bool operator==(const Apply&) const = default;
};
struct Explore {
  bool fetch = false;
  std::optional<std::string> bind;  // interpreted when the server binds
  bool operator==(const Explore&) const = default;
};
struct Subgraph {
  std::string id;
  std::uint64_t depth = 1;
  bool operator==(const Subgraph&) const = default;
};

// The subcommand with its arguments; the order is that of the help output.
using CorbelCommand = std::variant<New, Add, Bootstrap, Fetch, Dev, Rename, Remove, Diff, Plan,
                                   Apply, Explore, Subgraph>;

struct CorbelArgs {
  CorbelCommand command;
  std::optional<logging::LevelFilter> log_level;  // absent when -l/--log-level is not given

  bool operator==(const CorbelArgs&) const = default;

  // Parses the process's arguments (argv[0] is the program path). Help requests print to
  // standard output and exit 0; usage errors and a run without arguments print to standard
  // error and exit 2.
  static CorbelArgs parse(int argc, char** argv);

  // The same, without side effects: the record, or what to print and the exit status.
  static std::variant<CorbelArgs, ParserExit> try_parse_from(const std::vector<std::string>& args);

  // The complete command-line definition.
  static CommandSpec command_definition();

  // Turns a parse result into the record (`command` first, then `log_level`); on failure
  // returns the error text.
  static std::variant<CorbelArgs, std::string> from_arg_matches(const ArgMatches& matches);
};

// Conversions of option values; on failure `reason` receives the text shown to the user.
std::optional<logging::LevelFilter> parse_level_filter(std::string_view value);
std::optional<std::uint64_t> parse_depth(std::string_view value, std::string* reason);

}  // namespace corbel::cli
