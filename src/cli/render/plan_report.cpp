#include "cli/render/plan_report.hpp"

#include "cli/render/diff_report.hpp"
#include "common/text/control_chars.hpp"

namespace corbel::cli::render {

std::string plan_report(const engine::PlanOutcome& plan) {
  if (plan.plans.empty()) return "No changes found\n";
  std::string out;
  for (const auto& [connector, changes] : plan.plans) {
    out += text::escape_control(connector) + ":\n";
    if (changes.empty()) {
      out += "  No changes planned\n\n";
      continue;
    }
    for (const auto& change : changes) out += indent_plan_text(change) + "\n\n";
    out += "\n\n";
  }
  return out;
}

std::string plan_without_fetch_text() {
  return "Generating plan based off existing data. Run `corbel plan -f` to fetch before "
         "generating the plan.\n";
}

}  // namespace corbel::cli::render
