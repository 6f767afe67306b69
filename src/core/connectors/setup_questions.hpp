#pragma once
// The guided set-up of `new` and `add` as a connector type sees it: the questions it asks through
// `SetupPrompts` (the command line draws them on the terminal), and the skip convention. Each
// type's entry of the connector-type table holds the function that asks its questions:
//
//   CredentialsMap ask(const SetupContext& setup) {
//     const std::string server = unless_skipped(setup.prompts.ask(
//         {.message = "Server:", .help = "The host." + skip_hint("Example"), .required = true}));
//     return {{"server", server}};
//   }
//
// A function that asks throws the skip error (`skip()`) when the user skips the connector; the
// prompts' own errors (an interrupted or cancelled question) pass through it unchanged.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/connectors/connector_config.hpp"
#include "core/connectors/setup_text.hpp"

namespace corbel::core::connectors {

// A check of a text answer: an answer listed in `accepted` passes; otherwise the answer joined
// with `child` (when given) must be an existing directory (`is_dir`) or file, else `message` is
// shown and the question stays open. No "~" expansion.
struct PathCheck {
  std::optional<std::string> child = std::nullopt;
  bool is_dir = false;
  std::string message = {};
  std::optional<std::vector<std::string>> accepted = std::nullopt;
};

// How a typed answer is shown: as typed, or as "*" (with Ctrl-R showing it, or not).
enum class AnswerEcho { Shown, Hidden, HiddenWithToggle };

// A question answered with a line of text.
struct TextQuestion {
  std::string message;
  std::optional<std::string> placeholder = std::nullopt;
  // The answer that Enter alone gives.
  std::optional<std::string> default_answer = std::nullopt;
  std::optional<SetupText> help = std::nullopt;
  // An empty answer is refused with "Please enter an answer." (checked before `path_checks`).
  bool required = false;
  // Run in order after `required`; the first that refuses is shown.
  std::vector<PathCheck> path_checks = {};
  // Tab completes the typed text as a file path.
  bool complete_paths = false;
  AnswerEcho echo = AnswerEcho::Shown;
};

// A question answered by choosing one of `options`.
struct ChoiceQuestion {
  std::string message;
  std::vector<std::string> options = {};
  std::optional<SetupText> help = std::nullopt;
};

// Where the set-up's questions are asked and its texts shown. Each question returns the answer
// or throws the prompts' own error.
class SetupPrompts {
 public:
  virtual ~SetupPrompts() = default;
  virtual std::string ask(const TextQuestion& question) = 0;
  // One of the question's options.
  virtual std::string choose(const ChoiceQuestion& question) = 0;
  // A yes/no question without default.
  virtual bool confirm(const std::string& message) = 0;
  // `text`, each piece styled by its kind (the text ends its own lines).
  virtual void say(const SetupText& text) = 0;
};

// What a connector type's questions are asked with.
struct SetupContext {
  // The name the user gave the new connector.
  std::string connector_name;
  SetupPrompts& prompts;
  // Where a connection check made while asking tells why it failed.
  diagnostics::Sink& sink;
  // The directory where a key pair made for the connector is written (~/.ssh).
  std::filesystem::path key_dir;
};

// The answer that skips a connector, and the error text that carries the skip.
inline constexpr std::string_view kSkipAnswer = "/skip";
inline constexpr std::string_view kSkipped = "skipped";

// "\n\nTo skip <service> setup, enter /skip. You can add connectors later by running corbel add."
// with the two commands as commands.
SetupText skip_hint(std::string_view service);

// True when an error's text marks a skipped connector.
bool is_skip(std::string_view error_text);

// Ends a connector's questions: the set-up goes on without the connector.
[[noreturn]] void skip();

// `answer`, or the skip error when it is the skip answer.
std::string unless_skipped(std::string answer);

// Addresses the set-up texts show; shown only, never requested.
// The prerequisites section of the product documentation.
inline constexpr std::string_view kPrerequisitesLink =
    "https://docs.corbel.dev/docs/getting-started#prerequisites";
// Where the user can ask for help.
inline constexpr std::string_view kSupportAddress = "support@corbel.dev";
}  // namespace corbel::core::connectors
