#pragma once
// The command table: every subcommand of the program, one record type per command, in the order
// of the help output. The parser's subcommand definitions, the conversion of a parse result, the
// command names, the usage events and the dispatch (cli/commands/dispatch.hpp) are all derived
// from it, so a new command is one file under cli/commands/ and one entry here.

#include <string_view>
#include <variant>
#include <vector>

#include "cli/commands/add.hpp"
#include "cli/commands/apply.hpp"
#include "cli/commands/bootstrap.hpp"
#include "cli/commands/command.hpp"
#include "cli/commands/dev.hpp"
#include "cli/commands/diff.hpp"
#include "cli/commands/explore.hpp"
#include "cli/commands/fetch.hpp"
#include "cli/commands/new.hpp"
#include "cli/commands/plan.hpp"
#include "cli/commands/remove.hpp"
#include "cli/commands/rename.hpp"
#include "cli/commands/subgraph.hpp"

namespace corbel::cli::commands {

// The subcommand with its arguments.
using CorbelCommand = std::variant<New, Add, Bootstrap, Fetch, Dev, Rename, Remove, Diff, Plan,
                                   Apply, Explore, Subgraph>;

namespace command_table {

// Calls `f(std::type_identity<C>{})` for each command type C, in table order.
template <class F>
void for_each_command(F&& f) {
  [&]<class... C>(std::type_identity<std::variant<C...>>) {
    static_assert((Command<C> && ...), "every entry of the table is a command");
    (f(std::type_identity<C>{}), ...);
  }(std::type_identity<CorbelCommand>{});
}

}  // namespace command_table

// The subcommands' definitions, in table order.
std::vector<CommandSpec> command_definitions();

// The record of a parse result of the subcommand `name`. Throws ArgConversionError ("The
// subcommand '<name>' wasn't recognized", or the command's own conversion error).
CorbelCommand command_from_matches(std::string_view name, const ArgMatches& matches);

// The subcommand's name as typed on the command line ("fetch", "subgraph", ...).
std::string_view TEST_command_name(const CorbelCommand& command);

// The usage event of a parsed subcommand; `invoked_fetch` lists the type of every connector of
// the configuration read at start-up.
usage_stats::UsageEvent usage_event_for(const CorbelCommand& command, const StartupConfig& config);

}  // namespace corbel::cli::commands
