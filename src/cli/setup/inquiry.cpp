/*
 * Asks the questions that set up a new project or extend an existing one, and hands the answers
 * back as values. Both flows open the terminal, switch to the alternate screen, install the prompt
 * style, let the user select connector types and then go through those types one by one. The
 * configuration and the credentials are filled side by side under the same connector name, so they
 * must be changed together. An error that is not a skip ends the whole flow, and the normal screen
 * is restored before it reaches the caller.
 */
#include "cli/setup/inquiry.hpp"

#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "cli/console_sink.hpp"
#include "cli/render/banner.hpp"
#include "cli/setup/answer_checks.hpp"
#include "cli/setup/prompts.hpp"
#include "cli/setup/styled_text.hpp"
#include "cli/setup/terminal.hpp"
#include "common/console.hpp"
#include "common/error.hpp"
#include "core/connectors/setup_questions.hpp"
#include "core/project/paths.hpp"
#include "platforms/connector_types.hpp"

namespace corbel::cli::setup {

namespace connectors = core::connectors;
namespace project = core::project;

namespace {

constexpr std::array<int, 3> kCyan = {183, 255, 255};
constexpr int kOrange[3] = {244, 113, 36};

// The flush makes the text visible before the next prompt draws.
void say(const std::string& text) { std::cout << text << std::flush; }

// Ends the flow on the normal screen: the alternate screen is left before an error goes on.
template <class F>
auto on_alternate_screen(F&& body) -> decltype(body()) {
  // Entering stands outside the try block, so the screen is left only after it was entered without
  // an error.
  console::enter_alternate_screen();
  try {
    // The result is held until the normal screen is back, which is why `body` has to return a
    // value.
    auto result = body();
    console::leave_alternate_screen();
    return result;
  } catch (...) {
    console::leave_alternate_screen();
    throw;
  }
}

// The set-up's questions asked on the terminal.
class TerminalPrompts final : public connectors::SetupPrompts {
 public:
  std::string ask(const connectors::TextQuestion& question) override {
    TextPrompt prompt(question.message);
    if (question.placeholder) prompt.with_placeholder(*question.placeholder);
    if (question.default_answer) prompt.with_default(*question.default_answer);
    if (question.help) prompt.with_help(styled(*question.help));
    // Both hidden kinds become password prompts; the argument is true only for the kind that lets
    // the user toggle the display.
    if (question.echo != connectors::AnswerEcho::Shown) {
      prompt.as_password(question.echo == connectors::AnswerEcho::HiddenWithToggle);
    }
    // Added before the path checks because the first refusal is the one shown: an empty answer
    // gets the plain request for an answer, not a message about a missing path.
    if (question.required) prompt.with_validator(NonEmptyValidator{});
    for (const auto& check : question.path_checks) {
      prompt.with_validator(
          PathValidator(check.child, check.is_dir, check.message, check.accepted));
    }
    if (question.complete_paths) prompt.with_autocomplete(PathCompleter{});
    return prompt.prompt();
  }

  std::string choose(const connectors::ChoiceQuestion& question) override {
    SelectPrompt prompt(question.message, question.options);
    if (question.help) prompt.with_help(styled(*question.help));
    return prompt.prompt();
  }

  bool confirm(const std::string& message) override { return ConfirmPrompt(message).prompt(); }

