#pragma once
// Runs one parsed subcommand: the run of its entry in the command table.

#include "cli/commands/command_table.hpp"

namespace corbel::cli {

// Runs the subcommand in `context`; its failure is thrown as an Error.
void dispatch(const commands::CorbelCommand& command, const CommandContext& context);

}  // namespace corbel::cli
