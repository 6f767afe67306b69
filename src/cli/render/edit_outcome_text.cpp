#include "cli/render/edit_outcome_text.hpp"

#include <fmt/format.h>

namespace corbel::cli::render {

std::string edit_outcome_text(const engine::EditOutcome& outcome) {
  std::string out;
  for (const auto& change : outcome.changes) {
    out += fmt::format("  {} {}\n", change.content ? "changed" : "deleted", change.path.string());
  }
  return out;
}

}  // namespace corbel::cli::render
