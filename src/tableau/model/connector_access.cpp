/*
 * Turns users, groups and permissions of the environment into connector records that refer to each
 * other by local names. A permission becomes a policy in to_raw_policy, which the asset path then
 * ties to a cual text, while the default path takes only its privileges and grantee. The names
 * have to agree across records: a policy grants to the same user id and group name that
 * to_raw_user and to_raw_group put in `name`. A cual that cannot be made is reported to the sink
 * and costs only the policies that depend on it.
 */
#include "tableau/model/connector_access.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "common/error.hpp"
#include "tableau/model/capability_tables.hpp"
#include "tableau/model/connector_assets.hpp"
#include "tableau/model/cual.hpp"
#include "tableau/model/events.hpp"

namespace corbel::tableau::model {
namespace {

using core::model::UserIdentifier;

// The generator is kept per thread, so it is set up once per thread rather than on each call, and
// threads do not share its state.
std::string new_policy_name() {
  thread_local boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

std::set<std::string> privileges_of(const Capabilities& capabilities) {
  std::set<std::string> privileges;
  for (const auto& [name, mode] : capabilities) {
    // Skipped because "AllowInheritedProjectLeader" is not among the privilege names that policies
    // may hold (privilege_names).
    if (name == kInheritedProjectLeader) continue;
    privileges.insert(mode + name);
  }
  return privileges;
}

template <class Map>
void add_policies(const CualPrefix& prefix, const Map& map, const Environment& environment,
                  std::vector<RawPolicy>& out, diagnostics::Sink& sink) {
  for (const auto& [id, record] : map) {
    // Checked before the cual is built, so a record without permissions costs no cual work and
    // reports no failure here.
    if (record.permissions.empty()) continue;
    std::string cual_text;
    try {
      // Made by the same asset_cual call that names the asset record, so the text in
      // `governs_assets` matches that asset's cual. One text serves all policies of the record.
      cual_text = asset_cual(prefix, record, environment, sink).to_string();
    } catch (const std::exception& e) {
      // Only this record's policies are lost; the loop goes on with the next record.
      events::emit(sink, events::PoliciesCualFailed{.asset_type = asset_type_of(record),
                                                    .error = error_text(e)});
      continue;
    }
    for (auto& policy : collect_asset_policies(record.permissions, cual_text)) {
      out.push_back(std::move(policy));
    }
  }
}

}  // namespace

RawUser to_raw_user(User user) {
  // Taken while `user` is still whole, since the moves below leave its strings unspecified.
  std::string email = email_or_sign_in_name(user);
  RawUser raw{.name = std::move(user.id),
              .identifiers = {},
              .metadata = {},
              .member_of = {},
              .granted_by = {}};
  raw.identifiers.insert(UserIdentifier::email(std::move(email)));
  raw.identifiers.insert(UserIdentifier::full_name(std::move(user.full_name)));
  raw.identifiers.insert(UserIdentifier::other(std::move(user.external_auth_user_id)));
  return raw;
}

RawGroup to_raw_group(Group group) {
  RawGroup raw{.name = std::move(group.name),
               .metadata = {{kGroupIdMetadataKey, std::move(group.id)}},
               .member_of = {},
               .includes_users = {},
               .includes_groups = {},
               .granted_by = {}};
  // Member ids are the names to_raw_user gives, so the membership resolves to the user records.
  for (auto& member : group.includes) raw.includes_users.insert(std::move(member.id));
  return raw;
}

RawPolicy to_raw_policy(const Permission& permission) {
  RawPolicy policy{.name = new_policy_name(),
                   .privileges = privileges_of(permission.capabilities),
                   .governs_assets = {},
                   .governs_tags = {},
                   .granted_to_groups = {},
                   .granted_to_users = {},
                   .pass_through_hierarchy = false,
                   .pass_through_lineage = false};
  // The grantee is a group or a user, so exactly one of the two grant sets gets one entry. Groups
  // go in by name and users by id; swapping either would break the link to their records.
  if (const auto* group = std::get_if<Group>(&permission.grantee)) {
    policy.granted_to_groups.insert(group->name);
  } else {
    policy.granted_to_users.insert(std::get<User>(permission.grantee).id);
  }
  return policy;
}

RawPolicy make_asset_policy(const std::string& cual_text, const Permission& permission) {
  RawPolicy policy = to_raw_policy(permission);
  policy.governs_assets.insert(cual_text);
  return policy;
}

// Permissions are not merged: three permissions on one asset give three policies with three names,
// even when two share a grantee.
std::vector<RawPolicy> collect_asset_policies(const std::vector<Permission>& permissions,
                                              const std::string& cual_text) {
  std::vector<RawPolicy> policies;
  policies.reserve(permissions.size());
  for (const auto& permission : permissions) {
    policies.push_back(make_asset_policy(cual_text, permission));
  }
  return policies;
}

std::vector<RawPolicy> to_raw_policies(const CualPrefix& prefix, const Environment& environment,
                                       diagnostics::Sink& sink) {
  std::vector<RawPolicy> policies;
  for_each_asset_map_in_data_order(environment, [&](const auto& map) {
    add_policies(prefix, map, environment, policies, sink);
  });
  return policies;
}

std::vector<RawDefaultPolicy> to_raw_default_policies(const CualPrefix& prefix,
                                                      const Project& project,
                                                      const Environment& environment,
                                                      diagnostics::Sink& sink) {
  std::vector<RawDefaultPolicy> out;
  // Leaves before the project's cual is made, so a project without default permissions reports no
  // cual failure here.
  if (project.default_permissions.empty()) return out;
  core::model::cual::Cual root;
  try {
    root = project_cual(prefix, project, environment, sink);
  } catch (const std::exception& e) {
    events::emit(sink, events::DefaultPoliciesCualFailed{.error = error_text(e)});
    return out;
  }
  for (const auto& [kind, permissions] : project.default_permissions) {
    core::model::Metadata metadata;
    // The content-permissions setting belongs to the project itself, so default policies for other
    // kinds keep empty metadata.
    if (kind == "project") {
      metadata.emplace(kContentPermissionsMetadataKey,
                       std::string(content_permissions_name(project.content_permissions)));
    }
    for (const auto& permission : permissions) {
      // Built only to reuse the privilege and grantee rules; its fresh name is dropped, as a
      // default policy has none.
      const RawPolicy policy = to_raw_policy(permission);
      auto add = [&](core::connectors::RawDefaultPolicyGrantee grantee) {
        out.push_back(RawDefaultPolicy{.root_asset = root,
                                       .matching_path = "/**",
                                       .target_type = {kind},
                                       .grantee = std::move(grantee),
                                       .privileges = policy.privileges,
                                       .metadata = metadata});
      };
      // One of these two loops runs once and the other not at all, because to_raw_policy sets a
      // single grantee. Two kinds with 3 and 2 permissions therefore give 5 default policies.
      for (const auto& user : policy.granted_to_users) {
        add(core::connectors::RawDefaultPolicyGrantee::user(user));
      }
      for (const auto& group : policy.granted_to_groups) {
        add(core::connectors::RawDefaultPolicyGrantee::group(group));
      }
    }
  }
  return out;
}

}  // namespace corbel::tableau::model
