#pragma once
// The project's config schema, .schema/config.json: the lists of connector, user and group names
// and, per connector and asset type, the privileges that policies and default policies may name.
// The fixed schemas refer to its members, so it is the only schema that follows the project.

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/project/corbel.hpp"

namespace corbel::core::config::schema {

// A connector's asset types, each with the privilege names it allows.
using CapabilityMaps = std::map<std::string, std::map<std::string, std::set<std::string>>>;

// The values the config schema is built from. Texts are ordered by their bytes.
struct TemplateContext {
  // (connector, asset type, privileges): one per asset type of every connector, sorted.
  std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> privilege_map;
  // (connector, asset types): one per connector, also one without asset types, sorted.
  std::vector<std::pair<std::string, std::vector<std::string>>> type_map;
  std::vector<std::string> connectors;
  std::vector<std::string> users;
  std::vector<std::string> groups;

  bool operator==(const TemplateContext&) const = default;
};

// The context of a project with these connectors (and their capability maps), users and groups.
TemplateContext make_template_context(const std::set<std::string>& connectors,
                                      const CapabilityMaps& capability_maps,
                                      const std::set<std::string>& users,
                                      const std::set<std::string>& groups);

// The text of config.json for a context: four-space indentation, CR LF line breaks and no final
// line break.
std::string env_schema_text(const TemplateContext& context);

// The text of config.json for the project with these user and group names. A failure while
// building it comes with the context "rendering template".
std::string render_env_schema(const std::set<std::string>& users,
                              const std::set<std::string>& groups, const project::Corbel& project);

// The text of config.json for the project, with the users of every file matching
// "users/**/*.y*ml" and the groups of groups/groups.yaml, both read from the current directory.
// Errors: listing or reading a user file (unchanged). A groups file that is missing or does not
// read gives no groups.
std::string generate_env_schema(const project::Corbel& project);

// Writes `text` as .schema/config.json under `project_dir`; the four fixed schemas and the
// editor settings are left alone. Errors: "unable to find parent directory for <path>", the
// operating system's error when the directory cannot be created, "writing config schema" over
// the cause when the file cannot be written.
void write_config_schema(const std::string& text, const std::filesystem::path& project_dir);

// Writes config.json (generated first: its error writes nothing), users.json, groups.json,
// assets.json and tags.json under .schema and the editor settings .vscode/settings.json, in that
// order, each replacing its file whole. The first failure ends the call; later files are not
// written. Each file's failure carries its own context ("writing users schema", ...).
void write_schema_files(const project::Corbel& project, const std::filesystem::path& project_dir);

}  // namespace corbel::core::config::schema
