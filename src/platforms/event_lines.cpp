/*
 * Turns a platform's event into its line through a table built once, on the first call, from
 * kLayers. An entry there ties a platform's event variant to its line_of overload and to the path
 * of the header declaring the events. Those paths are compared with the headers the build found,
 * during compilation.
 */
#include "platforms/event_lines.hpp"

#include <string_view>
#include <tuple>

#include "platforms/event_lines/platform_lines.hpp"

namespace corbel::platforms {

namespace {

// One entry per platform.
constexpr std::tuple kLayers{
    EventLayer<snowflake::events::Event>{"snowflake/events.hpp", line_of},
    EventLayer<tableau::events::Event>{"tableau/model/events.hpp", line_of},
    EventLayer<dbt::events::Event>{"dbt/events.hpp", line_of},
};

// Every `events.hpp` of the platforms' directories, as the build finds them.
constexpr std::string_view kEventHeaders[] = {
#include "platform_event_headers.inc"
};

static_assert(layers_name_exactly(kLayers, kEventHeaders),
              "every events.hpp of a platform needs its entry in kLayers (and every entry an "
              "events.hpp): a platform's events without an entry would have no line");

}  // namespace

std::optional<EventLine> event_line(const diagnostics::Event& event) {
  static const EventLineTable table(kLayers);
  return table.find(event);
}

}  // namespace corbel::platforms
