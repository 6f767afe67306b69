#pragma once
// The project a workflow opens itself. A fetch opens the project more than once (its connectors
// are released as soon as each has been read, and the graph is built against a fresh handle),
// and opening builds the connectors from the connector-type table, which only the command line
// knows; so the command line hands the engine the directory and the way to open it.

#include <filesystem>
#include <functional>

#include "core/project/corbel.hpp"

namespace corbel::engine {

struct ProjectSource {
  // The project directory.
  std::filesystem::path dir;
  // Opens the project in `dir` with its connectors, reading its last graph or not.
  std::function<core::project::Corbel(core::project::GraphOnOpen graph)> open;
};

}  // namespace corbel::engine
