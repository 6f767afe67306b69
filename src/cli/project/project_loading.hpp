#pragma once
// Opening a project: configuration, credentials and one connector per configured entry, once per
// command; every step of the command works with the one project handle.

#include <filesystem>
#include <map>

#include "common/diagnostics.hpp"
#include "core/connectors/connector_types.hpp"
#include "core/project/corbel.hpp"
#include "core/project/credentials.hpp"

namespace corbel::cli {

// When the credentials file is read. The commands that reach a platform read it as they open the
// project and build every connector from it. The commands that work from the last fetch alone
// (diff, plan, subgraph) need it only where a connector must reach its platform or use a
// credential (a Tableau plan with changes signs in for the site's id; a Snowflake plan that drops
// a role names the connector's role): such a connector reads the file then, and its error says
// "the connector <name> needs its credentials" over the reason (no file, no entry for it).
enum class CredentialsOnOpen { Read, WhenNeeded };

// Opens the project in `project_dir` (the command's project directory); its connectors say what
// they do to `sink`. Its corbel_config.yaml is read with the checks of the project files: a text
// that is no configuration, an unknown key or connector type fails with a yaml::Error naming the
// file, the place and what to write instead; a missing file is "unable to find Corbel Config file
// at corbel_config.yaml - you can set this up by running `corbel new`", one that does not read
// "unable to read corbel_config.yaml", each over its cause.
core::project::Corbel load_project(const std::filesystem::path& project_dir,
                                   diagnostics::Sink& sink = diagnostics::silent(),
                                   CredentialsOnOpen credentials = CredentialsOnOpen::Read);

// True when `project_dir` holds a corbel_config.yaml that can be opened for reading as a regular
// file (whether it parses or not).
bool project_config_readable(const std::filesystem::path& project_dir);

// `load_project` for the commands that send the user to a project directory when there is none:
// a failure where corbel_config.yaml is missing or cannot be read as a file becomes "unable to
// find corbel_config.yaml - make sure you are in a Corbel project directory, or create a new
// project by running `corbel new`"; in a project directory the loader's own error comes out
// unchanged, with its causes (no credentials, a connector that cannot be built, a configuration
// that does not parse).
core::project::Corbel load_project_or_hint(const std::filesystem::path& project_dir,
                                           diagnostics::Sink& sink,
                                           CredentialsOnOpen credentials = CredentialsOnOpen::Read);

}  // namespace corbel::cli
