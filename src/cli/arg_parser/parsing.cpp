// Parsing a command line against a command definition.

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <ranges>
#include <utility>

#include "cli/arg_parser/arg_parser.hpp"
#include "cli/arg_parser/definitions.hpp"
#include "cli/arg_parser/help.hpp"
#include "common/text/utf8.hpp"

namespace corbel::cli {

// The parser lives in the helpers' own namespace, so that it names them without a using-directive
// (in a unity batch such a directive would reach the files after this one).
namespace arg_parser {
namespace {

constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 was detected in one or more arguments";

// Reads the arguments from left to right in one pass, with one call of parse_level for each
// command level. All levels share next_, so a subcommand goes on where its parent stopped. A
// returned ParserExit ends the whole parse, for help as well as for errors; nullopt means go on.
// The first problem met is the one reported.
class Parser {
 public:
  Parser(const CommandSpec& root, const std::vector<std::string>& args)
      : root_(root), args_(args) {}

  std::optional<ParserExit> parse(const std::string& program, ArgMatches& matches) {
    return parse_level(root_, program, matches);
  }

 private:
  // The state of one command level. It holds references and a pointer to its parent's Level, all
  // of which live in the callers' frames, so it must not outlive its parse_level call.
  struct Level {
    const CommandSpec& command;
    const std::string& bin;
    ArgMatches& matches;
    std::vector<std::string> used;     // explicitly given arguments, in order of appearance
    const ArgSpec* pending = nullptr;  // an option still waiting for its value
    const Level* parent = nullptr;     // the command level this subcommand was named on
  };

  // The usage line is that of the level where the problem was found, so an error inside a
  // subcommand shows the subcommand's usage.
  static ParserExit fail(const Level& level, std::string_view text) {
    return ParserExit{2, "", error_text(text, help_usage(level.command, level.bin))};
  }

  static const ArgSpec* find_long(const CommandSpec& command, std::string_view name) {
    for (const ArgSpec& arg : command.args) {
      // Arguments without a long name are skipped; otherwise "--=x", whose name is empty, would
      // match one of them.
      if (!is_positional(arg) && !arg.long_name.empty() && arg.long_name == name) return &arg;
    }
    return nullptr;
  }

  static const ArgSpec* find_short(const CommandSpec& command, std::string_view name) {
    // Short names are single bytes, so a character of several bytes can't match and is reported as
    // unexpected.
    if (name.size() != 1) return nullptr;
    for (const ArgSpec& arg : command.args) {
      if (!is_positional(arg) && arg.short_name != '\0' && arg.short_name == name[0]) return &arg;
    }
    return nullptr;
  }

  static bool given(const Level& level, const ArgSpec& arg) {
    return std::find(level.used.begin(), level.used.end(), arg.id) != level.used.end();
  }

  // Given on this level or, for a global argument, on any level above it.
  static bool given_on_any_level(const Level& level, const ArgSpec& arg) {
    // Every level below has its own copy of a global argument, so its own used list alone would
    // miss that the option was already given before the subcommand.
    if (given(level, arg)) return true;
    if (!arg.global) return false;
    for (const Level* above = level.parent; above != nullptr; above = above->parent) {
      if (given(*above, arg)) return true;
    }
    return false;
  }

  // Records the id once, however often a repeatable argument appears, and marks the value as typed
  // by the user so that it can be told from a default.
  static void mark_used(Level& level, const ArgSpec& arg) {
    if (!given(level, arg)) level.used.push_back(arg.id);
    level.matches.args[arg.id].source = ValueSource::CommandLine;
  }

  // An option whose value never came.
  static std::optional<ParserExit> resolve_pending(Level& level) {
    if (level.pending == nullptr) return std::nullopt;
    const ArgSpec& arg = *level.pending;
    level.pending = nullptr;
    return fail(level, "a value is required for '" + display_arg(arg) + "' but none was supplied");
  }

