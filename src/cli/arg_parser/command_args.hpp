#pragma once
// The pieces a command builds its definition from, and the readers of its parse result.
//
//   CommandSpec Diff::definition() {
//     return command_spec(Diff::kName, "Diff the configuration ...",
//                         {flag_arg("fetch", 'f', "fetch", "Fetch the current ...")});
//   }
//   Diff Diff::from_matches(const ArgMatches& m) { return {.fetch = required_flag(m, "fetch")}; }

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arg_parser/arg_parser.hpp"
#include "cli/commands/node_type.hpp"

namespace corbel::cli {

// A parse result that does not fit the command's record; `text` is shown as a usage error.
struct ArgConversionError {
  std::string text;
};

// ---- definitions ----

ArgSpec flag_arg(std::string id, char short_name, std::string long_name, std::string help);
ArgSpec option_arg(std::string id, char short_name, std::string long_name, std::string value_name,
                   std::string help);
ArgSpec positional_arg(std::string id, std::string value_name, std::string help, bool required);
// The <NODE_TYPE> positional of `rename` and `remove`: "group" or "user".
ArgSpec node_type_arg();
CommandSpec command_spec(std::string_view name, std::string about, std::vector<ArgSpec> args = {});

// ---- reading a parse result ----
// Each throws ArgConversionError when the value is missing or does not convert.

std::optional<std::string> optional_value(const ArgMatches& matches, const std::string& id);
std::string required_value(const ArgMatches& matches, const std::string& id);
bool required_flag(const ArgMatches& matches, const std::string& id);
RemoveOrModifyNodeType node_type_of(const ArgMatches& matches);

// A count such as a depth: decimal digits with an optional leading "+", within 64 bits. On
// failure `reason` (when given) receives the text shown to the user.
std::optional<std::uint64_t> parse_depth(std::string_view value, std::string* reason);

}  // namespace corbel::cli
