#pragma once
// Records of the hand-edited project files: the groups file, user files and asset files. Each
// record has a field table beside it, with the keys of the files (spaces and hyphens included),
// through which it is read from and written to YAML (common/fields/yaml_reader.hpp and
// yaml_writer.hpp): keys are written in table order, a field marked omit_default only when it is
// not at its default, and a key outside the table is refused. The comparison operators give the
// order in which ordered sets of records are kept and written.

#include <compare>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/fields/fields.hpp"
#include "common/yaml/node.hpp"
#include "common/yaml/yaml_error.hpp"
#include "core/model/namespaces.hpp"

namespace corbel::core::config::files {

using model::ConnectorNamespace;

// One entry of the groups file.
struct GroupYaml {
  std::string name;
  std::optional<std::string> description;
  std::map<ConnectorNamespace, std::string> identifiers;  // key "identifiers"
  std::set<std::string> member_of;                        // key "member of"

  auto operator<=>(const GroupYaml&) const = default;
  bool operator==(const GroupYaml&) const = default;
};

constexpr auto record_fields(std::type_identity<GroupYaml>) {
  using G = GroupYaml;
  using fields::omit_default;
  using fields::optional_field;
  return fields::fields("struct GroupYaml", fields::field("name", &G::name),
                        omit_default(optional_field("description", &G::description)),
                        omit_default(optional_field("identifiers", &G::identifiers)),
                        omit_default(optional_field("member of", &G::member_of)))
      .refusing_unknown_keys("a group entry");
}

// The content of one user file.
struct UserYaml {
  std::string name;
  std::unordered_map<ConnectorNamespace, std::string> identifiers;  // required key
  std::set<std::string> member_of;                                  // key "member of"

  bool operator==(const UserYaml&) const = default;
};

// All three keys are always written, an empty group list included; connectors in name order.
constexpr auto record_fields(std::type_identity<UserYaml>) {
  using U = UserYaml;
  return fields::fields("struct UserYaml", fields::field("name", &U::name),
                        fields::field("identifiers", &U::identifiers),
                        fields::optional_field("member of", &U::member_of))
      .refusing_unknown_keys("a user file");
}

// Which asset an asset file is about.
struct YamlAssetIdentifier {
  std::string name;
  std::optional<std::string> asset_type;  // key "asset type"
  ConnectorNamespace connector;
  std::string id;

  auto operator<=>(const YamlAssetIdentifier&) const = default;
  bool operator==(const YamlAssetIdentifier&) const = default;
};

constexpr auto record_fields(std::type_identity<YamlAssetIdentifier>) {
  using I = YamlAssetIdentifier;
  using fields::field;
  return fields::fields("struct YamlAssetIdentifier", field("name", &I::name),
                        fields::omit_default(fields::optional_field("asset type", &I::asset_type)),
                        field("connector", &I::connector), field("id", &I::id))
      .refusing_unknown_keys("an asset identifier");
}

// The fields of a grant, which policies and default policies share: "privileges" is always
// written (null when absent), the others only when present.
template <class Grant>
constexpr auto grant_fields() {
  using fields::omit_default;
  using fields::optional_field;
  return std::tuple(omit_default(optional_field("description", &Grant::description)),
                    omit_default(optional_field("users", &Grant::users)),
                    omit_default(optional_field("groups", &Grant::groups)),
                    optional_field("privileges", &Grant::privileges),
                    omit_default(optional_field("metadata", &Grant::metadata)));
}

// One grant on an asset. Absent sets and mappings differ from present empty ones.
struct YamlPolicy {
  std::optional<std::string> description;
  std::optional<std::set<std::string>> users;
  std::optional<std::set<std::string>> groups;
  std::optional<std::set<std::string>> privileges;
  std::optional<std::map<std::string, std::string>> metadata;

  auto operator<=>(const YamlPolicy&) const = default;
  bool operator==(const YamlPolicy&) const = default;
};

constexpr auto record_fields(std::type_identity<YamlPolicy>) {
  return std::apply([](auto... grant) { return fields::fields("struct YamlPolicy", grant...); },
                    grant_fields<YamlPolicy>())
      .refusing_unknown_keys("a policy");
}

// One default policy rooted at an asset.
struct YamlDefaultPolicy {
  std::string path;
  std::string target_type;         // key "target type"
  bool connector_managed = false;  // key "connector-managed"
  std::optional<std::string> description;
  std::optional<std::set<std::string>> users;
  std::optional<std::set<std::string>> groups;
  std::optional<std::set<std::string>> privileges;
  std::optional<std::map<std::string, std::string>> metadata;

