#pragma once
// The parser's view of a command definition: the definition as written, completed with its
// built-in parts (the inherited global arguments, the help flag, the `help` subcommand).

#include <string_view>
#include <vector>

#include "cli/arg_parser/arg_parser.hpp"

namespace corbel::cli::arg_parser {

inline bool is_positional(const ArgSpec& arg) { return arg.kind == ArgKind::Positional; }

// Whether the full help (--help) of `command` says more than the short one: some visible
// argument has a long help text or possible values with their own help.
bool long_help_exists(const CommandSpec& command);

// Adds the inherited global arguments, the help flag and the help subcommand.
CommandSpec prepare(const CommandSpec& spec, const std::vector<ArgSpec>& inherited);

// The subcommand of `command` called `name`, or null.
const CommandSpec* find_subcommand(const CommandSpec& command, std::string_view name);

}  // namespace corbel::cli::arg_parser
