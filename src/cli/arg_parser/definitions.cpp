/*
 * Completes a command definition with what the user gets without declaring it, and looks up
 * subcommands by name. prepare walks the command tree from the top and hands the global arguments
 * down, so each level can afterwards be parsed and rendered from its own args alone.
 */
#include "cli/arg_parser/definitions.hpp"

#include <algorithm>
#include <utility>

namespace corbel::cli::arg_parser {

namespace {

// The two wordings point at each other only when the command's -h and --help pages differ.
ArgSpec help_flag(bool long_help_differs) {
  ArgSpec arg;
  arg.id = "help";
  arg.kind = ArgKind::Help;
  arg.short_name = 'h';
  arg.long_name = "help";
  if (long_help_differs) {
    arg.help = "Print help (see more with '--help')";
    arg.long_help = "Print help (see a summary with '-h')";
  } else {
    arg.help = "Print help";
  }
  return arg;
}

CommandSpec help_subcommand() {
  CommandSpec command;
  command.name = "help";
  command.about = "Print this message or the help of the given subcommand(s)";
  command.is_help_subcommand = true;
  ArgSpec names;
  names.id = "subcommand";
  names.kind = ArgKind::Positional;
  names.value_name = "COMMAND";
  names.help = "Print help for the subcommand(s)";
  names.repeatable = true;
  command.args.push_back(std::move(names));
  return command;
}

}  // namespace

bool long_help_exists(const CommandSpec& command) {
  return std::any_of(command.args.begin(), command.args.end(), [](const ArgSpec& arg) {
    if (arg.hidden) return false;
    if (arg.long_help) return true;
    return std::any_of(arg.possible_values.begin(), arg.possible_values.end(),
                       [](const PossibleValue& value) { return !value.help.empty(); });
  });
}

// Works on a copy and expects a definition as written; a prepared one would get its help flag a
// second time.
CommandSpec prepare(const CommandSpec& spec, const std::vector<ArgSpec>& inherited) {
  CommandSpec out = spec;
  // The copied subcommands are dropped because prepared versions replace them below.
  out.subcommands.clear();
  std::vector<ArgSpec> globals = inherited;
  for (const ArgSpec& arg : spec.args) {
    if (arg.global) globals.push_back(arg);
  }
  if (!spec.is_help_subcommand) {
    out.args.insert(out.args.end(), inherited.begin(), inherited.end());
    // long_help_exists is asked before the help flag is added, so the flag's own long_help can't
    // influence the answer.
    out.args.push_back(help_flag(long_help_exists(out)));
  }
  for (const CommandSpec& sub : spec.subcommands) out.subcommands.push_back(prepare(sub, globals));
  // Added after the loop, so the help subcommand gets no inherited arguments and no help flag of
  // its own.
  if (!spec.subcommands.empty()) out.subcommands.push_back(help_subcommand());
  return out;
}

// The match is exact, including case. The pointer refers into command and is valid as long as its
// subcommand list is left unchanged.
const CommandSpec* find_subcommand(const CommandSpec& command, std::string_view name) {
  for (const CommandSpec& sub : command.subcommands) {
    if (sub.name == name) return &sub;
  }
  return nullptr;
}

}  // namespace corbel::cli::arg_parser
