#include "cli/dispatch.hpp"

#include "cli/run.hpp"
#include "common/error.hpp"

namespace corbel::cli {

void dispatch(const CorbelCommand& command) {
  // Subcommands whose work is not built yet say so instead of pretending to succeed.
  throw Error("not yet built: " + command_name(command));
}

}  // namespace corbel::cli
