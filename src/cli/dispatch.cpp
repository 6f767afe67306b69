#include "cli/dispatch.hpp"

#include "cli/commands/fetch.hpp"
#include "cli/commands/subgraph.hpp"
#include "cli/run.hpp"
#include "common/error.hpp"

namespace corbel::cli {

void dispatch(const CorbelCommand& command) {
  if (const auto* fetch = std::get_if<Fetch>(&command)) {
    run_fetch(fetch->connectors, fetch->visualize);
    return;
  }
  if (const auto* subgraph = std::get_if<Subgraph>(&command)) {
    run_subgraph(subgraph->id, subgraph->depth);
    return;
  }
  // Subcommands whose work is not built yet say so instead of pretending to succeed.
  throw Error("not yet built: " + command_name(command));
}

}  // namespace corbel::cli
