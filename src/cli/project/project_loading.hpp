#pragma once
// Opening a project: configuration, credentials, one connector per configured entry, and the
// project handle with the saved graph.

#include <filesystem>
#include <map>

#include "cli/project/known_connectors.hpp"
#include "common/diagnostics.hpp"
#include "core/connectors/connector_types.hpp"
#include "core/project/corbel.hpp"
#include "core/project/credentials.hpp"
#include "engine/project_source.hpp"

namespace corbel::cli {

// Builds one connector per entry of `config.connectors`, in map order, each constructor finished
// before the next. Errors: "unknown connector type: {}", "unable to find a connector called {} in
// {}", a connector name that cannot be a directory name, or the constructor's own error.
core::project::ConnectorMap build_connectors(
    const std::map<std::string, core::connectors::CredentialsMap>& credentials,
    const core::project::CorbelConfig& config, const std::filesystem::path& credentials_path,
    const std::filesystem::path& project_dir, diagnostics::Sink& sink = diagnostics::silent());

// When the credentials file is read. The commands that reach a platform read it as they open the
// project and build every connector from it. The commands that work from the last fetch alone
// (diff, plan, subgraph) need it only where a connector must reach its platform or use a
// credential (a Tableau plan with changes signs in for the site's id; a Snowflake plan that drops
// a role names the connector's role): such a connector reads the file then, and its error says
// "the connector <name> needs its credentials" over the reason (no file, no entry for it).
enum class CredentialsOnOpen { Read, WhenNeeded };

// Opens the project in `project_dir` (the command's project directory); the steps of adding the
// tags file to the saved graph go to `sink`. A fetch opens it without its last graph.
core::project::Corbel load_project(
    const std::filesystem::path& project_dir, diagnostics::Sink& sink = diagnostics::silent(),
    core::project::GraphOnOpen graph = core::project::GraphOnOpen::Load,
    CredentialsOnOpen credentials = CredentialsOnOpen::Read);

// The project in `project_dir` as the engine opens it: through `load_project`, with `sink`.
engine::ProjectSource project_source(const std::filesystem::path& project_dir,
                                     diagnostics::Sink& sink);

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
