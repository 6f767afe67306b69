#pragma once
// The pieces of the permission requests the write-back sends: capabilities with their modes, read
// back from policy privileges ("AllowRead" -> Read, Allow); the JSON body of a permissions PUT;
// one capability as a line of JSON text for the default-permission bodies; and the grantee
// groups' ids.
//
// A permissions body:
//   {"permissions": {"workbook": {"id": "<asset id>"},          (absent for a project)
//                    "granteeCapabilities": [
//                      {"user": {"id": "<user id>"},
//                       "capabilities": {"capability": [{"name": "Read", "mode": "Allow"}]}},
//                      {"group": {"id": "<group id>"}, "capabilities": {...}}]}}
// users first, then groups. Ids and names are escaped by the JSON writer.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tableau/model/site_data.hpp"
#include "tableau/read/environment_store.hpp"

namespace corbel::tableau::write {

enum class CapabilityMode : std::uint8_t { Allow, Deny, Other };

// "Allow", "Deny", "Other".
std::string_view to_string(CapabilityMode mode);

// A capability with its mode, as a permission request names it.
struct Capability {
  std::string name{};
  CapabilityMode mode = CapabilityMode::Other;

  // The mode is Allow for a text starting with "Allow", else Deny for one starting with "Deny",
  // else Other (case-sensitive). The name is the text without a leading "Deny" and then without a
  // leading "Allow", each removed at most once; it may be empty.
  static Capability from_privilege(std::string_view privilege);

  // Each capability as one line of JSON text:
  //   `            { "name": "Read", "mode": "Allow" }` and a line break.
  static std::vector<std::string> to_json_fragment(const std::vector<Capability>& capabilities);

  bool operator==(const Capability&) const = default;
};

using GranteeCapabilities = std::map<std::string, std::vector<Capability>>;

// The body of a PUT of the asset's permissions; users and groups are maps from Tableau id to
// capabilities. Throws "building request body" over the writer's error when the body cannot be
// formed.
nlohmann::ordered_json build_permissions_body(const model::TableauAssetReference& asset,
                                              GranteeCapabilities users,
                                              GranteeCapabilities groups);

// The groups of a change, from group name to group id through `get_group_id` of the groups made
// in this run; a later entry with the same id replaces an earlier one. The first name without an
// id ends it with "Unable to find group id for <name>".
GranteeCapabilities collect_grantee_group_ids(GranteeCapabilities groups_by_name,
                                              const read::CreatedGroups& created_groups);

}  // namespace corbel::tableau::write
