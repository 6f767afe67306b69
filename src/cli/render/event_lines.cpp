#include "cli/render/event_lines.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

namespace corbel::cli::render {

namespace {

using LineOf = std::function<EventLine(const diagnostics::Event&)>;

// A layer's entry: the variant `Records` of its events and the header that declares it.
template <class LayerRecords>
struct Layer {
  using Records = LayerRecords;
  std::string_view header;
};

// One entry per layer.
constexpr std::tuple kLayers{
    Layer<http::events::Event>{"common/http/events.hpp"},
    Layer<core::translate::events::Event>{"core/translate/events.hpp"},
    Layer<core::config::events::Event>{"core/config/events.hpp"},
    Layer<core::graph::events::Event>{"core/graph/events.hpp"},
    Layer<core::project::events::Event>{"core/project/events.hpp"},
    Layer<engine::events::Event>{"engine/events.hpp"},
    Layer<explore::events::Event>{"explore/server/events.hpp"},
    Layer<tableau::events::Event>{"tableau/model/events.hpp"},
    Layer<snowflake::events::Event>{"snowflake/events.hpp"},
    Layer<dbt::events::Event>{"dbt/events.hpp"},
};

// Every `events.hpp` under src/, as the build finds them.
constexpr std::string_view kEventHeaders[] = {
#include "event_headers.inc"
};

// Whether the entries name exactly the events headers of the source tree, each once.
constexpr bool entries_match_event_headers() {
  constexpr std::size_t count = std::tuple_size_v<decltype(kLayers)>;
  if (count != std::size(kEventHeaders)) return false;
  std::array<std::string_view, count> named = std::apply(
      [](const auto&... layer) { return std::array<std::string_view, count>{layer.header...}; },
      kLayers);
  std::array<std::string_view, count> found{};
  std::copy(std::begin(kEventHeaders), std::end(kEventHeaders), found.begin());
  std::sort(named.begin(), named.end());
  std::sort(found.begin(), found.end());
  return named == found;
}

static_assert(entries_match_event_headers(),
              "every events.hpp under src/ needs its entry in kLayers (and every entry an "
              "events.hpp): a layer's events without an entry would have no line");

const std::unordered_map<std::type_index, LineOf>& table() {
  static const std::unordered_map<std::type_index, LineOf> lines = std::apply(
      [](const auto&... layer) {
        return std::unordered_map<std::type_index, LineOf>{
            {std::type_index(typeid(typename std::remove_cvref_t<decltype(layer)>::Records)),
             [](const diagnostics::Event& event) {
               using Records = typename std::remove_cvref_t<decltype(layer)>::Records;
               return line_of(*event.get<Records>());
             }}...};
      },
      kLayers);
  return lines;
}

}  // namespace

std::optional<EventLine> event_line(const diagnostics::Event& event) {
  const auto found = table().find(std::type_index(event.type()));
  if (found == table().end()) return std::nullopt;
  return found->second(event);
}

}  // namespace corbel::cli::render
