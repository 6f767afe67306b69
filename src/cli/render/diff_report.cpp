#include "cli/render/diff_report.hpp"

#include <vector>

#include "cli/render/diff_text.hpp"
#include "common/text/control_chars.hpp"

namespace corbel::cli::render {

namespace {

// One section: heading, rule of 18 box-drawing characters, then the changes or "No changes found".
template <class Diff, class Format>
void append_section(std::string& out, std::string_view title, const std::vector<Diff>& diffs,
                    Format format) {
  out += "\n";
  out += title;
  out += "\n";
  for (int i = 0; i < 18; ++i) out += "\u2500";
  out += "\n";
  if (diffs.empty()) {
    out += "No changes found\n";
    return;
  }
  for (const auto& diff : diffs) {
    out += format(diff);
    out += "\n";
  }
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\f\v") == std::string_view::npos;
}

}  // namespace

std::string diff_report(const core::translate::GlobalDiffs& diffs) {
  std::string out;
  append_section(out, "USERS", diffs.users, format_user_diff);
  append_section(out, "GROUPS", diffs.groups, format_group_diff);
  append_section(out, "POLICIES", diffs.policies, format_policy_diff);
  append_section(out, "DEFAULT POLICIES", diffs.default_policies, format_default_policy_diff);
  return out;
}

std::string indent_plan_text(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool has_break = end != std::string_view::npos;
    std::string_view line = text.substr(start, has_break ? end - start : std::string_view::npos);
    if (!blank(line)) out += "  ";
    // Each line's text holds names from files and platforms: its control characters are escaped
    // (the line breaks that lay the change out are kept).
    out += text::escape_control(line);
    if (has_break) out += "\n";
    start = has_break ? end + 1 : text.size();
  }
  return out;
}

std::string diff_without_fetch_text() {
  return "Generating diff based off existing data. Run `corbel diff -f` to fetch before "
         "generating the diff.\n";
}

}  // namespace corbel::cli::render
