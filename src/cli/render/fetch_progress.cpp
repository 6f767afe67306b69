#include "cli/render/fetch_progress.hpp"

#include "cli/log_targets.hpp"
#include "common/logging.hpp"

namespace corbel::cli::render {

void SpinnerFetchHooks::connector_started(const std::string& name) {
  if (!notice_) notice_.emplace(fetch_interrupted_text(after_));
  start(connector_fetching_text(name));
}

void SpinnerFetchHooks::connector_fetched(const std::string& name) {
  finish(connector_fetched_text(name, seconds()));
}

void SpinnerFetchHooks::graph_started() { start(graph_building_text()); }

void SpinnerFetchHooks::graph_saved() {
  finish(graph_saved_text(seconds()));
  if (notice_) notice_->replace(refresh_interrupted_text());
}

void SpinnerFetchHooks::fetch_ended() { notice_.reset(); }

void SpinnerFetchHooks::start(const std::string& message) {
  spinner_ = console::new_spinner(message);
  start_ = std::chrono::steady_clock::now();
}

void SpinnerFetchHooks::finish(const std::string& message) {
  spinner_->finish_with_message(message);
  spinner_.reset();
}

float SpinnerFetchHooks::seconds() const {
  return std::chrono::duration<float>(std::chrono::steady_clock::now() - start_).count();
}

void ConsoleGraphHooks::fetching_first() {
  logging::info(log_targets::kCorbelLib, "{}", fetch_first_notice(command_));
}

}  // namespace corbel::cli::render
