#pragma once
// The wording of what a run says: one line per event of every layer below the platforms and above
// them, and the table that finds the line of an event whatever layer emitted it (the platforms'
// events through the platforms' own table).
//
//   if (auto line = render::event_line(event)) show(*line);

#include <optional>

#include "common/diagnostics.hpp"
#include "common/event_lines.hpp"
#include "common/http/events.hpp"
#include "core/config/events.hpp"
#include "core/graph/events.hpp"
#include "core/project/events.hpp"
#include "core/translate/events.hpp"
#include "engine/events.hpp"
#include "explore/server/events.hpp"

namespace corbel::cli::render {

using corbel::EventLine;

// The line of `event`; none for an event of a type that no layer declares. Every layer has its
// entry: the tables do not compile unless each events.hpp of the source tree has one.
std::optional<EventLine> event_line(const diagnostics::Event& event);

// The lines of each layer's events, one file per layer under render/events/.
EventLine line_of(const http::events::Event& event);
EventLine line_of(const core::translate::events::Event& event);
EventLine line_of(const core::config::events::Event& event);
EventLine line_of(const core::graph::events::Event& event);
EventLine line_of(const core::project::events::Event& event);
EventLine line_of(const engine::events::Event& event);
EventLine line_of(const explore::events::Event& event);

}  // namespace corbel::cli::render
