/*
 * Builds the project's config schema, which limits the names, asset types and privileges its files
 * may use, and writes it beside the fixed schemas. Connector, user and group names are gathered in
 * sets; make_template_context joins them with the capability maps into sorted rows, and
 * env_schema_text turns the rows into if/then rules. render_env_schema serves callers that already
 * hold the user and group names, while generate_env_schema reads them from the project's files
 * first. Writing is a separate last step, so rendering alone touches no file.
 */
#include "core/config/schema/env_schema.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/config/schema/fixed_schemas.hpp"
#include "core/config/schema/schema_json.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/users_config.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::config::schema {

namespace {

using nlohmann::ordered_json;

template <class T>
std::vector<T> sorted(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// `if` of a rule: the asset file's identifier names connector C (and, when given, asset type T).
ordered_json identifier_condition(const std::string& connector, const std::string* asset_type) {
  // In nlohmann's brace syntax, a list whose elements are all pairs starting with a string becomes
  // an object, while a lone string in braces, as in `required` below, becomes a one-element array.
  // Adding or dropping a brace level here changes the JSON shape without a compile error.
  ordered_json properties = {{"connector", {{"const", connector}}}};
  ordered_json required = {"connector"};
  if (asset_type != nullptr) {
    properties["asset type"] = {{"const", *asset_type}};
    required.push_back("asset type");
  }
  // `properties` accepts an object that lacks the key, so both `required` lists matter: without
  // them a file with no identifier, or with no connector in it, would meet the condition and fall
  // under every connector's rule.
  return {{"properties", {{"identifier", {{"properties", properties}, {"required", required}}}}},
          {"required", {"identifier"}}};
}

// Privileges: a list of the allowed names, or null.
ordered_json privileges_choice(const std::vector<std::string>& privileges) {
  return {{"anyOf",
           {{{"type", "array"}, {"items", {{"type", "string"}, {"enum", privileges}}}},
            {{"type", "null"}}}}};
}

ordered_json policy_rule(const std::string& connector, const std::string& asset_type,
                         const std::vector<std::string>& privileges) {
  // For connector "pg", asset type "table" and privileges {"read"}, a file identified as a pg
  // table may give each policy the privileges ["read"], [] or null, but not ["write"]. Files with
  // another identifier skip the `then` part.
  return {{"if", identifier_condition(connector, &asset_type)},
          {"then",
           {{"properties",
             {{"policies",
               {{"items", {{"properties", {{"privileges", privileges_choice(privileges)}}}}}}}}}}}};
}

ordered_json target_type_rule(const std::string& connector,
                              const std::vector<std::string>& asset_types) {
  // Tests the connector alone, because a default policy names its own target type, which need not
  // be the asset type of the file it stands in.
  return {{"if", identifier_condition(connector, nullptr)},
          {"then",
           {{"properties",
             {{"default policies",
               {{"items", {{"properties", {{"target type", {{"enum", asset_types}}}}}}}}}}}}}};
}

ordered_json default_policy_rule(const std::string& connector, const std::string& asset_type,
                                 const std::vector<std::string>& privileges) {
  // The asset type is tested inside each entry of "default policies", so entries of one file can
  // have different target types and each meets only its own privilege list. Requiring "target
  // type" keeps an entry without one from matching every such rule.
  ordered_json by_target = {
      {"if",
       {{"properties", {{"target type", {{"const", asset_type}}}}}, {"required", {"target type"}}}},
      {"then", {{"properties", {{"privileges", privileges_choice(privileges)}}}}}};
  // allOf takes an array, so the single rule is wrapped explicitly instead of leaving its shape to
  // brace deduction.
  ordered_json all_of = ordered_json::array({std::move(by_target)});
  return {{"if", identifier_condition(connector, nullptr)},
          {"then", {{"properties", {{"default policies", {{"items", {{"allOf", all_of}}}}}}}}}};
}

ordered_json name_list(const std::vector<std::string>& names) {
  return {{"type", "string"}, {"enum", names}};
}

// Writes one schema file under `project_dir`, replacing it whole, without following a link out
// of the project.
void write_schema_file(const std::filesystem::path& project_dir, const std::filesystem::path& path,
                       const std::string& text, const std::string& context) {
  if (!path.has_parent_path()) {
    throw Error("unable to find parent directory for " + path.string());
  }
  // A file in the way of the directory is the system's error, without the context.
  fs::create_dirs(path.parent_path());
  with_context(context, [&] { fs::ConfinedDir(project_dir).write_file(path, text); });
}

}  // namespace

// Flattens the nested capability maps into one privilege_map row per connector and asset type, and
// one type_map row per connector. A connector "pg" with types "table" and "schema" gives two
// privilege rows and the type row ("pg", ["schema", "table"]).
TemplateContext make_template_context(const std::set<std::string>& connectors,
                                      const CapabilityMaps& capability_maps,
                                      const std::set<std::string>& users,
                                      const std::set<std::string>& groups) {
  TemplateContext context{.privilege_map = {},
                          .type_map = {},
                          .connectors = {connectors.begin(), connectors.end()},
                          .users = {users.begin(), users.end()},
                          .groups = {groups.begin(), groups.end()}};
  for (const auto& name : connectors) {
    std::vector<std::string> asset_types;
    // A connector without capability maps still gets a type row, with an empty list, so its target
    // type rule allows no type at all.
    if (auto found = capability_maps.find(name); found != capability_maps.end()) {
      for (const auto& [asset_type, privileges] : found->second) {
        asset_types.push_back(asset_type);
        context.privilege_map.emplace_back(
            name, asset_type, std::vector<std::string>(privileges.begin(), privileges.end()));
      }
    }
    context.type_map.emplace_back(name, sorted(std::move(asset_types)));
  }
  // Capability maps of connectors outside the connector list still give privilege rules.
  for (const auto& [name, types] : capability_maps) {
    // Listed connectors had their rows added above; taking them again would double their privilege
    // rules. The others get no type row, so their target types stay unrestricted.
    if (connectors.contains(name)) continue;
    for (const auto& [asset_type, privileges] : types) {
      context.privilege_map.emplace_back(
          name, asset_type, std::vector<std::string>(privileges.begin(), privileges.end()));
    }
  }
  // Sorting makes the order of the rows, and so of the rules in the text, independent of the order
  // in which the maps were walked.
  context.privilege_map = sorted(std::move(context.privilege_map));
  context.type_map = sorted(std::move(context.type_map));
  context.type_map.erase(std::unique(context.type_map.begin(), context.type_map.end()),
                         context.type_map.end());
  return context;
}

// Each privilege row is used twice, once for an asset's own policies and once for default
// policies. Two privilege rows and one type row therefore give two rules in policy_matcher and
// three in default_policy_matcher.
std::string env_schema_text(const TemplateContext& context) {
  ordered_json policy_rules = ordered_json::array();
  for (const auto& [connector, asset_type, privileges] : context.privilege_map) {
    policy_rules.push_back(policy_rule(connector, asset_type, privileges));
  }
  ordered_json default_rules = ordered_json::array();
  for (const auto& [connector, asset_types] : context.type_map) {
    default_rules.push_back(target_type_rule(connector, asset_types));
  }
  for (const auto& [connector, asset_type, privileges] : context.privilege_map) {
    default_rules.push_back(default_policy_rule(connector, asset_type, privileges));
  }
  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // in the written file.
  ordered_json properties = ordered_json::object();
  properties["connectors"] = name_list(context.connectors);
  properties["users"] = name_list(context.users);
  properties["groups"] = name_list(context.groups);
  properties["policy_matcher"] = {{"allOf", std::move(policy_rules)}};
  properties["default_policy_matcher"] = {{"allOf", std::move(default_rules)}};
  ordered_json document = ordered_json::object();
  document["$id"] = ".schema/config.json";
  document["type"] = "object";
  document["properties"] = std::move(properties);
  return schema_json_text(document, FinalLineBreak::No);
}

std::string render_env_schema(const std::set<std::string>& users,
                              const std::set<std::string>& groups, const project::Corbel& project) {
  // The context also covers collecting the capability maps, so an error raised there is reported
  // as a rendering error too.
  return with_context("rendering template", [&] {
    std::set<std::string> connectors;
    for (const auto& [name, connector] : project.connectors) connectors.insert(name);
    return env_schema_text(
        make_template_context(connectors, project.connector_capability_maps(), users, groups));
  });
}

// Reads names from the files under project.project_dir. An error in listing or reading user files
// reaches the caller, whereas a groups file that fails to read only leaves the group list empty.
std::string generate_env_schema(const project::Corbel& project) {
  std::set<std::string> users;
  for (const auto& [path, user] : users::read_user_config_files(
           users::get_user_config_paths(project.project_dir), project.project_dir)) {
    // Records are keyed by path, so two files may carry the same user name; the set lists it once.
    users.insert(user.name);
  }
  std::set<std::string> groups;
  try {
    for (const auto& name :
         users::config_group_names(users::read_group_config_file(project.project_dir))) {
      groups.insert(name);
    }
  } catch (const std::exception&) {
    // No readable groups file: the schema lists no groups.
  }
  return render_env_schema(users, groups, project);
}

void write_config_schema(const std::string& text, const std::filesystem::path& project_dir) {
  write_schema_file(project_dir, project::schema_dir(project_dir) / "config.json", text,
                    "writing config schema");
}

void write_schema_files(const project::Corbel& project, const std::filesystem::path& project_dir) {
  // Generated before the first write, so a user file that cannot be read stops the call with the
  // schema files untouched. The writes that follow are separate: if one fails, those before it
  // stay in place. Input comes from the project's own directory, output goes to `project_dir`.
  const std::string config = generate_env_schema(project);
  const auto dir = project::schema_dir(project_dir);
  write_schema_file(project_dir, dir / "config.json", config, "writing config schema");
  write_schema_file(project_dir, dir / "users.json", users_schema_text(), "writing users schema");
  write_schema_file(project_dir, dir / "groups.json", groups_schema_text(),
                    "writing groups schema");
  write_schema_file(project_dir, dir / "assets.json", assets_schema_text(),
                    "writing assets schema");
  write_schema_file(project_dir, dir / "tags.json", tags_schema_text(), "writing tags schema");
  write_schema_file(project_dir, project::vscode_settings_file(project_dir), vscode_settings_text(),
                    "writing vscode settings");
}

}  // namespace corbel::core::config::schema