  // Inside this class the name hides the free `say`, which takes plain text; this one styles the
  // text first.
  void say(const connectors::SetupText& text) override { std::cout << styled(text) << std::flush; }
};

}  // namespace

void set_prompt_style() {
  set_render_style(PromptStyle{
      .prefix = ">",
      .answered_prefix = "👍",
      .highlighted_prefix = "➡",
      .checked = "[x]",
      .unchecked = "[ ]",
      .prefix_colour = kCyan,
      .answer_colour = std::array<int, 3>{218, 88, 11},
      .help_colour = kCyan,
      .checked_colour = kCyan,
  });
}

std::string project_name_inquiry(bool overwrite, const std::optional<std::string>& project_name) {
  std::string name;
  if (project_name) {
    name = *project_name;
  } else {
    TextPrompt prompt("Project Name");
    prompt.with_placeholder("corbel")
        .with_default("corbel")
        .with_validator(NonEmptyValidator{})
        .with_validator(ProjectNameValidator{});
    // With `overwrite` an existing directory is a legitimate target, so the check is left out.
    if (!overwrite) prompt.with_validator(NewDirectoryValidator{});
    name = prompt.prompt();
  }
  // A name passed in by the caller has met no validator, so the rules of the prompt are applied
  // here again. Here a refusal is an error and not another question.
  if (auto refusal = project_name_refusal(name)) throw Error(*refusal);
  std::error_code ignored;
  // This also catches a directory that appeared after the prompt had accepted the name.
  if (!overwrite && std::filesystem::is_directory(name, ignored)) {
    throw Error("The directory " + name +
                " already exists. Choose a different project name or use the -o flag to "
                "overwrite the existing directory.");
  }
  return name;
}

const std::vector<std::string>& connector_type_options() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The sort compares bytes, which puts capitals before small letters.
  static const std::vector<std::string> options = [] {
    std::vector<std::string> names;
    for (const auto& type : platforms::connector_types()) names.emplace_back(type.name);
    std::sort(names.begin(), names.end());
    return names;
  }();
  return options;
}

std::optional<std::string> check_connector_selection(const std::vector<std::string>& chosen,
                                                     bool is_add) {
  const auto has = [&](std::string_view type) {
    return std::find(chosen.begin(), chosen.end(), type) != chosen.end();
  };
  if (chosen.empty()) return "Please select one or more connectors.";
  // The project that `add` extends may hold the other type already.
  if (is_add) return std::nullopt;
  // Walks the table, not the selection, so the first failing type in table order decides the
  // message. If dbt must be chosen with Snowflake, dbt alone is refused, while both together or
  // Snowflake alone pass this rule. A chosen name that the table lacks is ignored here.
  for (const auto& type : platforms::connector_types()) {
    if (type.chosen_with && has(type.name) && !has(type.chosen_with->type)) {
      return std::string(type.chosen_with->refusal);
    }
  }
  return std::nullopt;
}

std::vector<std::string> select_connectors(bool is_add) {
  return MultiSelectPrompt("Which connectors would you like to use?", connector_type_options())
      .with_help("↑↓ to move, space to select one, → to all, ← to none, type to filter")
      .with_check([is_add](const std::vector<std::string>& chosen) {
        return check_connector_selection(chosen, is_add);
      })
      .prompt();
}

namespace {

// Refuses the name of a connector the project has already: taking it would replace that
// connector's configuration and credentials.
class UnusedConnectorNameValidator : public AnswerValidator {
 public:
  // The set is owned, not referenced, so a clone stays usable after the original is gone.
  explicit UnusedConnectorNameValidator(std::set<std::string> taken) : taken_(std::move(taken)) {}
  std::unique_ptr<AnswerValidator> clone_box() const override {
    return std::make_unique<UnusedConnectorNameValidator>(*this);
  }
  Verdict validate(std::string_view answer) const override {
    // The match is exact: with "sales" taken, "Sales" is still accepted.
    if (!taken_.contains(std::string(answer))) return Verdict::ok();
    return Verdict::refuse("The project has a connector called " + std::string(answer) +
                           " already. Choose a different name.");
  }

 private:
  std::set<std::string> taken_;
};

}  // namespace

std::string connector_name_inquiry(const std::string& type, std::set<std::string> taken) {
  // The type doubles as the suggested name, so a project with one connector per type needs no
  // invented names.
  return TextPrompt("Connector Name for " + type)
      .with_default(type)
      .with_validator(NonEmptyValidator{})
      .with_validator(UnusedConnectorNameValidator(std::move(taken)))
      .with_help(
          "The name Corbel will use to refer to this specific connection. We recommend a single "
          "descriptive word.")
      .prompt();
}

