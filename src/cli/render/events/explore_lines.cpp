// The lines of the explore server's events.

#include <fmt/format.h>

#include "cli/render/event_lines.hpp"
#include "common/log_targets.hpp"
#include "common/overloaded.hpp"
#include "explore/server/log_targets.hpp"

namespace corbel::cli::render {

namespace {

EventLine explore_info(std::string text) {
  return {.level = logging::Level::Info,
          .target = explore::log_targets::kExplore,
          .text = std::move(text)};
}

EventLine explore_warning(std::string text) {
  return {.level = logging::Level::Warn,
          .target = explore::log_targets::kExplore,
          .text = std::move(text)};
}

EventLine explore_error(std::string_view target, std::string text) {
  return {.level = logging::Level::Error, .target = target, .text = std::move(text)};
}

}  // namespace

EventLine line_of(const explore::events::Event& event) {
  namespace events = explore::events;
  return std::visit(
      Overloaded{
          [](const events::BindingTo& e) { return explore_info("Binding to " + e.bind); },
          [](const events::NotLoopback& e) {
            return explore_warning(
                fmt::format("{} is not a loopback address: anyone who can reach it over the "
                            "network can read the access graph",
                            e.bind));
          },
          [](const events::Serving& e) {
            return explore_info("Serving Corbel explore on http://" + e.address);
          },
          [](const events::BrowserNotOpened& e) {
            return explore_error(
                explore::log_targets::kExplore,
                fmt::format("An error occurred when opening the browser to '{}': {}", e.url,
                            e.reason));
          },
          [](const events::ResponseFailed& e) {
            return explore_error(logging::kHttpServerTarget,
                                 fmt::format("response failed: {} {}: status {}: {}", e.method,
                                             e.target, e.status, e.body));
          },
      },
      event);
}

}  // namespace corbel::cli::render
