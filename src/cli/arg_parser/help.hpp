#pragma once
// The texts the parser shows: help pages, usage lines and the layout of its errors. Each takes a
// definition completed by `prepare` (cli/arg_parser/definitions.hpp).

#include <string>
#include <string_view>
#include <vector>

#include "cli/arg_parser/arg_parser.hpp"

namespace corbel::cli::arg_parser {

// The argument as it is named in messages: "--depth <DEPTH>", "--fetch", "<NODE_TYPE>".
std::string display_arg(const ArgSpec& arg, bool as_required = false);

// The names of the argument's possible values, separated by ", ".
std::string possible_value_names(const ArgSpec& arg);

// The usage line shown in help and in most errors.
std::string help_usage(const CommandSpec& command, const std::string& bin);

// The usage line of a missing-argument error: the required arguments and those given (`used`,
// argument ids in order).
std::string required_usage(const CommandSpec& command, const std::string& bin,
                           const std::vector<std::string>& used);

// The short help of `command`, or its full help when `full_requested` and there is more to say.
std::string help_text(const CommandSpec& command, const std::string& bin, bool full_requested);

// An error in the parser's layout: the text, the usage line and the hint to try '--help'.
std::string error_text(std::string_view text, const std::string& usage);

}  // namespace corbel::cli::arg_parser
