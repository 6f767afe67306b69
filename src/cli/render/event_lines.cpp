#include "cli/render/event_lines.hpp"

#include <functional>
#include <typeindex>
#include <unordered_map>

namespace corbel::cli::render {

namespace {

using LineOf = std::function<EventLine(const diagnostics::Event&)>;

// The entry of the layer whose records are the variant `Records`.
template <class Records>
std::pair<const std::type_index, LineOf> entry() {
  return {std::type_index(typeid(Records)),
          [](const diagnostics::Event& event) { return line_of(*event.get<Records>()); }};
}

const std::unordered_map<std::type_index, LineOf>& table() {
  static const std::unordered_map<std::type_index, LineOf> lines = {
      // One entry per layer.
      entry<http::events::Event>(),          entry<core::translate::events::Event>(),
      entry<core::config::events::Event>(),  entry<core::graph::events::Event>(),
      entry<core::project::events::Event>(), entry<engine::events::Event>(),
      entry<explore::events::Event>(),       entry<tableau::events::Event>(),
      entry<snowflake::events::Event>(),     entry<dbt::events::Event>(),
  };
  return lines;
}

}  // namespace

std::optional<EventLine> event_line(const diagnostics::Event& event) {
  const auto found = table().find(std::type_index(event.type()));
  if (found == table().end()) return std::nullopt;
  return found->second(event);
}

}  // namespace corbel::cli::render
