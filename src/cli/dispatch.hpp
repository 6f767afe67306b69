#pragma once
// Runs one parsed subcommand.

#include "cli/args.hpp"

namespace corbel::cli {

// Runs the subcommand; its failure is thrown as an Error.
void dispatch(const CorbelCommand& command);

}  // namespace corbel::cli
