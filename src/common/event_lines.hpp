#pragma once
// How what a layer says is shown, and the table that finds the line of an event by the layer that
// declares it. The layers that word events (the command line for its own, the platforms for
// theirs) each hold a table of their layers' entries; a check at build time ties the entries to
// the events headers of the source tree, so that no layer's events go without a line.
//
//   constexpr std::tuple kLayers{EventLayer<engine::events::Event>{"engine/events.hpp", line_of}};
//   static_assert(layers_name_exactly(kLayers, kHeaders));
//   static const EventLineTable table(kLayers);
//   if (auto line = table.find(event)) show(*line);

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <typeindex>
#include <unordered_map>

#include "common/diagnostics.hpp"
#include "common/logging.hpp"

namespace corbel {

// How an event is shown: a log event of `level` under `target` (so that `CORBEL_LOG` filters it
// as it filters the log), or, without a level, a plain line on standard error.
struct EventLine {
  std::optional<logging::Level> level;
  std::string_view target;
  std::string text;
  bool operator==(const EventLine&) const = default;
};

// A layer's entry: the variant `LayerEvent` of its events, the header that declares it and the
// wording of each of its records.
template <class LayerEvent>
struct EventLayer {
  std::string_view header;
  EventLine (*line)(const LayerEvent& event);
};

// Whether `layers` name exactly the headers `headers` (in any order), each once.
template <class... LayerEvent, std::size_t N>
constexpr bool layers_name_exactly(const std::tuple<EventLayer<LayerEvent>...>& layers,
                                   const std::string_view (&headers)[N]) {
  constexpr std::size_t count = sizeof...(LayerEvent);
  if (count != N) return false;
  std::array<std::string_view, count> named = std::apply(
      [](const auto&... layer) { return std::array<std::string_view, count>{layer.header...}; },
      layers);
  std::array<std::string_view, count> found{};
  std::copy(std::begin(headers), std::end(headers), found.begin());
  std::sort(named.begin(), named.end());
  std::sort(found.begin(), found.end());
  return named == found;
}

// The lines of the events of some layers, found by the type of the event's records.
class EventLineTable {
 public:
  template <class... LayerEvent>
  explicit EventLineTable(const std::tuple<EventLayer<LayerEvent>...>& layers) {
    std::apply([&](const auto&... layer) { (add(layer), ...); }, layers);
  }

  // The line of `event`; none for an event of a layer the table has no entry for.
  std::optional<EventLine> find(const diagnostics::Event& event) const {
    const auto found = lines_.find(std::type_index(event.type()));
    if (found == lines_.end()) return std::nullopt;
    return found->second(event);
  }

 private:
  template <class LayerEvent>
  void add(const EventLayer<LayerEvent>& layer) {
    lines_.emplace(std::type_index(typeid(LayerEvent)),
                   [line = layer.line](const diagnostics::Event& event) {
                     return line(*event.get<LayerEvent>());
                   });
  }

  std::unordered_map<std::type_index, std::function<EventLine(const diagnostics::Event&)>> lines_;
};

}  // namespace corbel
