#include "core/config/files/project_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "common/yaml/parse.hpp"
#include "common/yaml/read.hpp"
#include "common/yaml/write.hpp"

namespace corbel::core::config::files {

namespace {

using yaml::Node;

// The sets and the mapping of policies: null stands for absent.
void read_policy_fields(yaml::StructReader& reader, std::optional<std::string>& description,
                        std::optional<std::set<std::string>>& users,
                        std::optional<std::set<std::string>>& groups,
                        std::optional<std::set<std::string>>& privileges,
                        std::optional<std::map<std::string, std::string>>& metadata) {
  reader
      .optional("description", [&](const Node& v) { description = yaml::read_optional_string(v); })
      .optional("users", [&](const Node& v) { users = yaml::read_optional_string_set(v); })
      .optional("groups", [&](const Node& v) { groups = yaml::read_optional_string_set(v); })
      .optional("privileges",
                [&](const Node& v) { privileges = yaml::read_optional_string_set(v); })
      .optional("metadata", [&](const Node& v) { metadata = yaml::read_optional_string_map(v); });
}

Node string_sequence(const std::set<std::string>& values) {
  Node out = Node::sequence();
  for (const auto& value : values) out.push(Node::string(value));
  return out;
}

Node string_map(const std::map<std::string, std::string>& values) {
  Node out = Node::map();
  for (const auto& [key, value] : values) out.add(key, Node::string(value));
  return out;
}

void write_policy_fields(Node& out, const std::optional<std::string>& description,
                         const std::optional<std::set<std::string>>& users,
                         const std::optional<std::set<std::string>>& groups,
                         const std::optional<std::set<std::string>>& privileges,
                         const std::optional<std::map<std::string, std::string>>& metadata) {
  if (description) out.add("description", Node::string(*description));
  if (users) out.add("users", string_sequence(*users));
  if (groups) out.add("groups", string_sequence(*groups));
  out.add("privileges", privileges ? string_sequence(*privileges) : Node::null());
  if (metadata) out.add("metadata", string_map(*metadata));
}

// Where a group entry stands in the groups file, with the places of its `member of` names.
struct GroupPlace {
  std::string name;
  yaml::Mark at;
  std::vector<std::pair<std::string, yaml::Mark>> parents;
};

// A group that is a member of itself, directly or through other groups, cannot be applied: the
// platforms refuse the grant that closes the circle. The first circle met in file order is
// reported at the `member of` name that closes it, with its groups in order.
void refuse_membership_cycles(const std::vector<GroupPlace>& places,
                              const std::map<std::string, std::size_t>& place_of) {
  enum class Visit { New, Open, Done };
  std::vector<Visit> state(places.size(), Visit::New);
  std::vector<std::size_t> path;

  const std::function<void(std::size_t)> walk = [&](std::size_t at) {
    state[at] = Visit::Open;
    path.push_back(at);
    for (const auto& [parent, mark] : places[at].parents) {
      auto found = place_of.find(parent);
      if (found == place_of.end()) continue;
      const std::size_t next = found->second;
      if (state[next] == Visit::Open) {
        if (next == at) {
          throw yaml::Error(fmt::format("the group `{}` is a member of itself", parent), mark,
                            "remove it from its own `member of`");
        }
        // `a` is a member of `b`, which is a member of `c`, ..., which is a member of `a`.
        auto start = std::find(path.begin(), path.end(), next);
        std::string chain = fmt::format("`{}` is a member of", places[*start].name);
        for (auto it = std::next(start); it != path.end(); ++it) {
          chain += fmt::format(" `{}`, which is a member of", places[*it].name);
        }
        chain += fmt::format(" `{}`", places[next].name);
        throw yaml::Error(fmt::format("the groups form a cycle: {}", chain), mark,
                          "a group cannot be a member of itself through other groups; remove "
                          "one of these `member of` entries");
      }
      if (state[next] == Visit::New) walk(next);
    }
    path.pop_back();
    state[at] = Visit::Done;
  };
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (state[i] == Visit::New) walk(i);
  }
}

template <class T, class Read>
std::vector<T> read_documents(std::string_view text, Read read) {
  std::vector<T> out;
  for (const Node& document : yaml::parse_documents(text)) {
    yaml::refuse_aliases(document);
    out.push_back(read(document));
  }
  return out;
}

}  // namespace

