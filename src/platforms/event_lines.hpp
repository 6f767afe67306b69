#pragma once
// The lines of what the platforms say, for the command line to show: each platform's events
// worded in `event_lines/`, found through one table.
//
//   if (auto line = platforms::event_line(event)) show(*line);

#include <optional>

#include "common/diagnostics.hpp"
#include "common/event_lines.hpp"

namespace corbel::platforms {

// The line of `event`; none for an event that no platform declares. Every platform has its
// entry: the table does not compile unless each events.hpp of the platforms has one.
std::optional<EventLine> event_line(const diagnostics::Event& event);

}  // namespace corbel::platforms
