#pragma once
// The bootstrap: the first configuration files of a project (the groups file, the asset files,
// the user files) and its schema, written from the access graph of the last fetch.

#include <vector>

#include "common/diagnostics.hpp"
#include "core/project/corbel.hpp"

namespace corbel::engine {

// A part of an earlier configuration that an overwriting bootstrap removed.
enum class RemovedConfiguration { GroupsFile, AssetDirectory, UsersDirectory };

struct BootstrapOptions {
  // Remove an earlier configuration instead of refusing to replace it.
  bool overwrite = false;
};

// What a bootstrap tells while it runs. Every member does nothing by default.
class BootstrapHooks {
 public:
  virtual ~BootstrapHooks() = default;
  // A part of the earlier configuration was removed (overwrite only), before anything is written.
  virtual void removed(RemovedConfiguration what);
  // The groups, asset and user files are written; the schema is written next.
  virtual void configuration_written();
};

// The hooks that do nothing.
BootstrapHooks& no_bootstrap_hooks();

struct BootstrapOutcome {
  // What an overwriting bootstrap removed, in the order removed.
  std::vector<RemovedConfiguration> removed;

  bool operator==(const BootstrapOutcome&) const = default;
};

// Builds every document from the project's graph before anything on disk is touched. Without
// `overwrite`, a project that already has one of those files or directories is refused ("{path}
// already exists; run `corbel bootstrap --overwrite` to overwrite the existing configuration");
// with it, they are removed first. Then writes the groups file (a failure there is said to `sink`
// as events::GroupsFileNotWritten), the asset files, the user files (each refreshed from `graph`),
// and the project's schema, all under the directory `project` was opened at. Errors: the
// documents' or the writes' own.
BootstrapOutcome bootstrap(const core::project::Corbel& project,
                           const core::graph::AccessGraph& graph, const BootstrapOptions& options,
                           diagnostics::Sink& sink, BootstrapHooks& hooks = no_bootstrap_hooks());

}  // namespace corbel::engine