GroupYaml group_from_yaml(const Node& node) {
  GroupYaml group;
  yaml::StructReader(node, "GroupYaml")
      .refuse_unknown("a group entry")
      .required("name", [&](const Node& v) { group.name = yaml::read_string(v); })
      .optional("description",
                [&](const Node& v) { group.description = yaml::read_optional_string(v); })
      .optional("identifiers",
                [&](const Node& v) {
                  group.identifiers =
                      yaml::read_string_map<std::map<ConnectorNamespace, std::string>>(v);
                })
      .optional("member of", [&](const Node& v) { group.member_of = yaml::read_string_set(v); })
      .read();
  return group;
}

GroupsYaml groups_from_yaml(const Node& node) {
  if (!node.is_sequence()) yaml::fail_invalid_type(node, "a sequence");
  GroupsYaml groups;
  std::vector<GroupPlace> places;
  std::map<std::string, std::size_t> place_of;
  for (const Node& item : node.items()) {
    GroupYaml group = group_from_yaml(item);
    GroupPlace place{.name = group.name, .at = item.mark(), .parents = {}};
    if (const Node* name = item.find("name")) place.at = name->mark();
    if (const Node* parents = item.find("member of")) {
      for (const Node& parent : parents->items())
        place.parents.emplace_back(parent.text(), parent.mark());
    }
    if (auto [it, inserted] = place_of.try_emplace(group.name, places.size()); !inserted) {
      const yaml::Mark& first = places[it->second].at;
      throw yaml::Error(fmt::format("the group `{}` is listed twice", group.name), place.at,
                        fmt::format("it is listed first at line {} column {}; keep one entry "
                                    "for each group",
                                    first.line + 1, first.column + 1));
    }
    places.push_back(std::move(place));
    groups.insert(std::move(group));
  }
  refuse_membership_cycles(places, place_of);
  return groups;
}

UserYaml user_from_yaml(const Node& node) {
  UserYaml user;
  yaml::StructReader(node, "UserYaml")
      .refuse_unknown("a user file")
      .required("name", [&](const Node& v) { user.name = yaml::read_string(v); })
      .required("identifiers",
                [&](const Node& v) {
                  user.identifiers =
                      yaml::read_string_map<std::unordered_map<ConnectorNamespace, std::string>>(v);
                })
      .optional("member of", [&](const Node& v) { user.member_of = yaml::read_string_set(v); })
      .read();
  return user;
}

YamlAssetIdentifier asset_identifier_from_yaml(const Node& node) {
  YamlAssetIdentifier identifier;
  yaml::StructReader(node, "YamlAssetIdentifier")
      .refuse_unknown("an asset identifier")
      .required("name", [&](const Node& v) { identifier.name = yaml::read_string(v); })
      .optional("asset type",
                [&](const Node& v) { identifier.asset_type = yaml::read_optional_string(v); })
      .required("connector", [&](const Node& v) { identifier.connector = yaml::read_string(v); })
      .required("id", [&](const Node& v) { identifier.id = yaml::read_string(v); })
      .read();
  return identifier;
}

YamlPolicy policy_from_yaml(const Node& node) {
  YamlPolicy policy;
  yaml::StructReader reader(node, "YamlPolicy");
  reader.refuse_unknown("a policy");
  read_policy_fields(reader, policy.description, policy.users, policy.groups, policy.privileges,
                     policy.metadata);
  reader.read();
  return policy;
}

YamlDefaultPolicy default_policy_from_yaml(const Node& node) {
  YamlDefaultPolicy policy;
  yaml::StructReader reader(node, "YamlDefaultPolicy");
  reader.refuse_unknown("a default policy");
  reader.required("path", [&](const Node& v) { policy.path = yaml::read_string(v); })
      .required("target type", [&](const Node& v) { policy.target_type = yaml::read_string(v); })
      .optional("connector-managed",
                [&](const Node& v) { policy.connector_managed = yaml::read_bool(v); });
  read_policy_fields(reader, policy.description, policy.users, policy.groups, policy.privileges,
                     policy.metadata);
  reader.read();
  return policy;
}

