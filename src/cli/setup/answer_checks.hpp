#pragma once
// What the set-up adds to its prompts: answer validators and a file-path completer with home
// directory expansion.
//
//   TextPrompt("dbt project directory:")
//       .with_validator(NonEmptyValidator{})
//       .with_validator(PathValidator(std::string("dbt_project.yml"), false, "...", {{"/skip"}}))
//       .with_autocomplete(PathCompleter{});
//
// Validators run in the order they were added each time an answer is submitted; the first that
// refuses shows its message and the prompt stays open. A validator never fails; a completer fails
// only when it cannot expand "~" or list a directory, which ends the prompt.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/new_project.hpp"

namespace corbel::cli::setup {

// The outcome of checking one answer: valid, or refused with the message to show.
struct Verdict {
  bool valid = true;
  std::string message;
  static Verdict ok() { return {}; }
  static Verdict refuse(std::string text) { return {false, std::move(text)}; }
  bool operator==(const Verdict&) const = default;
};

class AnswerValidator {
 public:
  virtual ~AnswerValidator() = default;
  virtual std::unique_ptr<AnswerValidator> clone_box() const = 0;
  virtual Verdict validate(std::string_view answer) const = 0;
};

class AnswerCompleter {
 public:
  virtual ~AnswerCompleter() = default;
  virtual std::unique_ptr<AnswerCompleter> clone_box() const = 0;
  // Suggestions for the typed text. Throws Error when they cannot be computed.
  virtual std::vector<std::string> get_suggestions(const std::string& input) = 0;
  // The text that replaces the typed text when the completion key is pressed, or none.
  virtual std::optional<std::string> get_completion(
      const std::string& input, const std::optional<std::string>& highlighted) = 0;
};

// Refuses the empty answer with "Please enter an answer." (an answer of spaces is valid).
class NonEmptyValidator : public AnswerValidator {
 public:
  std::unique_ptr<AnswerValidator> clone_box() const override;
  Verdict validate(std::string_view answer) const override;
};

// Refuses an answer that names an existing directory (relative to the current directory).
class NewDirectoryValidator : public AnswerValidator {
 public:
  std::unique_ptr<AnswerValidator> clone_box() const override;
  Verdict validate(std::string_view answer) const override;
};

// The refusal of a project name that does not name one directory below the current one.
using engine::project_name_refusal;

// Refuses an answer that project_name_refusal refuses, with its text.
class ProjectNameValidator : public AnswerValidator {
 public:
  std::unique_ptr<AnswerValidator> clone_box() const override;
  Verdict validate(std::string_view answer) const override;
};

// Accepts an answer listed in `accepted`; otherwise the answer joined with `child` (when given)
// must be an existing directory (`is_dir`) or file, else `message`. No "~" expansion.
class PathValidator : public AnswerValidator {
 public:
  PathValidator(std::optional<std::string> child, bool is_dir, std::string message,
                std::optional<std::vector<std::string>> accepted);
  std::unique_ptr<AnswerValidator> clone_box() const override;
  Verdict validate(std::string_view answer) const override;

 private:
  std::optional<std::string> child_;
  std::optional<std::vector<std::string>> accepted_;
  std::string message_;
  bool is_dir_;
};

// Suggests up to 15 entries of the directory the typed text points into (directories with a
// final "/"), in listing order; completion takes the highlighted suggestion, else the longest
// common prefix of the suggestions. A directory is listed once per change of the typed text.
class PathCompleter : public AnswerCompleter {
 public:
  static constexpr std::size_t kMaxSuggestions = 15;
  std::unique_ptr<AnswerCompleter> clone_box() const override;
  std::vector<std::string> get_suggestions(const std::string& input) override;
  std::optional<std::string> get_completion(const std::string& input,
                                            const std::optional<std::string>& highlighted) override;

 private:
  void update(const std::string& typed);
  std::string input_;
  std::vector<std::string> paths_;
  std::string lcp_;
};

// `path` with a leading "~" component replaced by the home directory ("~" alone gives the home
// directory with a final separator); none when there is no home directory.
std::optional<std::filesystem::path> expand_tilde(const std::filesystem::path& path);

}  // namespace corbel::cli::setup
