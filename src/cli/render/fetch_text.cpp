#include "cli/render/fetch_text.hpp"

#include <fmt/format.h>

namespace corbel::cli::render {

std::string fetch_first_notice(FetchFirstFor command) {
  switch (command) {
    case FetchFirstFor::Apply:
      return "Fetching data before apply. You can run `corbel apply -n` to run apply based on a "
             "previous fetch.";
    case FetchFirstFor::Bootstrap:
      return "Fetching data before bootstrap";
    case FetchFirstFor::Diff:
      return "Fetching data before diff";
    case FetchFirstFor::Explore:
      return "Fetching all data first.";
    case FetchFirstFor::Plan:
      return "Fetching data before plan";
  }
  return "Fetching data";
}

std::string connector_fetching_text(const std::string& connector) {
  return fmt::format("Fetching {} data", connector);
}

std::string connector_fetched_text(const std::string& connector, float seconds) {
  return fmt::format("Fetching {} data took {:.1f} seconds", connector, seconds);
}

std::string graph_building_text() { return "Creating access graph"; }

std::string graph_saved_text(float seconds) {
  return fmt::format("Access graph created in {:.1f} seconds", seconds);
}

std::string fetch_interrupted_text(FetchAfter after) {
  std::string text = "The fetch was interrupted; the last good graph is kept.";
  if (after == FetchAfter::Apply) {
    text +=
        " The platforms have changed with the apply since it was saved: run `corbel fetch` to "
        "bring the graph up to date.";
  }
  return text;
}

std::string refresh_interrupted_text() {
  return "The fetch was interrupted after the new graph was saved, while the asset and user files "
         "were refreshed from it: run `corbel fetch` to refresh them.";
}

}  // namespace corbel::cli::render
