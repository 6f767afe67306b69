/*
 * Turns the process arguments into a CorbelArgs record, or into the text and exit status to end
 * with. The definition built here goes to parse_command_line, whose matches from_arg_matches then
 * converts. A conversion error comes back as a string and is turned into the same kind of
 * ParserExit that a parse failure gives. Printing and ending the process are left to the outermost
 * step, so the rest can be called without side effects.
 */
#include "cli/arg_parser/args.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/standard_streams.hpp"
#include "common/text/ascii.hpp"

namespace corbel::cli {

namespace {

constexpr std::string_view kLevelFilterError =
    "error parsing level filter: expected one of \"off\", \"error\", \"warn\", \"info\", "
    "\"debug\", \"trace\", or a number 0-5";

}  // namespace

// Tries the value as a number first and as a name second; nullopt means that neither fitted. "3"
// and "+3" both give Info, since parse_depth accepts a leading plus.
std::optional<logging::LevelFilter> parse_level_filter(std::string_view value) {
  // The number is the index, so the order of the entries is the meaning of 0 to 5.
  static constexpr std::array<logging::LevelFilter, 6> kByNumber = {
      logging::LevelFilter::Off,  logging::LevelFilter::Error, logging::LevelFilter::Warn,
      logging::LevelFilter::Info, logging::LevelFilter::Debug, logging::LevelFilter::Trace};
  std::string reason;
  if (std::optional<std::uint64_t> number = parse_depth(value, &reason)) {
    // A number past the table, such as 6, falls through to the name lookup, matches nothing there
    // and ends as nullopt.
    if (*number < kByNumber.size()) return kByNumber[*number];
  }
  if (value.empty()) return logging::LevelFilter::Error;
  static constexpr std::array<std::pair<std::string_view, logging::LevelFilter>, 6> kByName = {{
      {"off", logging::LevelFilter::Off},
      {"error", logging::LevelFilter::Error},
      {"warn", logging::LevelFilter::Warn},
      {"info", logging::LevelFilter::Info},
      {"debug", logging::LevelFilter::Debug},
      {"trace", logging::LevelFilter::Trace},
  }};
  for (const auto& [name, level] : kByName) {
    if (text::equals_ignore_ascii_case(value, name)) return level;
  }
  return std::nullopt;
}

CommandSpec CorbelArgs::command_definition() {
  CommandSpec root =
      command_spec("corbel_cli", "Corbel CLI: Open-source data access control for modern teams");
  root.subcommands = commands::command_definitions();
  root.subcommand_required = true;
  root.help_without_arguments = true;

  ArgSpec log_level = option_arg("log_level", 'l', "log-level", "LOG_LEVEL",
                                 "Specify the log level. Can be debug, info, warn, or error");
  // prepare copies a global argument into each subcommand, so the option may stand before or after
  // the subcommand's name.
  log_level.global = true;
  // Checking during the parse lets a bad level fail with the usage line of the command it was
  // typed on.
  log_level.check = [](std::string_view value) -> std::optional<std::string> {
    if (parse_level_filter(value)) return std::nullopt;
    return std::string(kLevelFilterError);
  };
  root.args.push_back(std::move(log_level));
  return root;
}

std::variant<CorbelArgs, std::string> CorbelArgs::from_arg_matches(const ArgMatches& matches) {
  try {
    if (matches.subcommand_name.empty() || matches.subcommand_args == nullptr) {
      return std::string("A subcommand is required but one was not provided.");
    }
    // The conversion may throw ArgConversionError, which the handler below turns into the returned
    // text.
    CorbelArgs out{
        commands::command_from_matches(matches.subcommand_name, *matches.subcommand_args),
        std::nullopt};
    // Reading the top level is enough: propagate_globals has already copied a level given after
    // the subcommand up to here.
    if (std::optional<std::string> level = optional_value(matches, "log_level")) {
      out.log_level = parse_level_filter(*level);
      if (!out.log_level) {
        return "invalid value '" + *level + "' for 'log_level': " + std::string(kLevelFilterError);
      }
    }
    return out;
  } catch (const ArgConversionError& error) {
    return error.text;
  }
}

std::variant<CorbelArgs, ParserExit> CorbelArgs::try_parse_from(
    const std::vector<std::string>& args) {
  const CommandSpec definition = command_definition();
  ParseResult parsed = parse_command_line(definition, args);
  // The parser sets either exit or matches, so matches may be dereferenced once exit is ruled out.
  if (parsed.exit) return std::move(*parsed.exit);
  auto converted = from_arg_matches(*parsed.matches);
  if (auto* error = std::get_if<std::string>(&converted)) {
    // Reported against a freshly built definition, which knows no program path.
    const CommandSpec fresh = command_definition();
    return usage_error(fresh, fresh.name, *error);
  }
  return std::get<CorbelArgs>(std::move(converted));
}

CorbelArgs CorbelArgs::parse(int argc, char** argv) {
  std::vector<std::string> args;
  // A count of zero gives an empty list, for which program_name falls back to the name in the
  // definition.
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  auto result = try_parse_from(args);
  if (auto* parsed = std::get_if<CorbelArgs>(&result)) return std::move(*parsed);
  const ParserExit& exit = std::get<ParserExit>(result);
  standard_streams::write(stdout, exit.stdout_text);
  standard_streams::write(stderr, exit.stderr_text);
  std::exit(standard_streams::checked_exit_status(exit.status));
}

}  // namespace corbel::cli