  // Splits, checks and stores one value. All pieces are checked before the first is stored, so a
  // refused value leaves the matches unchanged.
  static std::optional<ParserExit> add_value(Level& level, const ArgSpec& arg,
                                             const std::string& value) {
    if (!arg.any_bytes && !text::is_valid_utf8(value)) return fail(level, kInvalidUtf8);
    std::vector<std::string> pieces;
    if (arg.value_delimiter) {
      std::size_t start = 0;
      while (true) {
        const std::size_t end = value.find(*arg.value_delimiter, start);
        // On the last piece end is npos and the length runs to the end of the string. With ',' as
        // delimiter, "a,,b" gives "a", "" and "b": empty pieces are kept.
        pieces.push_back(value.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
      }
    } else {
      pieces.push_back(value);
    }
    for (const std::string& piece : pieces) {
      if (!arg.possible_values.empty()) {
        const bool known = std::any_of(arg.possible_values.begin(), arg.possible_values.end(),
                                       [&](const PossibleValue& v) { return v.name == piece; });
        if (!known) {
          return fail(level, "invalid value '" + piece + "' for '" + display_arg(arg) +
                                 "'\n  [possible values: " + possible_value_names(arg) + "]");
        }
      }
      if (arg.check) {
        // The check returns a reason for refusal, so an empty optional means that the piece is
        // accepted.
        if (std::optional<std::string> reason = arg.check(piece)) {
          return fail(level,
                      "invalid value '" + piece + "' for '" + display_arg(arg) + "': " + *reason);
        }
      }
    }
    MatchedArg& matched = level.matches.args[arg.id];
    // Appends, so a repeatable argument collects its values in the order in which they were typed.
    matched.values.insert(matched.values.end(), pieces.begin(), pieces.end());
    mark_used(level, arg);
    return std::nullopt;
  }

  // A flag, option or help request met on the command line; `attached` is a value given with
  // "=" or, for a short option, glued to it.
  std::optional<ParserExit> react(Level& level, const ArgSpec& arg,
                                  const std::optional<std::string>& attached, bool long_form) {
    // A new flag or option means that the one before it got no value. This comes first, so "-l -h"
    // reports the missing value and doesn't print help.
    if (auto error = resolve_pending(level)) return error;
    if (arg.kind == ArgKind::Help || arg.kind == ArgKind::Flag) {
      if (attached) {
        // The text goes into the message, so it must be valid UTF-8 before it is quoted.
        if (!text::is_valid_utf8(*attached)) return fail(level, kInvalidUtf8);
        return fail(level, "unexpected value '" + *attached + "' for '" + display_arg(arg) +
                               "' found; no more were expected");
      }
      // Help ends the parse with status 0 before required arguments are checked, so it works on an
      // incomplete command line.
      if (arg.kind == ArgKind::Help) {
        return ParserExit{0, help_text(level.command, level.bin, long_form), ""};
      }
    }
    if (given_on_any_level(level, arg) && !arg.repeatable) {
      return fail(level, "the argument '" + display_arg(arg) + "' cannot be used multiple times");
    }
    if (arg.kind == ArgKind::Flag) {
      level.matches.args[arg.id].values = {"true"};
      mark_used(level, arg);
      return std::nullopt;
    }
    // An empty attached value counts as given: "--log-level=" passes "" to the check and does not
    // wait for the next token.
    if (attached) return add_value(level, arg, *attached);
    // The next token supplies the value; parse_level picks it up or reports that it is missing.
    level.pending = &arg;
    return std::nullopt;
  }

  std::optional<ParserExit> parse_long(Level& level, const std::string& token) {
    const std::string body = token.substr(2);
    // Only the first '=' separates, so "--name=a=b" has the value "a=b". Without one, substr takes
    // the whole body as the name.
    const std::size_t equals = body.find('=');
    const std::string name = body.substr(0, equals);
    std::optional<std::string> attached;
    if (equals != std::string::npos) attached = body.substr(equals + 1);
    if (!text::is_valid_utf8(name)) return fail(level, kInvalidUtf8);
    const ArgSpec* arg = find_long(level.command, name);
    if (arg == nullptr) return fail(level, "unexpected argument '--" + name + "' found");
    return react(level, *arg, attached, true);
  }

  // Walks through a cluster of short names. Flags may follow one another, while the first option
  // takes the rest of the token as its value.
  std::optional<ParserExit> parse_short(Level& level, const std::string& token) {
    std::size_t i = 1;
    while (i < token.size()) {
      // Steps by whole characters, so that an unknown one of several bytes appears intact in the
      // error. A length of 0 is treated as malformed text.
      const std::size_t length = text::utf8_sequence_length(std::string_view(token).substr(i));
      if (length == 0) return fail(level, kInvalidUtf8);
      const std::string name = token.substr(i, length);
      i += length;
      const ArgSpec* arg = find_short(level.command, name);
      if (arg == nullptr) return fail(level, "unexpected argument '-" + name + "' found");
      if (arg->kind != ArgKind::Option) {
        // A flag takes no value: "-f=x" attaches one (an error); "-fo" is two flags.
        std::optional<std::string> attached;
        if (i < token.size() && token[i] == '=') attached = token.substr(i + 1);
        // With a value attached, react returns an error for a flag or help request, so the loop
        // never reads the characters after '=' as names.
        if (auto result = react(level, *arg, attached, false)) return result;
        continue;
      }
      std::optional<std::string> attached;
      // "-linfo" and "-l=info" both give "info"; one leading '=' is dropped. With nothing left, as
      // in "-l", the value is expected in the next token.
      if (i < token.size()) {
        std::string rest = token.substr(i);
        if (rest.front() == '=') rest.erase(0, 1);
        attached = std::move(rest);
      }
      return react(level, *arg, attached, false);
    }
    return std::nullopt;
  }

  // `help` followed by the names of the subcommands whose help is wanted.
  ParserExit help_subcommand(Level& level) {
    const CommandSpec* target = &level.command;
    std::string bin = level.bin;
    // Consumes all remaining tokens, going one level down for each name and extending the program
    // path shown in the usage line. An unknown name is reported with the usage of the level where
    // help was called.
    for (; next_ < args_.size(); ++next_) {
      const std::string& name = args_[next_];
      if (!text::is_valid_utf8(name)) return fail(level, kInvalidUtf8);
      const CommandSpec* sub = find_subcommand(*target, name);
      if (sub == nullptr) return fail(level, "unrecognized subcommand '" + name + "'");
      target = sub;
      bin += " " + name;
    }
    return ParserExit{0, help_text(*target, bin, true), ""};
  }

  // Parses one level until the tokens run out or a subcommand takes over the rest, then validates
  // it. Each token is tested in turn as an awaited value, a subcommand, "--", a flag or option,
  // and last a positional.
  std::optional<ParserExit> parse_level(const CommandSpec& command, const std::string& bin,
                                        ArgMatches& matches, const Level* parent = nullptr) {
    Level level{command, bin, matches, {}, nullptr, parent};
    std::vector<const ArgSpec*> positionals;
    for (const ArgSpec& arg : command.args) {
      if (is_positional(arg)) positionals.push_back(&arg);
    }
    std::size_t next_positional = 0;
    bool only_values = false;  // after "--"

    while (next_ < args_.size()) {
      const std::string& token = args_[next_++];
      // A lone "-" is an ordinary value. "--" does count as flag-like here, which keeps it from
      // being taken as the value of a waiting option.
      const bool flag_like = !only_values && token.size() > 1 && token[0] == '-';
      const CommandSpec* sub = only_values ? nullptr : find_subcommand(command, token);
      // A subcommand name isn't accepted as a separate value: "-l help" reports a missing value,
      // while "-l=help" hands "help" to the check. The same holds for values that begin with a
      // dash.
      if (level.pending != nullptr && !flag_like && sub == nullptr) {
        const ArgSpec& arg = *level.pending;
        level.pending = nullptr;
        if (auto error = add_value(level, arg, token)) return error;
        continue;
      }
      if (sub != nullptr) {
        if (auto error = resolve_pending(level)) return error;
        if (sub->is_help_subcommand) return help_subcommand(level);
        auto sub_matches = std::make_unique<ArgMatches>();
        // The subcommand is parsed and validated before this level is. The joined name is a
        // temporary that lives until the call returns, which is long enough for the reference in
        // Level.
        if (auto exit = parse_level(*sub, bin + " " + sub->name, *sub_matches, &level)) {
          return exit;
        }
        matches.subcommand_name = sub->name;
        matches.subcommand_args = std::move(sub_matches);
        // The subcommand has read all remaining tokens, so there is nothing left for this loop.
        break;
      }
      // After this marker, subcommand names, tokens with a leading dash and a second "--" are
      // plain positionals.
      if (token == "--" && !only_values) {
        if (auto error = resolve_pending(level)) return error;
        only_values = true;
        continue;
      }
      if (flag_like) {
        auto result =
            token.rfind("--", 0) == 0 ? parse_long(level, token) : parse_short(level, token);
        if (result) return result;
        continue;
      }
      if (next_positional < positionals.size()) {
        const ArgSpec& arg = *positionals[next_positional];
        // A repeatable positional is never passed, so it takes every later plain value and any
        // positional defined after it gets none.
        if (!arg.repeatable) ++next_positional;
        if (auto error = add_value(level, arg, token)) return error;
        continue;
      }
      if (!text::is_valid_utf8(token)) return fail(level, kInvalidUtf8);
      // On a command with subcommands a stray word is most likely a mistyped one, so the message
      // says so. After "--" it can't be a subcommand.
      if (!command.subcommands.empty() && !only_values) {
        return fail(level, "unrecognized subcommand '" + token + "'");
      }
      return fail(level, "unexpected argument '" + token + "' found");
    }
    // Catches an option that was the last token and so never met a following one.
    if (auto error = resolve_pending(level)) return error;
    return validate(level);
  }

  // Fills in defaults, then checks for a subcommand and for required arguments.
  static std::optional<ParserExit> validate(Level& level) {
    const CommandSpec& command = level.command;
    for (const ArgSpec& arg : command.args) {
      if (level.matches.contains(arg.id)) continue;
      if (arg.kind == ArgKind::Flag) {
        // Absent flags are stored as "false", so required_flag finds a value either way. The
        // Default source keeps this from overriding a typed value in propagate_globals.
        level.matches.args[arg.id] = MatchedArg{{"false"}, ValueSource::Default};
      } else if (arg.default_value) {
        level.matches.args[arg.id] = MatchedArg{{*arg.default_value}, ValueSource::Default};
      }
    }
    if (!command.subcommands.empty() && level.matches.subcommand_name.empty()) {
      // used holds typed arguments only, so the defaults filled in above don't count. A bare
      // "corbel_cli" prints the short help with status 2, while "corbel_cli -l info" gets the
      // missing-subcommand error below.
      if (command.help_without_arguments && level.used.empty()) {
        return ParserExit{2, "", help_text(command, level.bin, false)};
      }
      if (command.subcommand_required) {
        const auto names = command.subcommands | std::views::transform(&CommandSpec::name);
        return fail(level, "'" + level.bin + "' requires a subcommand but one was not provided\n" +
                               "  [subcommands: " + fmt::to_string(fmt::join(names, ", ")) + "]");
      }
    }
    std::vector<const ArgSpec*> missing;
    for (const ArgSpec& arg : command.args) {  // options first, then positionals
      if (!is_positional(arg) && arg.required && !given(level, arg)) missing.push_back(&arg);
    }
    for (const ArgSpec& arg : command.args) {
      if (is_positional(arg) && arg.required && !given(level, arg)) missing.push_back(&arg);
    }
    if (missing.empty()) return std::nullopt;
    std::string text = "the following required arguments were not provided:";
    std::vector<std::string> usage_args;
    for (const std::string& id : level.used) {
      const auto it = std::find_if(command.args.begin(), command.args.end(),
                                   [&](const ArgSpec& arg) { return arg.id == id; });
      // Required arguments are left out because required_usage adds them itself; only the optional
      // ones typed by the user need passing on.
      if (it != command.args.end() && !it->hidden && !it->required) usage_args.push_back(id);
    }
    for (const ArgSpec* arg : missing) {
      text += "\n  " + display_arg(*arg, true);
      usage_args.push_back(arg->id);
    }
    return ParserExit{2, "", error_text(text, required_usage(command, level.bin, usage_args))};
  }

  const CommandSpec& root_;
  const std::vector<std::string>& args_;
  // Starts at 1 because args_[0] is the program path.
  std::size_t next_ = 1;
};

// The value of a global argument, from the level that gave it (or, when none did, its default),
// is made visible at every level.
void propagate_globals(const CommandSpec& root, ArgMatches& matches) {
  // Matches from the top command down to the innermost subcommand that was named.
  std::vector<ArgMatches*> chain;
  for (ArgMatches* level = &matches; level != nullptr; level = level->subcommand_args.get()) {
    chain.push_back(level);
  }
  for (const ArgSpec& arg : root.args) {
    if (!arg.global) continue;
    const MatchedArg* chosen = nullptr;
    for (ArgMatches* level : chain) {
      const MatchedArg* found = level->find(arg.id);
      // On equal sources the later one wins, which is the deeper level since the chain runs
      // downwards.
      if (found != nullptr && (chosen == nullptr || found->source >= chosen->source)) {
        chosen = found;
      }
    }
    // Without a value or default at any level the argument stays absent, and optional_value
    // returns nullopt for it.
    if (chosen == nullptr) continue;
    // Copied first because chosen points into one of the maps that the loop writes to.
    const MatchedArg value = *chosen;
    for (ArgMatches* level : chain) level->args[arg.id] = value;
  }
}

}  // namespace
}  // namespace arg_parser

const MatchedArg* ArgMatches::find(const std::string& id) const {
  const auto it = args.find(id);
  return it == args.end() ? nullptr : &it->second;
}

// Takes the part after the last slash: "/opt/bin/corbel" gives "corbel". An empty list, an empty
// path or one ending in a slash gives the name in the definition.
std::string program_name(const std::vector<std::string>& args, const CommandSpec& command) {
  if (args.empty()) return command.name;
  const std::string& path = args.front();
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? command.name : name;
}

// Exactly one of exit and matches is set in the result. The definition is prepared here, so
// callers pass it as written.
ParseResult parse_command_line(const CommandSpec& command, const std::vector<std::string>& args) {
  const CommandSpec prepared = arg_parser::prepare(command, {});
  const std::string program = program_name(args, command);
  ParseResult result;
  ArgMatches matches;
  // The parser keeps references to both arguments, so prepared must stay alive until parse
  // returns.
  arg_parser::Parser parser(prepared, args);
  if (auto exit = parser.parse(program, matches)) {
    result.exit = std::move(*exit);
    return result;
  }
  // Runs after all levels have been validated, when typed values and defaults are both in place to
  // be compared.
  arg_parser::propagate_globals(prepared, matches);
  result.matches = std::move(matches);
  return result;
}

}  // namespace corbel::cli
