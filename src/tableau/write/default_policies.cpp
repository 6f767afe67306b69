// Default-policy changes on a project: the default permissions Tableau keeps per content kind,
// the project's own permissions for the kind project, and the project's content-permissions
// setting.

#include <fmt/format.h>

#include <set>
#include <tuple>
#include <variant>

#include "common/error.hpp"
#include "tableau/model/events.hpp"
#include "tableau/write/write_requests.hpp"

namespace corbel::tableau::write {
namespace {

using core::connectors::DefaultPolicyDiffDetails;

constexpr const char* kContentPermissionsKey = "Tableau Content Permissions";

std::string plan_error_context(const core::model::cual::Cual& root) {
  return "problem generating plan for " + root.to_string();
}

// What one default policy asks for.
struct DefaultPolicyWrites {
  model::TableauAssetReference project{};
  model::TableauAssetType target = model::TableauAssetType::Project;
  PermissionWrites writes{};
  std::optional<std::string> content_permissions{};
};

// The notices of a default policy for workbooks or views go to `sink`.
DefaultPolicyWrites default_policy_writes(const model::Environment& environment,
                                          const core::connectors::LocalDefaultPolicyDiff& diff,
                                          bool for_plan, diagnostics::Sink& sink) {
  const auto& root = diff.root_asset;
  DefaultPolicyWrites out;
  out.project = find_asset(environment, root);
  if (out.project.asset_type != model::TableauAssetType::Project) {
    throw Error(plan_error_context(root) +
                ": default permissions can only be set at the project level");
  }
  with_context(plan_error_context(root), [&] { check_default_policy_path(diff.matching_path); });
  out.target = with_context(plan_error_context(root),
                            [&] { return model::asset_type_from_str(diff.target_type.value); });
  if (out.target == model::TableauAssetType::Workbook) {
    events::emit(sink, events::WorkbookDefaultsReachViews{.root = root.to_string()});
  } else if (out.target == model::TableauAssetType::View) {
    // An apply says it without the project.
    events::emit(sink, events::ViewDefaultsAppliedToWorkbooks{
                           .root = for_plan ? std::optional(root.to_string()) : std::nullopt});
    out.target = model::TableauAssetType::Workbook;
  }

  auto& writes = out.writes;
  const auto check = [&](const core::model::Metadata& metadata) {
    check_content_permissions_metadata(root, out.content_permissions, metadata, out.target);
  };
  for (const auto& [kind, changes, gains] : {std::tuple{"user", &diff.users, &writes.users},
                                             std::tuple{"group", &diff.groups, &writes.groups}}) {
    for (const auto& [grantee, change] : *changes) {
      if (const auto* add = std::get_if<DefaultPolicyDiffDetails::Add>(&change.value)) {
        check(add->state.metadata);
        add_gained_capabilities(*gains, grantee, add->state.privileges);
      } else if (const auto* remove =
                     std::get_if<DefaultPolicyDiffDetails::Remove>(&change.value)) {
        add_permission_deletes(writes, kind, grantee, remove->state.privileges);
      } else if (const auto* modify =
                     std::get_if<DefaultPolicyDiffDetails::Modify>(&change.value)) {
        check(modify->added_metadata);
        add_gained_capabilities(*gains, grantee, modify->added_privileges);
        add_permission_deletes(writes, kind, grantee, modify->removed_privileges);
      }
    }
  }
  return out;
}

http::Request delete_request(const client::TableauRestClient& client,
                             const DefaultPolicyWrites& policy, const PermissionDelete& removal,
                             const std::string& grantee_id) {
  return build_delete_default_permission_request(client, removal.privilege, policy.project,
                                                 removal.grantee_kind, grantee_id, policy.target);
}

// Where a default policy's capabilities live: the project's own permissions for the kind
// project (the same target as a policy on the project), else the project's default of the kind.
std::string default_permissions_target(const DefaultPolicyWrites& policy) {
  if (policy.target == model::TableauAssetType::Project) return permissions_target(policy.project);
  return "projects/" + policy.project.id + "/default-permissions/" +
         std::string(collection_name(policy.target));
}

// Tells the writes that an earlier default policy of the same changes already asks for: the
// defaults of views are the workbooks' defaults, so a project's view and workbook policies can
// ask for the same removal or the same PUT, which would go out twice (a second removal of one
// capability fails).
class RepeatedWrites {
 public:
  bool removal_seen(const std::string& target, const PermissionDelete& removal) {
    return !seen_
                .insert(capability_key(target, removal.grantee_kind, removal.grantee,
                                       removal.privilege))
                .second;
  }
  bool put_seen(const std::string& target, const PermissionWrites& writes) {
    std::string key = "PUT " + target;
    for (const auto& [kind, grantees] :
         {std::pair{"user", &writes.users}, std::pair{"group", &writes.groups}}) {
      for (const auto& [grantee, capabilities] : *grantees) {
        key += capability_key(kind, grantee, "", "");
        for (const auto& capability : capabilities) {
          key += capability_key(capability.name, to_string(capability.mode), "", "");
        }
      }
    }
    return !seen_.insert(std::move(key)).second;
  }
  bool content_seen(const std::string& target, const std::string& value) {
    return !seen_.insert(capability_key("contentPermissions " + target, value, "", "")).second;
  }

 private:
  std::set<std::string> seen_;
};

}  // namespace

void check_default_policy_path(std::string_view path) {
  std::string_view rest = path;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest != "**") {
    throw Error(fmt::format(
        "illegal path for connector-managed default policy: got {}, expected /**", path));
  }
}

