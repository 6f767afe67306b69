#include "cli/render/error_text.hpp"

#include <fmt/format.h>

#include <ranges>

#include "common/console.hpp"

namespace corbel::cli::render {

namespace {

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kDefaultColour = "\x1b[39m";

// Red only when the console colours (NO_COLOR and a pipe get the plain marker).
std::string red_marker(std::string_view marker) {
  if (!console::colour_enabled()) return std::string(marker);
  return std::string(kRed) + std::string(marker) + std::string(kDefaultColour);
}

}  // namespace

std::string error_list_text(const core::config::users::ErrorList& findings) {
  auto items = findings | std::views::transform([](const std::string& finding) {
                 return console::red(core::config::users::format_error_list_item(finding));
               });
  return fmt::to_string(fmt::join(items, "\n"));
}

std::string error_snippet_text(const core::graph::tags::ErrorSnippet& snippet) {
  return core::graph::tags::format_error_snippet(snippet, red_marker);
}

std::string shown_error_message(const std::exception& error) {
  if (const auto* findings = dynamic_cast<const core::config::users::FindingsError*>(&error)) {
    return findings->heading() + "\n" + error_list_text(findings->findings());
  }
  if (const auto* snippets = dynamic_cast<const core::graph::tags::SnippetError*>(&error)) {
    return core::graph::tags::format_error_pieces(snippets->pieces(), red_marker);
  }
  return error.what();
}

}  // namespace corbel::cli::render
