#include "cli/commands/dispatch.hpp"

#include <chrono>
#include <optional>

#include "common/console.hpp"
#include "core/project/project_lock.hpp"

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
        }
        c.run(context);
      },
      command);
}

}  // namespace corbel::cli