void check_content_permissions_metadata(const core::model::cual::Cual& root,
                                        std::optional<std::string>& found,
                                        const core::model::Metadata& metadata,
                                        model::TableauAssetType target) {
  if (target != model::TableauAssetType::Project) return;
  const auto value = metadata.find(kContentPermissionsKey);
  if (value == metadata.end()) return;
  if (found && *found != value->second) {
    throw Error(plan_error_context(root) +
                ": Tableau Content Permissions must match for all default policies originating "
                "from a given asset");
  }
  found = value->second;
}

http::Request build_add_default_permissions_request(const client::TableauRestClient& client,
                                                    const model::TableauAssetReference& project,
                                                    GranteeCapabilities users,
                                                    GranteeCapabilities groups,
                                                    model::TableauAssetType target) {
  if (target == model::TableauAssetType::Project) {
    return build_add_permissions_request(client, project, std::move(users), std::move(groups));
  }
  // A project's reference gives the body without an asset member: grantees only.
  const nlohmann::json body(build_permissions_body(project, std::move(users), std::move(groups)));
  return client.build_request("projects/" + client::path_segment(project.id) +
                                  "/default-permissions/" + std::string(collection_name(target)),
                              body, http::Method::Put);
}

http::Request build_delete_default_permission_request(const client::TableauRestClient& client,
                                                      const std::string& privilege,
                                                      const model::TableauAssetReference& project,
                                                      const std::string& grantee_kind,
                                                      const std::string& grantee_id,
                                                      model::TableauAssetType target) {
  if (target == model::TableauAssetType::Project) {
    return build_delete_permission_request(client, project, grantee_id, grantee_kind, privilege);
  }
  return client.build_request("projects/" + client::path_segment(project.id) +
                                  "/default-permissions/" + std::string(collection_name(target)) +
                                  "/" + capability_path(grantee_kind, grantee_id, privilege),
                              std::nullopt, http::Method::Delete);
}

http::Request build_content_permissions_request(const client::TableauRestClient& client,
                                                const std::string& project_id,
                                                const std::string& value) {
  return client.build_request("projects/" + client::path_segment(project_id),
                              nlohmann::json{{"project", {{"contentPermissions", value}}}},
                              http::Method::Put);
}

RequestBatches default_policy_plan_requests(
    const client::TableauRestClient& client, const model::Environment& environment,
    const std::vector<core::connectors::LocalDefaultPolicyDiff>& diffs) {
  RequestBatches batches;
  RepeatedWrites repeated;
  for (const auto& diff : diffs) {
    DefaultPolicyWrites policy = default_policy_writes(environment, diff, true, client.sink());
    const std::string target = default_permissions_target(policy);
    for (const auto& removal : policy.writes.deletes) {
      if (repeated.removal_seen(target, removal)) continue;
      batches.second.push_back(
          delete_request(client, policy, removal, plan_grantee(environment, removal)));
    }
    if (policy.writes.has_put() && !repeated.put_seen(target, policy.writes)) {
      batches.second.push_back(build_add_default_permissions_request(
          client, policy.project, std::move(policy.writes.users),
          plan_group_ids(environment, std::move(policy.writes.groups)), policy.target));
    }
    if (policy.content_permissions &&
        !repeated.content_seen(policy.project.id, *policy.content_permissions)) {
      batches.second.push_back(build_content_permissions_request(client, policy.project.id,
                                                                 *policy.content_permissions));
    }
  }
  return batches;
}

FutureBatches default_policy_apply_requests(
    const client::TableauRestClient& client, const model::Environment& environment,
    const GroupIdMap& ids, const std::vector<core::connectors::LocalDefaultPolicyDiff>& diffs) {
  FutureBatches batches;
  RepeatedWrites repeated;
  const client::TableauRestClient* rest = &client;
  for (const auto& diff : diffs) {
    auto policy = std::make_shared<DefaultPolicyWrites>(
        default_policy_writes(environment, diff, false, client.sink()));
    const std::string target = default_permissions_target(*policy);
    // The removals before the PUT, as the plan lists them; a PUT that adds a capability one of
    // them takes away waits for it (see apply_stages).
    for (const auto& removal : policy->writes.deletes) {
      if (repeated.removal_seen(target, removal)) continue;
      FutureRequest write([rest, ids, policy, removal] {
        send_write_request(*rest,
                           delete_request(*rest, *policy, removal, resolve_grantee(ids, removal)));
      });
      name_capability(write, target, removal);
      batches.second.push_back(std::move(write));
    }
    if (policy->writes.has_put() && !repeated.put_seen(target, policy->writes)) {
      FutureRequest write([rest, ids, policy] {
        send_write_request(
            *rest, build_add_default_permissions_request(
                       *rest, policy->project, policy->writes.users,
                       collect_grantee_group_ids(policy->writes.groups, *ids), policy->target));
      });
      name_capabilities(write, target, policy->writes.users, policy->writes.groups);
      batches.second.push_back(std::move(write));
    }
    if (policy->content_permissions &&
        !repeated.content_seen(policy->project.id, *policy->content_permissions)) {
      // Needs no group id: built now, only sent when it runs.
      auto request = build_content_permissions_request(client, policy->project.id,
                                                       *policy->content_permissions);
      batches.second.push_back(
          [rest, request = std::move(request)] { send_write_request(*rest, request); });
    }
  }
  return batches;
}

}  // namespace corbel::tableau::write
