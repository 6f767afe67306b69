#include "cli/render/event_lines.hpp"

#include <string_view>
#include <tuple>

#include "platforms/event_lines.hpp"

namespace corbel::cli::render {

namespace {

// One entry per layer that is not a platform.
constexpr std::tuple kLayers{
    EventLayer<http::events::Event>{"common/http/events.hpp", line_of},
    EventLayer<core::translate::events::Event>{"core/translate/events.hpp", line_of},
    EventLayer<core::config::events::Event>{"core/config/events.hpp", line_of},
    EventLayer<core::graph::events::Event>{"core/graph/events.hpp", line_of},
    EventLayer<core::project::events::Event>{"core/project/events.hpp", line_of},
    EventLayer<engine::events::Event>{"engine/events.hpp", line_of},
    EventLayer<explore::events::Event>{"explore/server/events.hpp", line_of},
};

// Every `events.hpp` under src/ outside the platforms, as the build finds them.
constexpr std::string_view kEventHeaders[] = {
#include "event_headers.inc"
};

static_assert(layers_name_exactly(kLayers, kEventHeaders),
              "every events.hpp under src/ needs its entry in kLayers (and every entry an "
              "events.hpp): a layer's events without an entry would have no line");

}  // namespace

std::optional<EventLine> event_line(const diagnostics::Event& event) {
  static const EventLineTable table(kLayers);
  if (auto line = table.find(event)) return line;
  return platforms::event_line(event);
}

}  // namespace corbel::cli::render
