#include "cli/render/edit_outcome_text.hpp"

#include <fmt/format.h>

#include "common/console.hpp"

namespace corbel::cli::render {

std::string edit_outcome_text(const engine::EditOutcome& outcome) {
  std::string out;
  for (const auto& change : outcome.changes) {
    out += fmt::format("  {} {}\n", change.content ? "changed" : "deleted", change.path.string());
  }
  return out;
}

std::string rename_started_text(std::string_view kind, const std::string& old_name,
                                const std::string& new_name) {
  return fmt::format(
      "updating references from {} `{}` to `{}` in your project configuration files\n", kind,
      old_name, new_name);
}

std::string remove_started_text(std::string_view kind, const std::string& name) {
  return fmt::format("Removing references to {} {} from your project configuration files\n", kind,
                     name);
}

std::string edit_succeeded_text(const engine::EditOutcome& outcome) {
  return console::green("Success") + "\n" + edit_outcome_text(outcome);
}

std::string user_kept_on_platforms_text(const std::string& name) {
  // The edit touches the project files only; the accounts stay, and with them the user's file.
  return fmt::format(
      "{} was removed from the project's groups and grants: `corbel plan` shows the revocation of "
      "each of them on every connector; the user's accounts on the platforms are not deleted, and "
      "the user file keeps them, with no groups, while they exist\n",
      name);
}

}  // namespace corbel::cli::render
