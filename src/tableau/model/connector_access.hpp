#pragma once
// The connector data's users, groups, policies and default policies, made from the environment.
//
// Local names inside the connector's data: a user is its Tableau id, a group its Tableau name,
// an asset its cual text, a policy a version-4 UUID drawn when the policy is made (so the
// same permission gets a new policy name on every fetch).
//
// A policy's privileges are the mode text followed directly by the capability name ("Allow" and
// "Read" give "AllowRead"); the capability "InheritedProjectLeader" gives no privilege.

#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/connectors/connector_data.hpp"
#include "tableau/model/cual_prefix.hpp"
#include "tableau/model/environment.hpp"

namespace corbel::tableau::model {

using core::connectors::RawDefaultPolicy;
using core::connectors::RawGroup;
using core::connectors::RawPolicy;
using core::connectors::RawUser;

// The metadata key of a group's Tableau id.
inline constexpr const char* kGroupIdMetadataKey = "tableau::id";
// The metadata key of a project default policy's content-permissions setting.
inline constexpr const char* kContentPermissionsMetadataKey = "Tableau Content Permissions";

// Named by the id, identified by Email, FullName and Other (the external auth id), each also
// when empty; name and site role are not carried.
RawUser to_raw_user(User user);
// Named by the name, with the id under "tableau::id" and the ids of its members.
RawGroup to_raw_group(Group group);
// A policy under a new name with the permission's privileges and its grantee; it governs nothing.
RawPolicy to_raw_policy(const Permission& permission);
// The same, governing the asset of `cual_text`.
RawPolicy make_asset_policy(const std::string& cual_text, const Permission& permission);
// One policy per permission, in list order, each governing `cual_text`.
std::vector<RawPolicy> collect_asset_policies(const std::vector<Permission>& permissions,
                                              const std::string& cual_text);
// The policies of every asset, kind by kind in kConnectorDataOrder.
// An asset whose cual cannot be made gives none (said to `sink`).
std::vector<RawPolicy> to_raw_policies(const CualPrefix& prefix, const Environment& environment,
                                       diagnostics::Sink& sink);

// The default policies of one project: for every kind of its default permissions and every
// permission there, one per grantee, rooted at the project with the path "/**", the kind as
// target type; those of the kind "project" carry the project's content-permissions setting. A
// project whose cual cannot be made gives none (said to `sink`).
std::vector<RawDefaultPolicy> to_raw_default_policies(const CualPrefix& prefix,
                                                      const Project& project,
                                                      const Environment& environment,
                                                      diagnostics::Sink& sink);

}  // namespace corbel::tableau::model
