#include "engine/add_connectors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/error.hpp"
#include "common/fs.hpp"

namespace corbel::engine {

namespace project = core::project;

namespace {

// Fails with `context` over the system error when `path` is not an existing file that can be
// opened for writing; nothing is created or emptied.
void check_writable(const std::filesystem::path& path, const std::string& context) {
  with_context(context, [&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw Error(fs::os_error_text(errno));
    ::close(fd);
  });
}

}  // namespace

ProjectSetup read_project_for_add(const AddConnectorsFiles& files, diagnostics::Sink& sink,
                                  const core::connectors::ConnectorTypeTable* known_types) {
  auto config =
      with_context("unable to read Corbel Config file at (" + files.config.string() +
                       "); you must be in an existing project to run 'corbel add'",
                   [&] { return project::read_config_naming_file(files.config, known_types); });
  auto credentials =
      with_context("unable to read Corbel connectors file file at (" + files.credentials.string() +
                       "); you must set up a project with 'corbel new' before running 'corbel add'",
                   [&] { return project::fetch_credentials(files.credentials, sink); });
  return ProjectSetup{.config = std::move(config), .credentials = std::move(credentials)};
}

void add_connectors(const ProjectSetup& setup, const AddConnectorsFiles& files) {
  check_writable(files.config, "Opening Corbel Config file at (" + files.config.string() + ")");
  check_writable(files.credentials,
                 "Opening Corbel Connectors file at (" + files.credentials.string() + ")");
  const std::string config_text = setup.config.to_yaml();
  const std::string credentials_text = project::credentials_to_yaml(setup.credentials);
  // The configuration is the project's own file: written through a link only to a place in the
  // project's directory, as it is read.
  const std::filesystem::path config_dir =
      files.config.has_parent_path() ? files.config.parent_path() : ".";
  fs::ConfinedDir(config_dir).replace_file_content(files.config, config_text);
  fs::write_file_atomic(std::filesystem::canonical(files.credentials), credentials_text, 0600);
}

}  // namespace corbel::engine
