#pragma once
// The lines of each platform's events, one file per platform beside this header.

#include "common/event_lines.hpp"
#include "dbt/events.hpp"
#include "snowflake/events.hpp"
#include "tableau/model/events.hpp"

namespace corbel::platforms {

EventLine line_of(const snowflake::events::Event& event);
EventLine line_of(const tableau::events::Event& event);
EventLine line_of(const dbt::events::Event& event);

}  // namespace corbel::platforms
