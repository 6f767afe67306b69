/*
 * Renders help pages, usage lines and error messages as plain strings, without printing them.
 * help_text puts a page together from the description, the usage line and up to three sections,
 * and picks the short or full layout once for the whole page. Columns are padded by character
 * count, not by bytes. The functions in arg_parser need a prepared definition, while render_usage
 * and usage_error take one as written and prepare it themselves.
 */
#include "cli/arg_parser/help.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <ranges>
#include <utility>

#include "cli/arg_parser/definitions.hpp"

namespace corbel::cli {

namespace arg_parser {

namespace {

constexpr std::string_view kTab = "  ";
// Indent of help texts printed below their argument in the full help.
constexpr std::size_t kNextLineIndent = 10;

// Counts the bytes that aren't UTF-8 continuation bytes (10xxxxxx), which gives the number of code
// points. "é" takes two bytes and counts as 1.
std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++width;
  }
  return width;
}

std::string spaces(std::size_t count) { return std::string(count, ' '); }

void trim_end(std::string& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
}

}  // namespace

// Angle brackets mark a required positional and square ones an optional one. as_required forces
// the angle form, for messages where the argument was given or is missing.
std::string display_arg(const ArgSpec& arg, bool as_required) {
  if (is_positional(arg)) {
    const bool required = as_required || arg.required;
    std::string out = required ? "<" + arg.value_name + ">" : "[" + arg.value_name + "]";
    if (arg.repeatable) out += "...";
    return out;
  }
  // The long name is preferred; the short one serves only when there is no long name.
  std::string out =
      arg.long_name.empty() ? std::string("-") + arg.short_name : "--" + arg.long_name;
  if (arg.kind == ArgKind::Option) out += " <" + arg.value_name + ">";
  return out;
}

namespace {

// The left column of an argument in help output.
std::string help_column(const ArgSpec& arg) {
  if (is_positional(arg)) return display_arg(arg);
  std::string out;
  if (arg.short_name != '\0') {
    out += '-';
    out += arg.short_name;
    if (!arg.long_name.empty()) out += ", --" + arg.long_name;
  } else {
    // Four spaces take the place of "-x, ", so long names line up whether or not there is a short
    // one.
    out += "    --" + arg.long_name;
  }
  if (arg.kind == ArgKind::Option) out += " <" + arg.value_name + ">";
  return out;
}

bool has_value_help(const ArgSpec& arg) {
  return std::any_of(arg.possible_values.begin(), arg.possible_values.end(),
                     [](const PossibleValue& value) { return !value.help.empty(); });
}

}  // namespace

std::string possible_value_names(const ArgSpec& arg) {
  return fmt::to_string(
      fmt::join(arg.possible_values | std::views::transform(&PossibleValue::name), ", "));
}

namespace {

// Indents every line after the first; blank lines stay empty.
std::string indent_lines(std::string_view text, std::size_t width) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // Indentation is added only when another character follows that isn't a newline, so neither
    // blank lines nor a final newline leave trailing spaces. The caller indents the first line.
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] != '\n') out += spaces(width);
  }
  return out;
}

// The short layout puts the help beside the argument and the full layout puts it below, with a
// blank line between entries.
std::string render_args(const std::vector<const ArgSpec*>& args, bool full) {
  // The widest left column sets where the short help texts start. "-l, --log-level <LOG_LEVEL>" is
  // 27 wide and "-h, --help" is 10, so the latter is padded with 27 - 10 + 2 = 19 spaces.
  std::size_t longest = 0;
  for (const ArgSpec* arg : args) longest = std::max(longest, display_width(help_column(*arg)));
  std::vector<std::string> entries;
  for (const ArgSpec* arg : args) {
    // Values with their own help get a list in the full layout, which then replaces the one-line
    // "[possible values: ...]" note.
    const bool values_listed = full && has_value_help(*arg);
    std::vector<std::string> extras;
    if (arg->default_value) extras.push_back("[default: " + *arg->default_value + "]");
    if (!arg->possible_values.empty() && !values_listed) {
      extras.push_back("[possible values: " + possible_value_names(*arg) + "]");
    }
    // The full layout falls back to the short help when no long text is set.
    std::string help = full ? arg->long_help.value_or(arg->help) : arg->help;
    std::string entry = std::string(kTab) + help_column(*arg);
    if (full) {
      std::string body = help;
      if (!extras.empty()) {
        body += (body.empty() ? "" : "\n\n") + fmt::to_string(fmt::join(extras, "\n"));
      }
      if (values_listed) {
        // Aligns the value descriptions: with "group" and "user" the width is 5, so "user" gets
        // one extra space after its colon.
        std::size_t name_width = 0;
        for (const PossibleValue& value : arg->possible_values) {
          name_width = std::max(name_width, display_width(value.name));
        }
        body += body.empty() ? "Possible values:" : "\n\nPossible values:";
        for (const PossibleValue& value : arg->possible_values) {
          body += "\n- " + value.name;
          if (!value.help.empty()) {
            body += ": " + spaces(name_width - display_width(value.name)) + value.help;
          }
        }
      }
      entry += "\n" + spaces(kNextLineIndent) + indent_lines(body, kNextLineIndent);
    } else {
      if (!extras.empty()) {
        help += (help.empty() ? "" : " ") + fmt::to_string(fmt::join(extras, " "));
      }
      entry += spaces(longest - display_width(help_column(*arg)) + kTab.size()) + help;
    }
    // An argument without help would otherwise end in padding, or in an empty indented line.
    trim_end(entry);
    entries.push_back(std::move(entry));
  }
  return fmt::to_string(fmt::join(entries, full ? "\n\n" : "\n"));
}

