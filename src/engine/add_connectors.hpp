#pragma once
// `corbel add`: connectors added to the project of the working directory, from the answers of the
// guided set-up.

#include <filesystem>

#include "core/connectors/connector_types.hpp"
#include "engine/new_project.hpp"

namespace corbel::engine {

// Where the project that gains connectors keeps its configuration and the user's credentials.
struct AddConnectorsFiles {
  std::filesystem::path config;
  std::filesystem::path credentials;
};

// The project's configuration and every credential of the credentials file, which the answers
// extend. Errors, over the readers' own: "unable to read Corbel Config file at (<config>); you
// must be in an existing project to run 'corbel add'", "unable to read Corbel connectors file
// file at (<credentials>); you must set up a project with 'corbel new' before running 'corbel
// add'". What reading the credentials says goes to `sink`. With `known_types`, each connector
// entry of the configuration is checked as when a project is opened (CorbelConfig::read_from_file);
// an error at a place in the file names it (core::project::read_config_naming_file).
ProjectSetup read_project_for_add(
    const AddConnectorsFiles& files, diagnostics::Sink& sink,
    const core::connectors::ConnectorTypeTable* known_types = nullptr);

// Writes `setup` (the read project with the new connectors) back: both files are checked to open
// for writing first ("Opening Corbel Config file at (<config>)", "Opening Corbel Connectors file
// at (<credentials>)" over the system's error), so that nothing is written when either cannot
// be; then each is replaced whole by renaming a finished copy over it (the credentials file,
// through its links, with mode 0600), so an interruption leaves the old or the new file.
void add_connectors(const ProjectSetup& setup, const AddConnectorsFiles& files);

}  // namespace corbel::engine
