/*
 * Gives a test fixture a throwaway project and home and runs the built binary against them. A test
 * fills the directories with the writers, calls corbel(), then looks at the project's files
 * through read(). Both directories last as long as the fixture, so successive runs in one test see
 * each other's files.
 */
#include "support/project_with_home.hpp"

#include <utility>

namespace corbel::test {

ProcessResult ProjectWithHome::corbel(std::vector<std::string> args,
                                      std::map<std::string, std::string> env) {
  RunOptions options;
  options.cwd = project_.path();
  options.env = std::move(env);
  // Set after the caller's variables are copied, so a HOME given in env is overwritten.
  options.env["HOME"] = home_.path().string();
  return run_corbel(args, options);
}

void ProjectWithHome::write_config(const std::string& connectors_yaml) {
  // The text follows the colon directly, so the caller supplies the space or line break: " {}\n"
  // yields "connectors: {}".
  write_text(project_ / "corbel_config.yaml",
             "version: '0.0.1'\nname: p\nconnectors:" + connectors_yaml);
}

void ProjectWithHome::write_credentials(const std::string& text) {
  write_text(credentials_path(), text);
  // Readable by its owner only, as a file of secrets should be.
  std::filesystem::permissions(
      credentials_path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::filesystem::path ProjectWithHome::credentials_path() const {
  return home_ / ".corbel/connectors.yaml";
}

void ProjectWithHome::write_empty_project() {
  write_config(" {}\n");
  write_credentials("{}\n");
}

std::string ProjectWithHome::read(const std::string& relative) const {
  return read_text(project_.path() / relative);
}

void ProjectWithHome::write(const std::string& relative, const std::string& text) const {
  write_text(project_.path() / relative, text);
}

void ProjectWithHome::edit(const std::string& relative, const std::string& from,
                           const std::string& to) const {
  std::string text = read(relative);
  const auto at = text.find(from);
  // ASSERT_NE returns from edit when the text is missing, so the file stays as it was.
  ASSERT_NE(at, std::string::npos) << relative << " lacks " << from << ":\n" << text;
  text.replace(at, from.size(), to);
  write(relative, text);
}

}  // namespace corbel::test
