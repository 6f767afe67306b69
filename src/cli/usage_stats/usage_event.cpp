/*
 * Finds an event's name by visiting the variant and reading the held kind's static kName.
 */
#include "cli/usage_stats/usage_event.hpp"

namespace corbel::cli::usage_stats {

std::string_view event_name(const UsageEvent& event) {
  return std::visit([](const auto& kind) { return std::decay_t<decltype(kind)>::kName; }, event);
}

}  // namespace corbel::cli::usage_stats
