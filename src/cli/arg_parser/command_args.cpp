/*
 * Builds argument and command definitions in one call each, and reads typed values back out of a
 * parse result. The two halves are tied by the argument id: a reader finds a value only under the
 * id that its definition was given. Readers of mandatory values throw ArgConversionError, which
 * CorbelArgs::from_arg_matches catches and returns as text.
 */
#include "cli/arg_parser/command_args.hpp"

#include <limits>
#include <utility>

namespace corbel::cli {

// A short_name of '\0' or an empty long_name means that the flag has no such form; the parser's
// lookups skip both.
ArgSpec flag_arg(std::string id, char short_name, std::string long_name, std::string help) {
  ArgSpec arg;
  arg.id = std::move(id);
  arg.kind = ArgKind::Flag;
  arg.short_name = short_name;
  arg.long_name = std::move(long_name);
  arg.help = std::move(help);
  return arg;
}

ArgSpec option_arg(std::string id, char short_name, std::string long_name, std::string value_name,
                   std::string help) {
  ArgSpec arg;
  arg.id = std::move(id);
  arg.kind = ArgKind::Option;
  arg.short_name = short_name;
  arg.long_name = std::move(long_name);
  arg.value_name = std::move(value_name);
  arg.help = std::move(help);
  return arg;
}

// Positionals are filled in the order in which they stand in the command's args, not by id.
ArgSpec positional_arg(std::string id, std::string value_name, std::string help, bool required) {
  ArgSpec arg;
  arg.id = std::move(id);
  arg.kind = ArgKind::Positional;
  arg.value_name = std::move(value_name);
  arg.help = std::move(help);
  arg.required = required;
  return arg;
}

ArgSpec node_type_arg() {
  ArgSpec arg =
      positional_arg("node_type", "NODE_TYPE", "the type of node that is being modified", true);
  // The names must match those tested in node_type_of. Their help texts also make --help differ
  // from -h for a command that uses this argument.
  arg.possible_values = {{"group", "Modify a group"}, {"user", "Modify a user"}};
  return arg;
}

CommandSpec command_spec(std::string_view name, std::string about, std::vector<ArgSpec> args) {
  CommandSpec command;
  command.name = std::string(name);
  command.about = std::move(about);
  command.args = std::move(args);
  return command;
}

std::optional<std::string> optional_value(const ArgMatches& matches, const std::string& id) {
  const MatchedArg* arg = matches.find(id);
  if (arg == nullptr || arg->values.empty()) return std::nullopt;
  // Just the first value is returned, even when a repeatable or delimited argument collected
  // several.
  return arg->values.front();
}

std::string required_value(const ArgMatches& matches, const std::string& id) {
  std::optional<std::string> value = optional_value(matches, id);
  if (!value) throw ArgConversionError{"The following required argument was not provided: " + id};
  return *value;
}

// The parser stores "true" for a given flag and "false" for an absent one, so the throw is reached
// only when the id has no value at all.
bool required_flag(const ArgMatches& matches, const std::string& id) {
  return required_value(matches, id) == "true";
}

RemoveOrModifyNodeType node_type_of(const ArgMatches& matches) {
  const std::string value = required_value(matches, "node_type");
  if (value == "group") return RemoveOrModifyNodeType::Group;
  if (value == "user") return RemoveOrModifyNodeType::User;
  // Reached when the argument was defined without the possible values of node_type_arg.
  throw ArgConversionError{"invalid value '" + value + "' for 'node_type'"};
}

// The reasons are checked in the order the digits are read, so an overflow is reported before a
// later bad character.
std::optional<std::uint64_t> parse_depth(std::string_view value, std::string* reason) {
  const auto fail = [&](std::string_view text) -> std::optional<std::uint64_t> {
    if (reason != nullptr) *reason = std::string(text);
    return std::nullopt;
  };
  if (value.empty()) return fail("cannot parse integer from empty string");
  std::string_view digits = value;
  // One plus is dropped; in "++5" the second one is rejected as a digit.
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty()) return fail("invalid digit found in string");
  }
  std::uint64_t result = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so result never wraps. With result 1844674407370955161 the limit
    // for digit 5 is that same number, giving exactly the 64-bit maximum; for digit 6 the limit is
    // one lower and the value is refused.
    if (result > (kMax - digit) / 10) return fail("number too large to fit in target type");
    result = result * 10 + digit;
  }
  return result;
}

}  // namespace corbel::cli
