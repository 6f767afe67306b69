/*
 * Collects the notices of the connectors that have a result; the set only filters repeats, so the
 * output keeps first-seen order.
 */
#include "cli/render/apply_notices.hpp"

#include <set>

namespace corbel::cli::render {

std::string apply_notices_text(const engine::ApplyOutcome& outcome) {
  std::string out;
  std::set<std::string> printed;
  for (const auto& connector : outcome.connectors) {
    if (!connector.result) continue;
    for (const auto& notice : connector.result->notices) {
      if (printed.insert(notice).second) out += notice + "\n";
    }
  }
  return out;
}

}  // namespace corbel::cli::render
