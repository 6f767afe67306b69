#pragma once
// Building blocks of the one-line debug form of the graph's value types: quoted texts, optional
// values, lists, sets and maps.

#include <fmt/format.h>

#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>

namespace corbel::core::model::debug_form {

// A text between double quotes; backslash, double quote and control characters are escaped.
std::string quote_text(std::string_view text);

// "None" or "Some(<inner>)" where `inner` is already in debug form.
std::string optional_of(const std::optional<std::string>& inner_debug);

// `open` + the elements' debug forms joined by ", " + `close`.
template <class Range, class F>
std::string joined(const Range& range, char open, char close, F&& element_debug) {
  return fmt::format("{}{}{}", open,
                     fmt::join(range | std::views::transform(std::forward<F>(element_debug)), ", "),
                     close);
}

// Sets of texts ({"a", "b"}) and maps of text to text ({"k": "v"}).
template <class Set>
std::string text_set(const Set& set) {
  return joined(set, '{', '}', [](const auto& s) { return quote_text(s); });
}
template <class Map>
std::string text_map(const Map& map) {
  return joined(map, '{', '}',
                [](const auto& kv) { return quote_text(kv.first) + ": " + quote_text(kv.second); });
}

// Connector names as the ConnectorNamespace wrapper shows them: ConnectorNamespace("sf").
std::string connector(std::string_view name);
template <class Set>
std::string connector_set(const Set& set) {
  return joined(set, '{', '}', [](const auto& s) { return connector(s); });
}

}  // namespace corbel::core::model::debug_form
