/*
 * Turns privilege texts into capabilities and maps of grantees into the JSON that permission
 * requests carry. A text is split into mode and name by one parser, and both output forms, the
 * JSON body and the text lines, print the mode through the same to_string. Group names must be
 * exchanged for ids before the body is built, because the body writer puts each map key into "id"
 * unchanged. Nothing here keeps state between calls.
 */
#include "tableau/write/permission_requests.hpp"

#include "common/error.hpp"
#include "common/text/json_quote.hpp"

namespace corbel::tableau::write {
namespace {

nlohmann::ordered_json grantee_element(std::string_view member, const std::string& id,
                                       const std::vector<Capability>& capabilities) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& capability : capabilities) {
    // Both inner pairs start with a string, so the JSON library reads the braces as an object, not
    // as a nested array.
    list.push_back({{"name", capability.name}, {"mode", std::string(to_string(capability.mode))}});
  }
  nlohmann::ordered_json element;
  element[std::string(member)] = {{"id", id}};
  element["capabilities"] = {{"capability", std::move(list)}};
  return element;
}

}  // namespace

std::string_view to_string(CapabilityMode mode) {
  switch (mode) {
    case CapabilityMode::Allow:
      return "Allow";
    case CapabilityMode::Deny:
      return "Deny";
    case CapabilityMode::Other:
      break;
  }
  return "Other";
}

Capability Capability::from_privilege(std::string_view privilege) {
  Capability capability;
  if (privilege.starts_with("Allow")) {
    capability.mode = CapabilityMode::Allow;
  } else if (privilege.starts_with("Deny")) {
    capability.mode = CapabilityMode::Deny;
  }
  std::string_view name = privilege;
  // The order of the two removals matters when both words lead the text: "DenyAllowRead" ends as
  // Read with mode Deny, while "AllowDenyRead" ends as DenyRead with mode Allow.
  if (name.starts_with("Deny")) name.remove_prefix(4);
  if (name.starts_with("Allow")) name.remove_prefix(5);
  capability.name = std::string(name);
  return capability;
}

std::vector<std::string> Capability::to_json_fragment(const std::vector<Capability>& capabilities) {
  std::vector<std::string> lines;
  lines.reserve(capabilities.size());
  for (const auto& capability : capabilities) {
    // The indentation and the line break are part of the text, and no comma is added between
    // entries.
    lines.push_back("            { \"name\": " + text::json_quote(capability.name) +
                    ", \"mode\": " + text::json_quote(to_string(capability.mode)) + " }\n");
  }
  return lines;
}

nlohmann::ordered_json build_permissions_body(const model::TableauAssetReference& asset,
                                              GranteeCapabilities users,
                                              GranteeCapabilities groups) {
  return with_context("building request body", [&] {
    nlohmann::ordered_json permissions = nlohmann::ordered_json::object();
    if (asset.asset_type != model::TableauAssetType::Project) {
      // The member naming the asset is its kind's singular name.
      permissions[std::string(model::text_form(asset.asset_type))] = {{"id", asset.id}};
    }
    auto grantees = nlohmann::ordered_json::array();
    // The maps iterate in ascending key order, so equal grantees give an equal body however they
    // were collected.
    for (const auto& [id, capabilities] : users) {
      grantees.push_back(grantee_element("user", id, capabilities));
    }
    for (const auto& [id, capabilities] : groups) {
      grantees.push_back(grantee_element("group", id, capabilities));
    }
    permissions["granteeCapabilities"] = std::move(grantees);
    nlohmann::ordered_json body;
    body["permissions"] = std::move(permissions);
    return body;
  });
}

GranteeCapabilities collect_grantee_group_ids(GranteeCapabilities groups_by_name,
                                              const read::CreatedGroups& created_groups) {
  GranteeCapabilities by_id;
  for (auto& [name, capabilities] : groups_by_name) {
    // The map is the function's own copy, so moving the vectors out leaves the caller's lists
    // alone.
    by_id.insert_or_assign(created_groups.get_group_id(name), std::move(capabilities));
  }
  return by_id;
}

}  // namespace corbel::tableau::write
