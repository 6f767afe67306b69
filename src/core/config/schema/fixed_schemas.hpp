#pragma once
// The four fixed JSON Schema documents (draft-07) of the project files and the editor settings
// that map each of them to its files. The fixed schemas take the names of connectors, users and
// groups and the privilege rules from the project's config schema (config.json) by reference, so
// they never change with the project.

#include <string>

namespace corbel::core::config::schema {

// The texts as written: four-space indentation, CR LF line breaks, a final line break.
const std::string& users_schema_text();
const std::string& groups_schema_text();
const std::string& assets_schema_text();
const std::string& tags_schema_text();
const std::string& vscode_settings_text();

}  // namespace corbel::core::config::schema
