#pragma once
// The guided questions of `new` and `add`: the project name, the connector types, and per
// connector its name and its platform's questions, each proven by connecting where the platform
// allows it.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/project/corbel_config.hpp"
#include "engine/add_connectors.hpp"
#include "engine/new_project.hpp"

namespace corbel::cli::setup {

using engine::CredentialsByConnector;
using engine::ProjectSetup;

// The connector types offered: every known type, by name.
const std::vector<std::string>& connector_type_options();

// Installs the look of every later prompt.
void set_prompt_style();

std::string project_name_inquiry(bool overwrite, const std::optional<std::string>& project_name);

// The check of the connector selection: "Please select one or more connectors." for none; unless
// `is_add`, the refusal of a type chosen without the type it must be chosen with
// (ConnectorType::chosen_with: "dbt depends on Snowflake").
std::optional<std::string> check_connector_selection(const std::vector<std::string>& chosen,
                                                     bool is_add);
std::vector<std::string> select_connectors(bool is_add);
// The name of a new connector of `type`; a name in `taken` (the project's connectors) is refused
// and asked again.
std::string connector_name_inquiry(const std::string& type, std::set<std::string> taken = {});

// For each type: the name, the questions of the type's entry of the connector-type table, and on
// success an entry in `config.connectors` and in `credentials` (with "type" added). A skipped
// connector leaves no trace.
void connector_inquiry(std::vector<std::string> types, core::project::CorbelConfig& config,
                       CredentialsByConnector& credentials);

// The interactive road of `new`, on the alternate screen.
ProjectSetup project_inquiry(bool overwrite, const std::optional<std::string>& project_name);

// The answers of `corbel add`: the project of the working directory with the new connectors, and
// where it is written back.
struct AddAnswers {
  engine::AddConnectorsFiles files;
  ProjectSetup setup;
};

// The questions of `corbel add`, on the alternate screen, over the project of the working
// directory (see engine::read_project_for_add, which tells `sink` what reading it says).
AddAnswers add_connectors_inquiry(diagnostics::Sink& sink);

}  // namespace corbel::cli::setup
