/*
 * Builds the JSON Schema documents for user, group, asset and tag files, and the editor settings
 * that tie them to file patterns, as ordered_json trees spelled out in nested braces. Small
 * helpers produce the recurring fragments, one builder per document puts them together, and the
 * public functions render each tree through schema_json_text once and keep the text. Names and
 * privilege rules are reached by references into config.json, so the property names used here must
 * exist there. The order of members in the braces is their order in the written text.
 */
#include "core/config/schema/fixed_schemas.hpp"

#include <nlohmann/json.hpp>

#include "core/config/schema/schema_json.hpp"

namespace corbel::core::config::schema {

namespace {

using nlohmann::ordered_json;

// Selects the dialect for validators. Under draft-07 the keywords beside a $ref are ignored, which
// the fragments below allow for.
constexpr const char* kDraft07 = "http://json-schema.org/draft-07/schema#";

// A reference to one of the lists of the config schema.
ordered_json config_ref(const char* property) {
  // nlohmann turns a list of [text, value] pairs into an object, so the double braces matter: a
  // single pair would give an array of two texts. For "groups" the result is {"$ref":
  // "config.json#/properties/groups"}, with no description, since one beside the $ref would have
  // no effect.
  return {{"$ref", std::string("config.json#/properties/") + property}};
}

// Checks the type only; an empty text passes.
ordered_json string_property(const char* description) {
  return {{"type", "string"}, {"description", description}};
}

ordered_json boolean_property(const char* description) {
  return {{"type", "boolean"}, {"description", description}};
}

// `items` is the schema for each element, not a list of elements. The description sits on the
// array, where it still counts when `items` is a bare $ref. An empty list passes.
ordered_json list_of(ordered_json items, const char* description) {
  return {{"type", "array"}, {"items", std::move(items)}, {"description", description}};
}

// Connector name -> connector-specific text.
ordered_json identifiers_property(const char* description) {
  // No key is listed under "properties", so propertyNames tests each key and additionalProperties
  // each value. {"Snowflake": "MY_GROUP"} passes if config.json accepts Snowflake as a connector
  // name; a number or a nested object as the value does not.
  return {{"type", "object"},
          {"propertyNames", config_ref("connectors")},
          {"additionalProperties", {{"type", "string"}}},
          {"description", description}};
}

// The readers of the project files refuse every key that is not listed here (and list these in
// their refusal), so each object below says `additionalProperties: false`: the editor flags what
// corbel would refuse.
ordered_json users_schema() {
  // The top level is an object, so a file describes one user, unlike the groups document with its
  // array. "identifiers" has to be present but may be empty, as no minimum number of members is
  // set.
  return {
      {"$schema", kDraft07},
      {"$id", ".schema/users.json"},
      {"type", "object"},
      {"required", {"name", "identifiers"}},
      {"additionalProperties", false},
      {"properties",
       {{"name", string_property(
                     "The name that will be used to refer to this user in Corbel configurations")},
        {"member of",
         list_of(config_ref("groups"), "A list of the groups this user is a member of")},
        {"identifiers",
         identifiers_property("The connector-specific identities of this user. Corbel will combine "
                              "users based on their email addresses, but this allows you to merge "
                              "users in whatever way makes the most sense.")}}}};
}

// The rules for a single group sit under "items", and the required list there applies to each
// element. {"name"} in braces becomes the one-element array ["name"], which is the form "required"
// needs.
ordered_json groups_schema() {
  return {
      {"$schema", kDraft07},
      {"$id", ".schema/groups.json"},
      {"type", "array"},
      {"description",
       "An array of groups and their group membership. Corbel groups can be nested, and Corbel "
       "handles the conversion for connectors that don't support nested groups"},
      {"items",
       {{"type", "object"},
        {"required", {"name"}},
        {"additionalProperties", false},
        {"properties",
         {{"name",
           string_property(
               "The name of the group. This is the name the group will be referred to throughout "
               "the Corbel configuration files.\n\nIf the name of a group begins with a connector "
               "name, followed by two colons, that group will only be created on the specified "
               "platform only. Otherwise, the group will be created on all connected platforms. "
               "For example Tableau::Accounting will be a group called Accounting that exists in "
               "Tableau only.")},
          {"member of",
           list_of(config_ref("groups"), "Names of the groups that this group is a member of")},
          {"description", string_property("Description of the groups")},
          {"identifiers",
           identifiers_property(
               "(Optional) Connector-specific names for the group. For example, a value of "
               "Snowflake: MY_GROUP would create a group called MY_GROUP on Snowflake. Corbel will "
               "use value in the name field as the group name on connectors without a custom name "
               "specified here.")}}}}}};
}

// Members shared by policies and default policies: privileges, grantees and metadata.
ordered_json privileges_property() {
  // The null branch admits a `privileges:` key with nothing after it, which YAML reads as null;
  // the key is present, so "required" is met too. Only the element type is checked here, because
  // the valid names depend on connector and asset type and come from config.json.
  return {
      {"anyOf",
       {{{"type", "array"},
         {"items", {{"type", "string"}}},
         {"description", "The connector-specific privileges to be applied as part of this policy"}},
        {{"type", "null"}}}}};
}

// `list` is the name of a config.json property, not the key under which the result is stored.
ordered_json grantee_property(const char* list, const char* description) {
  return list_of(config_ref(list), description);
}

// Keys are free but each value must be text: an unquoted 3 in YAML is a number and is flagged,
// while "3" in quotes passes.
ordered_json metadata_property() {
  return {{"type", "object"},
          {"additionalProperties", {{"type", "string"}}},
          {"description", "Key-value pairs of metadata that are specific to this policy"}};
}

// At least one of groups and users.
ordered_json grantees_required() { return {{{"required", {"groups"}}}, {{"required", {"users"}}}}; }

// Both grantee texts are shared by policies and default policies, so an edit shows up in both
// places.
constexpr const char* kGroupsGrantee =
    "The groups that this policy is granted to. Every policy must be applied to one or more "
    "groups or users.";
constexpr const char* kUsersGrantee =
    "The users that this policy is granted to. Every policy must be applied to one or more groups "
    "or users.";

// Optional leading slash, then single-asterisk segments optionally ending in a double-asterisk
// segment and a trailing slash, or a lone double asterisk.
constexpr const char* kDefaultPolicyPathPattern =
    R"(^(?:\/)?(?:(?:\*)(?:\/\*)*?(?:\/\*\*)?(?:\/)?|\*\*)$)";

ordered_json assets_schema() {
  // This object and the two after it are built as locals and moved into "$defs" at the end, which
  // keeps the main document short and lets it refer to them by name.
  ordered_json identifier = {
      {"type", "object"},
      {"additionalProperties", false},
      {"required", {"name", "asset type", "connector"}},
      {"description", "The identifier for the data asset managed in the file"},
      {"properties",
       {{"name", string_property("The name of the data asset")},
        {"id", string_property("The Corbel-specific stable identifier for the asset")},
        {"asset type", string_property("The asset type")},
        {"connector", config_ref("connectors")}}}};
  // "required" and "anyOf" apply together: privileges alone fails, privileges with groups or with
  // users passes, and so does giving both, since anyOf accepts more than one match.
  ordered_json policy = {{"type", "object"},
                         {"additionalProperties", false},
                         {"required", {"privileges"}},
                         {"anyOf", grantees_required()},
                         {"properties",
                          {{"description", string_property("A description of the policy")},
                           {"privileges", privileges_property()},
                           {"groups", grantee_property("groups", kGroupsGrantee)},
                           {"users", grantee_property("users", kUsersGrantee)},
                           {"metadata", metadata_property()}}}};
  ordered_json default_policy = {
      {"type", "object"},
      {"additionalProperties", false},
      {"required", {"path", "target type", "privileges"}},
      {"anyOf", grantees_required()},
      {"properties",
       {{"description", string_property("A description of the default policy")},
        {"privileges", privileges_property()},
        {"path",
         {{"type", "string"},
          {"pattern", kDefaultPolicyPathPattern},
          {"description",
           "A matching pattern to specify which of this asset's descendants will be affected by "
           "this policy. It is specified with asterisks (e.g.: /*/*/**)"}}},
        {"target type", string_property("The type of asset that this policy will be applied to")},
        {"groups", grantee_property("groups", kGroupsGrantee)},
        {"users", grantee_property("users", kUsersGrantee)},
        {"metadata", metadata_property()},
        {"connector-managed",
         boolean_property(
             "Whether this policy should be managed directly by the connector (as well as by "
             "Corbel). Connector-managed default policies are used to represent Snowflake future "
             "grants and Tableau default permissions")}}}};
  // The "#/$defs/..." references must match the keys under "$defs". The two matchers in "allOf"
  // see the same asset object and can only narrow what is accepted: additionalProperties looks
  // solely at the properties listed beside it, so a new top-level key has to be added here.
  return {
      {"$schema", kDraft07},
      {"$id", ".schema/assets.json"},
      {"type", "object"},
      {"description", "Configuration for a data asset"},
      {"required", {"identifier"}},
      {"additionalProperties", false},
      {"allOf",
       {{{"$ref", "config.json#/properties/policy_matcher"}},
        {{"$ref", "config.json#/properties/default_policy_matcher"}}}},
      {"properties",
       {{"identifier", {{"$ref", "#/$defs/identifier"}}},
        {"policies",
         list_of({{"$ref", "#/$defs/policy"}},
                 "The policies that are configured for the asset. These policies represent "
                 "policies connector specific policies that are managed within Corbel.")},
        {"default policies",
         list_of({{"$ref", "#/$defs/default_policy"}},
                 "The default policies that will be applied to child assets if no policy is "
                 "specified within Corbel. Some of these default policies are connector-managed, "
                 "meaning that they are implemented at the connector level. An example of this "
                 "would be a future grant in Snowflake. All policies listed here, "
                 "connector-managed or not, are also applied at the asset level to the relevant "
                 "assets.")}}},
      {"$defs",
       {{"identifier", std::move(identifier)},
        {"policy", std::move(policy)},
        {"default_policy", std::move(default_policy)}}}};
}

// `apply_to` and `remove_from`: asset names, or objects with name and type. `verb` is "applied
// to" or "removed from".
ordered_json asset_list_property(const std::string& verb, const std::string& extra) {
  const std::string resolve = " (Corbel will try to resolve any partial names)";
  // The text and object forms are alternatives for each element, so one list may mix them. `verb`
  // and `resolve` are spliced into all three descriptions, as in "The name of an asset this tag
  // should be applied to (Corbel will try to resolve any partial names)"; `extra` follows only the
  // outer one and brings its own punctuation.
  return {{"type", "array"},
          {"description", "Either the name of the assets this tag should be " + verb + resolve +
                              ", or an object specifying the name of the asset and its type (to "
                              "resolve ambiguous names)" +
                              extra},
          {"items",
           {{"anyOf",
             {{{"type", "string"}},
              {{"type", "object"},
               {"additionalProperties", false},
               {"properties",
                {{"name",
                  {{"type", "string"},
                   {"description", "The name of an asset this tag should be " + verb + resolve}}},
                 {"type",
                  {{"type", "string"},
                   {"description",
                    "The type of an asset this tag should be " + verb + resolve}}}}}}}}}}};
}

// Top-level keys are tag names chosen by the user, so additionalProperties holds the schema of a
// tag instead of false. Inside a tag the keys are fixed again, and only apply_to has to be there.
ordered_json tags_schema() {
  return {
      {"$schema", kDraft07},
      {"$id", ".schema/tags.json"},
      {"type", "object"},
      {"description",
       "Key-value pairs defining Corbel tags. The key is the tag name, and the value is an object "
       "representing the tag configuration"},
      {"additionalProperties",
       {{"type", "object"},
        {"required", {"apply_to"}},
        {"additionalProperties", false},
        {"properties",
         {{"description", string_property("A description of the tag")},
          {"value", string_property("The value of the tag")},
          {"apply_to", asset_list_property("applied to", "")},
          {"remove_from",
           asset_list_property("removed from",
                               ". You can remove tags from assets that would otherwise inherit "
                               "them.")},
          {"pass_through_lineage",
           boolean_property("Whether this tag should be inherited by assets that are derived from "
                            "this asset via lineage")},
          {"pass_through_hierarchy",
           boolean_property("Whether this tag should be inherited by assets that are children of "
                            "this asset via hierarchy (e.g.: the tables in a schema)")}}}}}};
}

// Each key is a schema path and each value an array of file patterns, here with one element.
// config.json has no entry because it describes no project file of its own and is reached through
// references. The paths must agree with where the schemas are written.
ordered_json vscode_settings() {
  ordered_json patterns = ordered_json::object();
  patterns[".schema/assets.json"] = {"/assets/**/*.yaml"};
  patterns[".schema/groups.json"] = {"/groups/**/*.yaml"};
  patterns[".schema/users.json"] = {"/users/**/*.yaml"};
  patterns[".schema/tags.json"] = {"/tags/**/*.yaml"};
  return {{"yaml.schemas", std::move(patterns)}};
}

}  // namespace

// The text is built on the first call and kept in a function-local static, whose initialisation is
// thread-safe, so the returned reference stays valid and later calls cost nothing. The other text
// functions work the same way.
const std::string& users_schema_text() {
  static const std::string text = schema_json_text(users_schema(), FinalLineBreak::Yes);
  return text;
}

const std::string& groups_schema_text() {
  static const std::string text = schema_json_text(groups_schema(), FinalLineBreak::Yes);
  return text;
}

const std::string& assets_schema_text() {
  static const std::string text = schema_json_text(assets_schema(), FinalLineBreak::Yes);
  return text;
}

const std::string& tags_schema_text() {
  static const std::string text = schema_json_text(tags_schema(), FinalLineBreak::Yes);
  return text;
}

const std::string& vscode_settings_text() {
  static const std::string text = schema_json_text(vscode_settings(), FinalLineBreak::Yes);
  return text;
}

}  // namespace corbel::core::config::schema
