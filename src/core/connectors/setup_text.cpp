#include "core/connectors/setup_text.hpp"

#include <utility>

namespace corbel::core::connectors {

SetupText::SetupText(std::string text) : SetupText(TextKind::Plain, std::move(text)) {}

SetupText::SetupText(const char* text) : SetupText(std::string(text)) {}

SetupText::SetupText(TextKind kind, std::string text) {
  if (!text.empty()) spans_.push_back({.kind = kind, .text = std::move(text)});
}

std::string SetupText::plain() const {
  std::string out;
  for (const auto& span : spans_) out += span.text;
  return out;
}

SetupText& SetupText::operator+=(const SetupText& more) {
  for (const auto& span : more.spans_) {
    // Plain neighbours make one piece, so that a text compares by what it shows; styled pieces
    // stay apart, each styled on its own.
    if (span.kind == TextKind::Plain && !spans_.empty() && spans_.back().kind == TextKind::Plain) {
      spans_.back().text += span.text;
    } else {
      spans_.push_back(span);
    }
  }
  return *this;
}

}  // namespace corbel::core::connectors
