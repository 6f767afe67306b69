#pragma once
// The texts of a fetch: its spinners, and the notice of the fetch a command runs before its own
// work.
//
//   spinner->finish_with_message(render::connector_fetched_text("sf", 1.25F));

#include <string>

namespace corbel::cli::render {

// The commands that fetch before their own work.
enum class FetchFirstFor { Apply, Bootstrap, Diff, Explore, Plan };

// The notice of the fetch that `command` runs first ("Fetching data before diff", ...).
std::string fetch_first_notice(FetchFirstFor command);

// "Fetching <connector> data", while the connector is read.
std::string connector_fetching_text(const std::string& connector);

// "Fetching <connector> data took <seconds, one decimal> seconds".
std::string connector_fetched_text(const std::string& connector, float seconds);

// "Creating access graph", while the graph is built.
std::string graph_building_text();

// "Access graph created in <seconds, one decimal> seconds".
std::string graph_saved_text(float seconds);

// Which fetch a signal interrupted: one of its own, or the one that follows an apply.
enum class FetchAfter { Nothing, Apply };

// What a signal that ends a fetch says while the connectors are read and the graph is built: the
// last good graph is kept, and after an apply, that the platforms have changed since it.
std::string fetch_interrupted_text(FetchAfter after);

// What it says once the new graph is saved, while the asset and user files are refreshed from it.
std::string refresh_interrupted_text();

}  // namespace corbel::cli::render
