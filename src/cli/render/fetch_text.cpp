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

}  // namespace corbel::cli::render
