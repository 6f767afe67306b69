/*
 * Builds the messages printed while a project is set up and returns them as strings, so the caller
 * decides where and when they appear. The texts bring their own line ends and need nothing added
 * around them. Paths go into the messages as they are, while the project name is first made fit
 * for a shell, because the user is meant to copy that line into a terminal.
 */
#include "cli/render/project_text.hpp"

#include "common/console.hpp"

namespace corbel::cli::render {

std::string project_files_started_text() { return "Creating project files...\n"; }

std::string directory_exists_text(const std::filesystem::path& dir) {
  return "Directory " + dir.string() + " already exists. Continuing.\n";
}

std::string file_kept_text(const std::filesystem::path& path) {
  return "File " + path.string() + " already exists. Keeping it.\n";
}

std::string repository_kept_text(const std::filesystem::path& git_dir) {
  return "Git repository " + git_dir.string() + " already exists. Keeping it.\n";
}

namespace {

// `word` as one word of a POSIX shell command line: as it stands when it holds only characters
// that no shell treats specially, else in single quotes (a quote inside as '\'').
std::string shell_word(const std::string& word) {
  // The empty word needs its own test: the search finds no special character in it, and unquoted
  // it would vanish from the command line.
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_-.,/+@%:=") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string project_created_text(const std::string& project_name) {
  return "\n\nCongratulations, your corbel project has been created and configured!\n"
         "To get started, run the following commands:\n\n"
         "\t$ cd " +
         shell_word(project_name) +
         "\n"
         "\t$ corbel bootstrap\n\n\n";
}

std::string connectors_added_text() {
  return "\n\nSuccessfully added connectors to your project!\n"
         "To get started, run the following command:\n\n"
         "\t$ corbel bootstrap\n\n\n";
}

std::string removed_configuration_text(engine::RemovedConfiguration what) {
  switch (what) {
    case engine::RemovedConfiguration::GroupsFile:
      return "removed existing groups file\n";
    case engine::RemovedConfiguration::AssetDirectory:
      return "removed existing asset directory\n";
    case engine::RemovedConfiguration::UsersDirectory:
      return "removed existing users directory\n";
  }
  // Reached only by a value outside the three enumerators; the empty text then prints nothing.
  return "";
}

std::string bootstrapped_text() {
  return console::green("\nSuccessfully bootstrapped your environment! \U0001F389\U0001F389") +
         "\n";
}

}  // namespace corbel::cli::render