YamlAssetDoc asset_doc_from_yaml(const Node& node) {
  YamlAssetDoc doc;
  yaml::StructReader(node, "YamlAssetDoc")
      .refuse_unknown("an asset file")
      .required("identifier",
                [&](const Node& v) { doc.identifier = asset_identifier_from_yaml(v); })
      .optional("policies",
                [&](const Node& v) {
                  if (!v.is_sequence()) yaml::fail_invalid_type(v, "a sequence");
                  for (const Node& item : v.items()) doc.policies.insert(policy_from_yaml(item));
                })
      .optional("default policies",
                [&](const Node& v) {
                  if (!v.is_sequence()) yaml::fail_invalid_type(v, "a sequence");
                  for (const Node& item : v.items()) {
                    doc.default_policies.insert(default_policy_from_yaml(item));
                  }
                })
      .read();
  return doc;
}

Node to_yaml_node(const GroupYaml& record) {
  Node out = Node::map();
  out.add("name", Node::string(record.name));
  if (record.description) out.add("description", Node::string(*record.description));
  if (!record.identifiers.empty()) out.add("identifiers", string_map(record.identifiers));
  if (!record.member_of.empty()) out.add("member of", string_sequence(record.member_of));
  return out;
}

Node to_yaml_node(const GroupsYaml& records) {
  Node out = Node::sequence();
  for (const auto& record : records) out.push(to_yaml_node(record));
  return out;
}

Node to_yaml_node(const UserYaml& record) {
  Node out = Node::map();
  out.add("name", Node::string(record.name));
  // Connectors in name order, so that one record always gives one text.
  Node& identifiers = out.add("identifiers", Node::map());
  const std::map<ConnectorNamespace, std::string> sorted(record.identifiers.begin(),
                                                         record.identifiers.end());
  for (const auto& [connector, id] : sorted) identifiers.add(connector, Node::string(id));
  // All three keys always, an empty group list included.
  out.add("member of", string_sequence(record.member_of));
  return out;
}

Node to_yaml_node(const YamlAssetIdentifier& record) {
  Node out = Node::map();
  out.add("name", Node::string(record.name));
  if (record.asset_type) out.add("asset type", Node::string(*record.asset_type));
  out.add("connector", Node::string(record.connector));
  out.add("id", Node::string(record.id));
  return out;
}

Node to_yaml_node(const YamlPolicy& record) {
  Node out = Node::map();
  write_policy_fields(out, record.description, record.users, record.groups, record.privileges,
                      record.metadata);
  return out;
}

Node to_yaml_node(const YamlDefaultPolicy& record) {
  Node out = Node::map();
  out.add("path", Node::string(record.path));
  out.add("target type", Node::string(record.target_type));
  if (record.connector_managed) out.add("connector-managed", Node::boolean(true));
  write_policy_fields(out, record.description, record.users, record.groups, record.privileges,
                      record.metadata);
  return out;
}

Node to_yaml_node(const YamlAssetDoc& record) {
  Node out = Node::map();
  out.add("identifier", to_yaml_node(record.identifier));
  if (!record.policies.empty()) {
    Node& policies = out.add("policies", Node::sequence());
    for (const auto& policy : record.policies) policies.push(to_yaml_node(policy));
  }
  if (!record.default_policies.empty()) {
    Node& policies = out.add("default policies", Node::sequence());
    for (const auto& policy : record.default_policies) policies.push(to_yaml_node(policy));
  }
  return out;
}

void throw_with_file_path(const std::filesystem::path& path, const yaml::Error& error) {
  throw yaml::Error(path.string() + ": " + error.description(), error.mark(), error.hint());
}

template <>
std::vector<GroupsYaml> from_yaml_documents<GroupsYaml>(std::string_view text) {
  return read_documents<GroupsYaml>(text, groups_from_yaml);
}

template <>
std::vector<UserYaml> from_yaml_documents<UserYaml>(std::string_view text) {
  return read_documents<UserYaml>(text, user_from_yaml);
}

template <>
std::vector<YamlAssetDoc> from_yaml_documents<YamlAssetDoc>(std::string_view text) {
  return read_documents<YamlAssetDoc>(text, asset_doc_from_yaml);
}

std::string to_yaml(const GroupsYaml& records) {
  return yaml::write_document(to_yaml_node(records));
}
std::string to_yaml(const UserYaml& record) { return yaml::write_document(to_yaml_node(record)); }
std::string to_yaml(const YamlAssetDoc& record) {
  return yaml::write_document(to_yaml_node(record));
}

}  // namespace corbel::core::config::files
