#include "cli/commands/dispatch.hpp"

#include <chrono>
#include <optional>

#include "cli/log_targets.hpp"
#include "common/console.hpp"
#include "common/logging.hpp"
#include "common/text/control_chars.hpp"
#include "core/project/project_lock.hpp"
#include "core/project/stale_temporary_files.hpp"

namespace corbel::cli {

namespace {

// How long a run waits for another one that changes the same project.
constexpr std::chrono::seconds kProjectLockWait{30};

// Commands that change the project's files or its platforms say so with
// `static constexpr bool kChangesProject = true;`; they run one at a time per project.
template <class C>
constexpr bool changes_project = requires {
  requires C::kChangesProject;
};

}  // namespace

void dispatch(const commands::CorbelCommand& command, const CommandContext& context) {
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        std::optional<core::project::ProjectLock> lock;
        if constexpr (changes_project<C>) {
          lock = core::project::ProjectLock::take(
              context.project_dir, kProjectLockWait, [](const std::string& holder) {
                console::write_line(stderr, "Waiting for another corbel run (" + holder +
                                                ") to finish changing this project");
              });
          // Holding the lock, no other run of ours writes here: what a run killed earlier left
          // behind can go.
          if (lock) {
            for (const auto& path :
                 core::project::remove_stale_temporary_files(context.project_dir)) {
              logging::info(log_targets::kCorbelLib,
                            "removed {}, left behind by an earlier run that was ended",
                            text::escape_control(path.string()));
            }
          }
        }
        c.run(context);
      },
      command);
}

}  // namespace corbel::cli
