#pragma once
// An empty project with one Snowflake connector in a scratch directory: no groups or user files,
// so the translator names users by their e-mail identifiers.

#include <optional>
#include <utility>

#include "core/project/corbel.hpp"
#include "support/scratch_directory.hpp"

namespace corbel::bench {

struct EmptyProject {
  explicit EmptyProject(const char* scratch_name) : scratch(scratch_name) {
    auto config = core::project::CorbelConfig::new_config();
    config.connectors["snowflake"] = core::connectors::ConnectorConfig("snowflake", {});
    project.emplace(scratch.path(), std::move(config), scratch.path() / ".data",
                    core::project::ConnectorMap{});
  }
  ScratchDirectory scratch;
  std::optional<core::project::Corbel> project;
};

}  // namespace corbel::bench
