#pragma once
// The wording of what a run says: one line per event of every layer, and the table that finds the
// line of an event whatever layer emitted it.
//
//   if (auto line = render::event_line(event)) show(*line);

#include <optional>
#include <string>
#include <string_view>

#include "common/diagnostics.hpp"
#include "common/http/events.hpp"
#include "common/logging.hpp"
#include "core/config/events.hpp"
#include "core/graph/events.hpp"
#include "core/project/events.hpp"
#include "core/translate/events.hpp"
#include "dbt/events.hpp"
#include "engine/events.hpp"
#include "explore/server/events.hpp"
#include "snowflake/events.hpp"
#include "tableau/model/events.hpp"

namespace corbel::cli::render {

// How an event is shown: a log event of `level` under `target` (so that `CORBEL_LOG` filters it
// as it filters the log), or, without a level, a plain line on standard error.
struct EventLine {
  std::optional<logging::Level> level;
  std::string_view target;
  std::string text;
  bool operator==(const EventLine&) const = default;
};

// The line of `event`; none for an event of a type that no layer declares. Every layer has its
// entry: the table does not compile unless each events.hpp of the source tree has one.
std::optional<EventLine> event_line(const diagnostics::Event& event);

// The lines of each layer's events, one file per layer under render/events/.
EventLine line_of(const http::events::Event& event);
EventLine line_of(const core::translate::events::Event& event);
EventLine line_of(const core::config::events::Event& event);
EventLine line_of(const core::graph::events::Event& event);
EventLine line_of(const core::project::events::Event& event);
EventLine line_of(const engine::events::Event& event);
EventLine line_of(const tableau::events::Event& event);
EventLine line_of(const snowflake::events::Event& event);
EventLine line_of(const dbt::events::Event& event);
EventLine line_of(const explore::events::Event& event);

}  // namespace corbel::cli::render