  auto operator<=>(const YamlDefaultPolicy&) const = default;
  bool operator==(const YamlDefaultPolicy&) const = default;
};

constexpr auto record_fields(std::type_identity<YamlDefaultPolicy>) {
  using D = YamlDefaultPolicy;
  return std::apply(
             [](auto... grant) {
               return fields::fields("struct YamlDefaultPolicy", fields::field("path", &D::path),
                                     fields::field("target type", &D::target_type),
                                     fields::omit_default(fields::optional_field(
                                         "connector-managed", &D::connector_managed)),
                                     grant...);
             },
             grant_fields<YamlDefaultPolicy>())
      .refusing_unknown_keys("a default policy");
}

// The content of one asset file.
struct YamlAssetDoc {
  YamlAssetIdentifier identifier;
  std::set<YamlPolicy> policies;
  std::set<YamlDefaultPolicy> default_policies;  // key "default policies"

  auto operator<=>(const YamlAssetDoc&) const = default;
  bool operator==(const YamlAssetDoc&) const = default;
};

constexpr auto record_fields(std::type_identity<YamlAssetDoc>) {
  using A = YamlAssetDoc;
  using fields::omit_default;
  using fields::optional_field;
  return fields::fields("struct YamlAssetDoc", fields::field("identifier", &A::identifier),
                        omit_default(optional_field("policies", &A::policies)),
                        omit_default(optional_field("default policies", &A::default_policies)))
      .refusing_unknown_keys("an asset file");
}

// The whole groups file: one sequence of group entries, kept sorted; equal entries merge.
using GroupsYaml = std::set<GroupYaml>;

// Reading one record from a node (by its table, except the groups file). Errors are yaml::Error:
// "missing field `<key>`", "duplicate field `<key>`" or "invalid type: <found>, expected
// <wanted>", positioned at the node where reading failed, or "unknown key `<key>`" with the keys
// the record may hold. The groups file also refuses a group listed twice, a group that is a
// member of itself and groups that are members of each other in a cycle.
GroupYaml group_from_yaml(const yaml::Node& node);
GroupsYaml groups_from_yaml(const yaml::Node& node);
UserYaml user_from_yaml(const yaml::Node& node);
YamlAssetIdentifier TEST_asset_identifier_from_yaml(const yaml::Node& node);
YamlPolicy TEST_policy_from_yaml(const yaml::Node& node);
YamlDefaultPolicy TEST_default_policy_from_yaml(const yaml::Node& node);
YamlAssetDoc asset_doc_from_yaml(const yaml::Node& node);

// The first item of an asset document's `policies` or `default policies` that names grantees
// (`users`, `groups`) without a `privileges` key, or `privileges` without grantees: most often
// one grant split by a slipped indentation, which read as it stands would revoke what it gives.
// "a policy with `groups` but no `privileges`" / "a default policy with `privileges` but no
// `users` or `groups`", at the item, with what to write. `privileges: ~` is a privileges key.
std::optional<yaml::Error> find_half_grant(const yaml::Node& node);

// Parses every document of `text` and reads each as a T (GroupsYaml, UserYaml or YamlAssetDoc).
// Returns the records in document order, empty for a text without documents. A syntax error or
// any document that does not read fails the whole call (yaml::Error); no partial result. Aliases
// are refused: a project file says every value where it applies.
template <class T>
std::vector<T> from_yaml_documents(std::string_view text);

template <>
std::vector<GroupsYaml> from_yaml_documents<GroupsYaml>(std::string_view text);
template <>
std::vector<UserYaml> from_yaml_documents<UserYaml>(std::string_view text);
template <>
std::vector<YamlAssetDoc> from_yaml_documents<YamlAssetDoc>(std::string_view text);

// Throws `error` with the path in front of its description.
[[noreturn]] void throw_with_file_path(const std::filesystem::path& path, const yaml::Error& error);

// Runs `read` (which reads the text of the project file at `path`); an error of the YAML layer
// comes back as a yaml::Error whose text starts with the path: "users/alice.yaml: missing field
// `identifiers` at line 1 column 1". Other errors pass unchanged.
template <class F>
auto with_file_path(const std::filesystem::path& path, F&& read) -> decltype(read()) {
  try {
    return std::forward<F>(read)();
  } catch (const yaml::Error& e) {
    throw_with_file_path(path, e);
  }
}

// The text of one YAML document holding the record (for the groups file, the whole sequence).
std::string to_yaml(const GroupsYaml& records);
std::string to_yaml(const UserYaml& record);
std::string to_yaml(const YamlAssetDoc& record);

}  // namespace corbel::core::config::files
