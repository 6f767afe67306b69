#pragma once
// The set-up's questions: a text question (validation, path completion, hidden input for
// passwords), a select over fixed options, a multi-select with filtering and paging, and a yes/no
// confirmation, drawn on the terminal and answered with the keyboard.
//
//   std::string name = TextPrompt("Project Name")
//                          .with_default("corbel")
//                          .with_placeholder("corbel")
//                          .with_validator(NonEmptyValidator{})
//                          .prompt();
//
// Ctrl-C ends a question with PromptError("the question was interrupted"), Esc with
// PromptError("the question was cancelled"); without a terminal the question is not asked and
// PromptError says so.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/setup/answer_checks.hpp"
#include "common/error.hpp"

namespace corbel::cli::setup {

struct PromptError : Error {
  using Error::Error;
};

// The look of every later prompt of the process.
struct PromptStyle {
  std::string prefix = "?";
  std::string answered_prefix = ">";
  std::string highlighted_prefix = ">";
  std::string checked = "[x]";
  std::string unchecked = "[ ]";
  // 24-bit colours; none: the default look.
  std::optional<std::array<int, 3>> prefix_colour;
  std::optional<std::array<int, 3>> answer_colour;
  std::optional<std::array<int, 3>> help_colour;
  std::optional<std::array<int, 3>> checked_colour;
};
void set_render_style(PromptStyle style);
const PromptStyle& render_style();

class TextPrompt {
 public:
  explicit TextPrompt(std::string message) : message_(std::move(message)) {}
  TextPrompt& with_default(std::string text);
  TextPrompt& with_placeholder(std::string text);
  TextPrompt& with_help(std::string text);
  template <class V>
  TextPrompt& with_validator(V validator) {
    validators_.push_back(std::make_unique<V>(std::move(validator)));
    return *this;
  }
  template <class C>
  TextPrompt& with_autocomplete(C completer) {
    completer_ = std::make_unique<C>(std::move(completer));
    return *this;
  }
  // Input shown as "*"; Ctrl-R shows it when `toggle` is set.
  TextPrompt& as_password(bool toggle);
  std::string prompt();

 private:
  std::string message_;
  std::optional<std::string> default_;
  std::optional<std::string> placeholder_;
  std::optional<std::string> help_;
  std::vector<std::unique_ptr<AnswerValidator>> validators_;
  std::unique_ptr<AnswerCompleter> completer_;
  bool password_ = false;
  bool toggle_ = false;
};

// Checks a chosen set of a multi-select: none (valid) or the message to show.
using SelectionCheck = std::function<std::optional<std::string>(const std::vector<std::string>&)>;

class MultiSelectPrompt {
 public:
  static constexpr std::size_t kPageSize = 7;
  MultiSelectPrompt(std::string message, std::vector<std::string> options)
      : message_(std::move(message)), options_(std::move(options)) {}
  MultiSelectPrompt& with_help(std::string text);
  MultiSelectPrompt& with_check(SelectionCheck check);
  // The chosen options in the order of the option list.
  std::vector<std::string> prompt();

 private:
  std::string message_;
  std::vector<std::string> options_;
  std::optional<std::string> help_;
  SelectionCheck check_;
};

class SelectPrompt {
 public:
  SelectPrompt(std::string message, std::vector<std::string> options)
      : message_(std::move(message)), options_(std::move(options)) {}
  SelectPrompt& with_help(std::string text);
  std::string prompt();

 private:
  std::string message_;
  std::vector<std::string> options_;
  std::optional<std::string> help_;
};

// Answered with y/yes or n/no (any case) and Enter; no default.
class ConfirmPrompt {
 public:
  explicit ConfirmPrompt(std::string message) : message_(std::move(message)) {}
  bool prompt();

 private:
  std::string message_;
};

}  // namespace corbel::cli::setup
