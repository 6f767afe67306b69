// The lines of the HTTP client's events.

#include <fmt/format.h>

#include "cli/render/event_lines.hpp"
#include "common/log_targets.hpp"
#include "common/overloaded.hpp"

namespace corbel::cli::render {

EventLine line_of(const http::events::Event& event) {
  namespace events = http::events;
  return std::visit(
      Overloaded{
          [](const events::RetryScheduled& e) {
            return EventLine{
                .level = logging::Level::Warn,
                .target = logging::kHttpClientTarget,
                .text = fmt::format(
                    "Retry attempt #{}. Sleeping {:.3f}s before the next attempt -- cause: {}",
                    e.retries_made, static_cast<double>(e.wait.count()) / 1000.0, e.cause)};
          },
      },
      event);
}

}  // namespace corbel::cli::render
