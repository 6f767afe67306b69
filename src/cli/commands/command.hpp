#pragma once
// What each command of the command table provides, and what the front end hands a command's run.
//
// A command is one record type in one file under cli/commands/: its name, its parser definition,
// the conversion of a parse result into the record, its usage event and its run.
//
//   struct Diff {
//     static constexpr std::string_view kName = "diff";
//     static CommandSpec definition();
//     static Diff from_matches(const ArgMatches& matches);  // throws ArgConversionError
//     bool fetch = false;
//     usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
//     void run(const CommandContext& context) const;  // failures are thrown as Error
//     bool operator==(const Diff&) const = default;
//   };

#include <concepts>
#include <filesystem>
#include <optional>
#include <string_view>

#include "cli/arg_parser/arg_parser.hpp"
#include "cli/arg_parser/command_args.hpp"
#include "cli/usage_stats/usage_event.hpp"
#include "common/diagnostics.hpp"
#include "core/project/corbel_config.hpp"

namespace corbel::cli {

// What a command's run works with.
struct CommandContext {
  // The project the command works on; the working directory for the program.
  std::filesystem::path project_dir;
  // Where the progress of core work goes (timed steps, debug lines); the console for the program.
  diagnostics::Sink& sink;
};

// The project configuration read at start-up (none when it could not be read); a usage event may
// describe it.
using StartupConfig = std::optional<core::project::CorbelConfig>;

template <class C>
concept Command = requires(const C& command, const ArgMatches& matches,
                           const CommandContext& context, const StartupConfig& config) {
  { C::kName } -> std::convertible_to<std::string_view>;
  { C::definition() } -> std::same_as<CommandSpec>;
  { C::from_matches(matches) } -> std::same_as<C>;
  { command.usage_event(config) } -> std::same_as<usage_stats::UsageEvent>;
  { command.run(context) } -> std::same_as<void>;
};

}  // namespace corbel::cli
