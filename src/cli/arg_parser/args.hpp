#pragma once
// The program's command line: the definition of `corbel_cli` with the subcommands of the command
// table (cli/commands/command_table.hpp), and the record a parsed command line is turned into.
//
//   int main_entry(int argc, char** argv) {
//     // Prints help or a usage error and ends the process (status 0 or 2) when it must.
//     corbel::cli::CorbelArgs args = corbel::cli::CorbelArgs::parse(argc, argv);
//     if (auto* fetch = std::get_if<corbel::cli::commands::Fetch>(&args.command)) { ... }
//   }
//
// With argc == 1 (no arguments at all) the caller sends its default usage event first; `parse`
// then prints the short help on standard error and exits with status 2.
// `CorbelArgs::try_parse_from` does the same without printing or ending the process.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/arg_parser/arg_parser.hpp"
#include "cli/arg_parser/command_args.hpp"
#include "cli/commands/command_table.hpp"
#include "cli/commands/node_type.hpp"
#include "common/logging.hpp"

namespace corbel::cli {

struct CorbelArgs {
  commands::CorbelCommand command;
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

// The -l/--log-level value: a level name in any ASCII case, or its number 0-5; empty means
// "error". Subcommand depths are read with parse_depth (cli/arg_parser/command_args.hpp).
std::optional<logging::LevelFilter> parse_level_filter(std::string_view value);

}  // namespace corbel::cli
