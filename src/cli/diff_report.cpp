#include "cli/diff_report.hpp"

#include <iostream>
#include <vector>

#include "cli/project_loading.hpp"
#include "cli/render/diff_text.hpp"
#include "common/error.hpp"
#include "core/config/diff/global_diffs.hpp"
#include "core/config/users/connector_split.hpp"

namespace corbel::cli {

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

void print_diff(const CommandContext& context) {
  auto project = load_project_or_hint(context.project_dir, context.reporter);
  const auto diffs = core::config::diff::move_graph_users_then_diff(project);
  std::cout << diff_report(diffs);
  std::cout.flush();
}

std::map<std::string, core::connectors::LocalConnectorDiffs> prepare_local_diffs(
    core::project::Corbel& project) {
  const auto diffs = core::config::diff::move_graph_users_then_diff(project);
  const auto& graph = project.try_access_graph();
  std::map<std::string, core::connectors::LocalConnectorDiffs> local;
  for (const auto& [connector, share] : core::config::users::split_diffs_by_connector(diffs)) {
    local.emplace(connector, graph.translator().translate_diffs_to_local(share, connector));
  }
  return local;
}

const core::connectors::Connector& connector_of(const core::project::Corbel& project,
                                                const std::string& name) {
  auto it = project.connectors.find(name);
  if (it == project.connectors.end()) {
    throw Error("the changes concern the connector " + name + ", which this project does not have");
  }
  return *it->second;
}

std::string indent_plan_text(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool has_break = end != std::string_view::npos;
    std::string_view line = text.substr(start, has_break ? end - start : std::string_view::npos);
    if (!blank(line)) out += "  ";
    out += line;
    if (has_break) out += "\n";
    start = has_break ? end + 1 : text.size();
  }
  return out;
}

}  // namespace corbel::cli