std::string render_commands(const CommandSpec& command) {
  std::size_t longest = 0;
  for (const CommandSpec& sub : command.subcommands) {
    longest = std::max(longest, display_width(sub.name));
  }
  std::vector<std::string> lines;
  for (const CommandSpec& sub : command.subcommands) {
    // As in the short argument layout, the descriptions start two spaces after the longest name.
    std::string line = std::string(kTab) + sub.name +
                       spaces(longest - display_width(sub.name) + kTab.size()) + sub.about;
    trim_end(line);
    lines.push_back(std::move(line));
  }
  return fmt::to_string(fmt::join(lines, "\n"));
}

// The help flag doesn't count, so a command with no other option shows no [OPTIONS]. Required
// options don't count either, because help_usage spells them out.
bool needs_options_tag(const CommandSpec& command) {
  return std::any_of(command.args.begin(), command.args.end(), [](const ArgSpec& arg) {
    return !is_positional(arg) && arg.kind != ArgKind::Help && !arg.hidden && !arg.required;
  });
}

}  // namespace

// The order is fixed: the options tag, required options, positionals, then the subcommand. A
// command with just an optional --log-level and required subcommands gives "corbel_cli [OPTIONS]
// <COMMAND>".
std::string help_usage(const CommandSpec& command, const std::string& bin) {
  std::string out = bin;
  if (needs_options_tag(command)) out += " [OPTIONS]";
  for (const ArgSpec& arg : command.args) {
    if (!is_positional(arg) && arg.required && !arg.hidden) out += " " + display_arg(arg);
  }
  for (const ArgSpec& arg : command.args) {
    if (is_positional(arg) && !arg.hidden) out += " " + display_arg(arg);
  }
  if (!command.subcommands.empty()) {
    out += command.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  }
  return out;
}

// Unlike help_usage, this names the options that were given instead of writing [OPTIONS], and
// leaves out optional positionals that aren't in used.
std::string required_usage(const CommandSpec& command, const std::string& bin,
                           const std::vector<std::string>& used) {
  const auto is_used = [&](const ArgSpec& arg) {
    return std::find(used.begin(), used.end(), arg.id) != used.end();
  };
  std::string out = bin;
  std::vector<std::string> options;
  const auto add_option = [&](const ArgSpec& arg) {
    const std::string text = display_arg(arg);
    // A required option can also be listed in used; comparing the rendered text keeps it from
    // appearing twice.
    if (std::find(options.begin(), options.end(), text) == options.end()) options.push_back(text);
  };
  for (const ArgSpec& arg : command.args) {
    if (!is_positional(arg) && arg.required) add_option(arg);
  }
  // The outer loop runs over used, so given options keep the order in which they were typed.
  for (const std::string& id : used) {
    for (const ArgSpec& arg : command.args) {
      if (arg.id == id && !is_positional(arg)) add_option(arg);
    }
  }
  for (const std::string& option : options) out += " " + option;
  for (const ArgSpec& arg : command.args) {
    if (is_positional(arg) && (arg.required || is_used(arg))) {
      // Shown in angle brackets even when optional, since it is part of this particular call.
      out += " " + display_arg(arg, true);
    }
  }
  if (!command.subcommands.empty() && command.subcommand_required) out += " <COMMAND>";
  return out;
}

std::string help_text(const CommandSpec& command, const std::string& bin, bool full_requested) {
  // When there is nothing more to say, --help gives the same page as -h, in the compact layout.
  const bool full = full_requested && long_help_exists(command);
  std::string out;
  if (!command.about.empty()) out += command.about + "\n\n";
  out += "Usage: " + help_usage(command, bin) + "\n\n";
  std::vector<const ArgSpec*> positionals;
  std::vector<const ArgSpec*> options;
  for (const ArgSpec& arg : command.args) {
    if (arg.hidden) continue;
    (is_positional(arg) ? positionals : options).push_back(&arg);
  }
  // Empty sections are left out before joining, so no heading stands without entries.
  std::vector<std::string> sections;
  if (!command.subcommands.empty()) sections.push_back("Commands:\n" + render_commands(command));
  if (!positionals.empty()) sections.push_back("Arguments:\n" + render_args(positionals, full));
  if (!options.empty()) sections.push_back("Options:\n" + render_args(options, full));
  out += fmt::to_string(fmt::join(sections, "\n\n"));
  // Without any section the text would end in the blank line after the usage; trimming and adding
  // one newline gives each page the same ending.
  trim_end(out);
  return out + "\n";
}

std::string error_text(std::string_view text, const std::string& usage) {
  return "error: " + std::string(text) + "\n\nUsage: " + usage +
         "\n\nFor more information, try '--help'.\n";
}

}  // namespace arg_parser

// The usage line is that of the given command alone, with no global arguments inherited from a
// parent.
std::string render_usage(const CommandSpec& command, const std::string& program) {
  return arg_parser::help_usage(arg_parser::prepare(command, {}), program);
}

// Status 2 with the text on the error side, the same shape as Parser::fail, so callers can treat
// conversion and parse errors alike.
ParserExit usage_error(const CommandSpec& command, const std::string& program,
                       const std::string& text) {
  return ParserExit{2, "", arg_parser::error_text(text, render_usage(command, program))};
}

}  // namespace corbel::cli
