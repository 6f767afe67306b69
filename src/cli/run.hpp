#pragma once
// The program's start-up and top-level run.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/arg_parser/args.hpp"
#include "cli/usage_stats/usage_event.hpp"
#include "core/project/corbel_config.hpp"

namespace corbel::cli {

using UsagePublisher =
    std::function<void(usage_stats::UsageEvent, const std::optional<core::project::CorbelConfig>&)>;

// The program's entry: runs the command line and returns the process exit status.
int main_entry(int argc, char** argv);

// The top-level run over the process arguments (args[0] is the program path): reads the project
// configuration, parses the command line, sends one usage event through `publish`, applies the
// log level and runs the subcommand in the working directory, with its progress on the console.
// Returns the exit status: 0 on success, 1 when the subcommand fails (after printing the error
// chain), 2 for a command-line error or a run without arguments, 0 for a help request.
int run(const std::vector<std::string>& args, const UsagePublisher& publish);

}  // namespace corbel::cli
