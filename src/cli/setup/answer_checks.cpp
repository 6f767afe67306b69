/*
 * Judges the answers given to set-up prompts and completes file paths while they are typed. The
 * validators change no state: each turns an answer into a Verdict, and those that look at the file
 * system take an error there as "not found" instead of throwing. The path completer does keep
 * state: suggestions and completion both go through one update step, which leaves the matching
 * entries and their common prefix behind for either of them. Its errors are thrown, unlike those
 * of the validators.
 */
#include "cli/setup/answer_checks.hpp"

#include <algorithm>
#include <system_error>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/project/paths.hpp"

namespace corbel::cli::setup {

// Copies through the concrete type, so a holder of a base pointer gets a complete validator with
// its own state. Each derived class has to override this itself.
std::unique_ptr<AnswerValidator> NonEmptyValidator::clone_box() const {
  return std::make_unique<NonEmptyValidator>(*this);
}

Verdict NonEmptyValidator::validate(std::string_view answer) const {
  if (answer.empty()) return Verdict::refuse("Please enter an answer.");
  return Verdict::ok();
}

std::unique_ptr<AnswerValidator> NewDirectoryValidator::clone_box() const {
  return std::make_unique<NewDirectoryValidator>(*this);
}

Verdict NewDirectoryValidator::validate(std::string_view answer) const {
  std::error_code ignored;
  // With the error code this call does not throw: a path that cannot be examined counts as no
  // directory and passes. An existing regular file of that name passes as well.
  if (std::filesystem::is_directory(std::filesystem::path(answer), ignored)) {
    return Verdict::refuse("A directory called " + std::string(answer) +
                           " already exists. Choose a different project name, or run corbel "
                           "with the -o flag to overwrite.");
  }
  return Verdict::ok();
}

std::unique_ptr<AnswerValidator> ProjectNameValidator::clone_box() const {
  return std::make_unique<ProjectNameValidator>(*this);
}

Verdict ProjectNameValidator::validate(std::string_view answer) const {
  if (auto refusal = project_name_refusal(answer)) return Verdict::refuse(std::move(*refusal));
  return Verdict::ok();
}

PathValidator::PathValidator(std::optional<std::string> child, bool is_dir, std::string message,
                             std::optional<std::vector<std::string>> accepted)
    : child_(std::move(child)),
      accepted_(std::move(accepted)),
      message_(std::move(message)),
      is_dir_(is_dir) {}

std::unique_ptr<AnswerValidator> PathValidator::clone_box() const {
  return std::make_unique<PathValidator>(*this);
}

Verdict PathValidator::validate(std::string_view answer) const {
  // Compared with the answer as typed, before `child_` is joined, so a listed word such as "/skip"
  // passes without touching the file system.
  if (accepted_ && std::find(accepted_->begin(), accepted_->end(), answer) != accepted_->end()) {
    return Verdict::ok();
  }
  std::filesystem::path tested(answer);
  // With the child "dbt_project.yml", the answer "/work/dbt" is tested as
  // "/work/dbt/dbt_project.yml". An empty answer tests the child in the current directory.
  if (child_) tested /= *child_;
  std::error_code ignored;
  const bool found = is_dir_ ? std::filesystem::is_directory(tested, ignored)
                             : std::filesystem::is_regular_file(tested, ignored);
  return found ? Verdict::ok() : Verdict::refuse(message_);
}

std::optional<std::filesystem::path> expand_tilde(const std::filesystem::path& path) {
  auto first = path.begin();
  // Only a whole first component counts: "~/x" is expanded, while "~ann/x" and the empty path come
  // back unchanged.
  if (first == path.end() || *first != "~") return path;
  std::filesystem::path home;
  try {
    home = core::project::home_dir();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Joining with an empty path adds the final separator, so "/home/ann" becomes "/home/ann/".
  if (path == "~") return home / "";
  std::filesystem::path rest;
  for (auto it = std::next(first); it != path.end(); ++it) rest /= *it;
  // A final separator ("~/dir/") is kept: it tells the completer to list that directory.
  std::filesystem::path out = home / rest;
  // The empty last component of "~/dir/" may have restored the separator in the loop already; the
  // second test prevents a double one.
  if (path.string().ends_with('/') && !out.string().ends_with('/')) out += "/";
  return out;
}

std::unique_ptr<AnswerCompleter> PathCompleter::clone_box() const {
  return std::make_unique<PathCompleter>(*this);
}

void PathCompleter::update(const std::string& typed) {
  if (typed == input_) return;
  paths_.clear();
  const auto expanded = expand_tilde(typed);
  if (!expanded) throw Error("can't expand tilde");
  // The expanded text is stored because the entries below carry the full home path and are matched
  // against it by prefix.
  input_ = expanded->string();

  // The parent ignores a final separator: the parent of "/home/ann/" is "/home".
  std::string trimmed = input_;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.pop_back();
  std::filesystem::path fallback = std::filesystem::path(trimmed).parent_path();
  if (fallback.empty()) fallback = ".";
  // A final separator means "look inside": "/home/ann/" lists that directory, while "/home/an"
  // lists "/home" and leaves the prefix test to pick the matches.
  const std::filesystem::path scan = typed.ends_with('/') ? *expanded : fallback;

  std::error_code ec;
  if (std::filesystem::is_directory(scan, ec)) {
    std::filesystem::directory_iterator listing(scan, ec);
    if (ec == std::errc::no_such_file_or_directory) {
      listing = std::filesystem::directory_iterator(fallback, ec);
    }
    if (ec) throw Error(fs::os_error_text(ec.value()));
    for (auto it = listing; it != std::filesystem::directory_iterator();) {
      // The limit counts matches, not entries read, so a large directory is read on until enough
      // entries match or it ends.
      if (paths_.size() >= kMaxSuggestions) break;
      std::string entry = (scan / it->path().filename()).string();
      std::error_code kind;
      if (it->is_directory(kind)) entry += "/";
      // The size test drops an entry equal to the typed text, which would complete nothing. A
      // directory typed without its separator still qualifies, since its entry is one character
      // longer.
      if (entry.starts_with(input_) && entry.size() > input_.size()) paths_.push_back(entry);
      // Advancing with an error code lets a failure in the middle of the listing surface as Error,
      // like a failure to open it.
      it.increment(ec);
      if (ec) throw Error(fs::os_error_text(ec.value()));
    }
  }

  lcp_.clear();
  if (!paths_.empty()) {
    // In sorted order the prefix shared by the first and last entries is shared by all between
    // them, so two comparisons' worth of text is enough: "/w/data/" and "/w/date" give "/w/dat".
    // Sorting a copy keeps the suggestions in listing order.
    auto sorted = paths_;
    std::sort(sorted.begin(), sorted.end());
    const std::string& a = sorted.front();
    const std::string& b = sorted.back();
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    // Whole UTF-8 characters only: step back over continuation bytes.
    while (n > 0 && n < a.size() && (static_cast<unsigned char>(a[n]) & 0xC0) == 0x80) --n;
    lcp_ = a.substr(0, n);
  }
}

std::vector<std::string> PathCompleter::get_suggestions(const std::string& input) {
  update(input);
  return paths_;
}

std::optional<std::string> PathCompleter::get_completion(
    const std::string& input, const std::optional<std::string>& highlighted) {
  // Completion may be asked for a text that was not listed yet, so the state is brought up to date
  // before the prefix is used.
  update(input);
  if (highlighted) return highlighted;
  if (!lcp_.empty()) return lcp_;
  return std::nullopt;
}

}  // namespace corbel::cli::setup
