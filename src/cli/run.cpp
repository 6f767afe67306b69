#include "cli/run.hpp"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands/dispatch.hpp"
#include "cli/commands/interrupt.hpp"
#include "cli/console_sink.hpp"
#include "cli/log_targets.hpp"
#include "cli/render/error_text.hpp"
#include "cli/usage_stats/publish.hpp"
#include "common/console.hpp"
#include "common/error.hpp"
#include "common/error_message.hpp"
#include "common/logging.hpp"
#include "common/panic.hpp"
#include "common/standard_streams.hpp"
#include "common/temporary_files.hpp"
#include "common/text/control_chars.hpp"
#include "core/project/paths.hpp"

namespace corbel::cli {

namespace {

void send_usage(const UsagePublisher& publish, usage_stats::UsageEvent event,
                const std::optional<core::project::CorbelConfig>& config) {
  try {
    publish(std::move(event), config);
  } catch (...) {
    logging::debug(log_targets::kCorbelLib, "Failed to publish usage.");
  }
}

void print_parser_exit(const ParserExit& exit) {
  standard_streams::write(stdout, exit.stdout_text);
  // Parser errors quote the arguments as given.
  standard_streams::write(stderr, text::escape_control_in_message(exit.stderr_text));
}

int run_checked(const std::vector<std::string>& args, const UsagePublisher& publish) {
  auto log_handle = logging::setup_logging(std::nullopt);
  install_crash_report_hook();

  // Read the configuration of the current directory for the usage event (storing a made-up
  // project_id, if it lacks one); any failure just means there is none.
  std::optional<core::project::CorbelConfig> config;
  try {
    // The command reads it again, and says then if a made-up project_id could not be stored.
    config = core::project::CorbelConfig::read_from_file(
        core::project::corbel_config_file(core::project::working_directory()), nullptr,
        core::project::CorbelConfig::Unstored::Quiet);
  } catch (...) {
    config.reset();
  }

  // With nothing but the program's name the default event goes out before the help is shown.
  if (args.size() <= 1) send_usage(publish, usage_stats::InvokedDefault{}, config);
  auto parsed = CorbelArgs::try_parse_from(args);
  if (auto* exit = std::get_if<ParserExit>(&parsed)) {
    print_parser_exit(*exit);
    return exit->status;
  }
  const CorbelArgs& corbel_args = std::get<CorbelArgs>(parsed);
  if (args.size() > 1)
    send_usage(publish, commands::usage_event_for(corbel_args.command, config), config);

  logging::update_logging_level(log_handle, corbel_args.log_level);

  ConsoleSink console_sink;
  const CommandContext context{.project_dir = ".", .sink = console_sink};
  try {
    dispatch(corbel_args.command, context);
  } catch (const Interrupted& interrupted) {
    return interrupted.status();
  } catch (const std::exception&) {
    std::cout.flush();
    // Messages carry names and answers from outside; their control characters are shown as
    // escapes rather than acted on by the terminal.
    standard_streams::write(stderr, text::escape_control_in_message(render_error(
                                        std::current_exception(), render::shown_error_message)));
    return 1;
  }
  return 0;
}

}  // namespace

int run(const std::vector<std::string>& args, const UsagePublisher& publish) {
  standard_streams::reset();
  standard_streams::CheckedCout checked_cout;
  // A command whose answer could not be written has failed, whatever it did.
  return standard_streams::checked_exit_status(run_checked(args, publish));
}

int main_entry(int argc, char** argv) {
  // A signal that ends the process, a closed output among them, takes no temporary file with it.
  temporary_files::remove_on_fatal_signals();
  std::vector<std::string> args(argv, argv + argc);
  return run(args, [](usage_stats::UsageEvent event,
                      const std::optional<core::project::CorbelConfig>& config) {
    usage_stats::publish_usage(std::move(event), config);
  });
}

}  // namespace corbel::cli
