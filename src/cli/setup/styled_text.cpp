/*
 * Turns a text made of typed spans into one terminal string, appending the spans in their order
 * and wrapping each in the console style of its kind; no separators are added, so spacing must be
 * in the spans.
 */
#include "cli/setup/styled_text.hpp"

#include "common/console.hpp"

namespace corbel::cli::setup {

using core::connectors::TextKind;

std::string styled(const core::connectors::SetupText& text) {
  std::string out;
  for (const auto& span : text.spans()) {
    switch (span.kind) {
      case TextKind::Plain:
        out += span.text;
        break;
      case TextKind::Literal:
        out += console::italic(span.text);
        break;
      case TextKind::Command:
        out += console::yellow(console::italic(span.text));
        break;
      case TextKind::Note:
        out += console::yellow(span.text);
        break;
      case TextKind::Error:
        out += console::red(span.text);
        break;
    }
  }
  return out;
}

}  // namespace corbel::cli::setup