void connector_inquiry(std::vector<std::string> types, project::CorbelConfig& config,
                       CredentialsByConnector& credentials) {
  for (const auto& type : types) {
    say(console::underline(console::rgb(type, kOrange[0], kOrange[1], kOrange[2]) +
                           " connector configuration") +
        "\n");
    // Collected anew for each type because the previous round may have added a connector: a name
    // given to the first type of this run is refused for the second.
    std::set<std::string> taken;
    for (const auto& entry : config.connectors) taken.insert(entry.first);
    const std::string name = connector_name_inquiry(type, std::move(taken));
    project::CredentialsMap answers;
    try {
      const auto* known = connectors::find_connector_type(platforms::connector_types(), type);
      // Covers a type the table does not know and one that has no questions. The error is thrown
      // inside the try block, so it passes through the handlers below like one from the questions
      // themselves.
      if (known == nullptr || known->setup_questions == nullptr) {
        throw Error("Unrecognized input");
      }
      TerminalPrompts prompts;
      // A failed connection check says why on the console; the user then answers again.
      ConsoleSink sink;
      answers = known->setup_questions({.connector_name = name,
                                        .prompts = prompts,
                                        .sink = sink,
                                        .key_dir = project::ssh_dir()});
    } catch (const PromptError&) {
      // Handled first so that a failure of the prompt itself goes straight on and its text is
      // never tested for a skip.
      throw;
    } catch (const std::exception& e) {
      // A skip arrives as an exception and is recognised by its text. Going on to the next type
      // here bypasses both assignments below, so the skipped name also stays free for a later
      // type.
      if (connectors::is_skip(error_text(e))) continue;
      throw;
    }
    // Nothing is stored until all questions have succeeded, so an error never leaves a connector
    // with a configuration but no credentials.
    config.connectors[name] = project::ConnectorConfig(type, {});
    // Has to come before the move below, which hands the map over to `credentials`.
    answers["type"] = type;
    credentials[name] = std::move(answers);
  }
}

ProjectSetup project_inquiry(bool overwrite, const std::optional<std::string>& project_name) {
  (void)Terminal::open();
  // The terminal is opened before the switch, so an error from that step leaves the user's screen
  // untouched.
  return on_alternate_screen([&] {
    render::print_banner();
    std::cout.flush();
    set_prompt_style();
    ProjectSetup setup{.config = project::CorbelConfig::new_config(), .credentials = {}};
    setup.config.project_id = project::new_project_id();
    // The name is settled before any connector is discussed, so a refused name ends the flow
    // before the user has typed in credentials.
    setup.config.set_name(project_name_inquiry(overwrite, project_name));
    connector_inquiry(select_connectors(false), setup.config, setup.credentials);
    return setup;
  });
}

AddAnswers add_connectors_inquiry(diagnostics::Sink& sink) {
  (void)Terminal::open();
  // The paths are fixed once, before the questions, and returned with the answers, so the caller
  // gets the same locations the project was read from.
  const engine::AddConnectorsFiles files{
      .config = project::corbel_config_file(project::working_directory()),
      .credentials = project::credentials_file()};
  return on_alternate_screen([&] {
    set_prompt_style();
    // Read before the first question because the existing connectors must already be in
    // `setup.config`: that is where connector_inquiry finds the names it refuses. The new answers
    // then join the loaded ones.
    ProjectSetup setup = engine::read_project_for_add(files, sink, &platforms::connector_types());
    // Passing true lifts the rule about types that must be chosen together; an empty selection is
    // still refused.
    connector_inquiry(select_connectors(true), setup.config, setup.credentials);
    return AddAnswers{.files = files, .setup = std::move(setup)};
  });
}

}  // namespace corbel::cli::setup
