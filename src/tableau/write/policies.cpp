// Permission changes on one asset: one PUT for every grantee that gains capabilities, one DELETE
// per capability taken away.

#include <tuple>
#include <variant>

#include "common/error.hpp"
#include "tableau/write/write_requests.hpp"

namespace corbel::tableau::write {

// Gives one entry per privilege: {"AllowRead", "DenyWrite"} becomes Read with Allow, then Write
// with Deny. Privileges that differ only in their prefix stay separate entries with the same name.
std::vector<Capability> privilege_capabilities(const std::set<std::string>& privileges) {
  std::vector<Capability> capabilities;
  capabilities.reserve(privileges.size());
  for (const auto& privilege : privileges) {
    capabilities.push_back(Capability::from_privilege(privilege));
  }
  return capabilities;
}

void add_gained_capabilities(GranteeCapabilities& gains, const std::string& grantee,
                             const std::set<std::string>& privileges) {
  if (privileges.empty()) return;
  // A second call for the same grantee replaces its list and does not merge into it.
  // permission_writes calls this at most once per grantee and kind, because the changes are keyed
  // by grantee.
  gains.insert_or_assign(grantee, privilege_capabilities(privileges));
}

void add_permission_deletes(PermissionWrites& writes, const std::string& kind,
                            const std::string& grantee, const std::set<std::string>& privileges) {
  for (const auto& privilege : privileges) {
    // The privilege keeps its full text, prefix included, because capability_path later needs the
    // mode as well as the name.
    writes.deletes.push_back({.grantee_kind = kind, .grantee = grantee, .privilege = privilege});
  }
}

namespace {

using core::connectors::PolicyDiffDetails;

// Sorts one asset's changes into gains and removals. A Modify can feed both: if user u1 gains
// AllowWrite and loses AllowRead, users["u1"] holds Write with Allow and deletes holds one entry
// for AllowRead. The grantees of the group kind are still names here; plan and apply each turn
// them into ids in their own way.
PermissionWrites permission_writes(const core::connectors::LocalPolicyDiff& diff) {
  PermissionWrites writes;
  // The tuples hold pointers, so the loop fills the maps inside writes directly and copies none of
  // the diff's maps.
  for (const auto& [kind, changes, gains] : {std::tuple{"user", &diff.users, &writes.users},
                                             std::tuple{"group", &diff.groups, &writes.groups}}) {
    for (const auto& [grantee, change] : *changes) {
      if (const auto* add = std::get_if<PolicyDiffDetails::Add>(&change.value)) {
        add_gained_capabilities(*gains, grantee, add->state.privileges);
      } else if (const auto* remove = std::get_if<PolicyDiffDetails::Remove>(&change.value)) {
        add_permission_deletes(writes, kind, grantee, remove->state.privileges);
      } else if (const auto* modify = std::get_if<PolicyDiffDetails::Modify>(&change.value)) {
        add_gained_capabilities(*gains, grantee, modify->added.privileges);
        add_permission_deletes(writes, kind, grantee, modify->removed.privileges);
      }
    }
  }
  return writes;
}

}  // namespace

http::Request build_add_permissions_request(const client::TableauRestClient& client,
                                            const model::TableauAssetReference& asset,
                                            GranteeCapabilities users, GranteeCapabilities groups) {
  // Converting from ordered_json to json sorts object members by key, so "granteeCapabilities"
  // comes before "workbook" in the body sent. Arrays keep their order, so users still precede
  // groups.
  const nlohmann::json body(build_permissions_body(asset, std::move(users), std::move(groups)));
  return client.build_request(std::string(collection_name(asset.asset_type)) + "/" +
                                  client::path_segment(asset.id) + "/permissions",
                              body, http::Method::Put);
}

// For "user", "u1" and "DenyWrite" the result is "users/u1/Write/Deny". A privilege with neither
// prefix gets "Other" as its last segment. The plural is made by adding "s", which suits the two
// kinds, "user" and "group".
std::string capability_path(std::string_view grantee_kind, const std::string& grantee_id,
                            const std::string& privilege) {
  const Capability capability = Capability::from_privilege(privilege);
  return std::string(grantee_kind) + "s/" + client::path_segment(grantee_id) + "/" +
         client::path_segment(capability.name) + "/" + std::string(to_string(capability.mode));
}

// Expects grantee_id to be resolved already: a group name passed here would go into the path as if
// it were an id. The request carries no body; the path alone names what is taken away.
http::Request build_delete_permission_request(const client::TableauRestClient& client,
                                              const model::TableauAssetReference& asset,
                                              const std::string& grantee_id,
                                              const std::string& grantee_kind,
                                              const std::string& privilege) {
  return client.build_request(std::string(collection_name(asset.asset_type)) + "/" +
                                  client::path_segment(asset.id) + "/permissions/" +
                                  capability_path(grantee_kind, grantee_id, privilege),
                              std::nullopt, http::Method::Delete);
}

GranteeCapabilities plan_group_ids(const model::Environment& environment,
                                   GranteeCapabilities groups) {
  GranteeCapabilities by_id;
  for (auto& [name, capabilities] : groups) {
    // An unsaved group gets a placeholder that contains its name, so two new groups keep separate
    // entries. Names that lead to the same id would share one entry, the later replacing the
    // earlier.
    by_id.insert_or_assign(plan_grantee_group_id(environment, name), std::move(capabilities));
  }
  return by_id;
}

std::string resolve_grantee(const GroupIdMap& ids, const PermissionDelete& removal) {
  return removal.grantee_kind == "group" ? ids->get_group_id(removal.grantee) : removal.grantee;
}

std::string plan_grantee(const model::Environment& environment, const PermissionDelete& removal) {
  return removal.grantee_kind == "group" ? plan_grantee_group_id(environment, removal.grantee)
                                         : removal.grantee;
}

RequestBatches policy_plan_requests(const client::TableauRestClient& client,
                                    const model::Environment& environment,
                                    const std::vector<core::connectors::LocalPolicyDiff>& diffs) {
  RequestBatches batches;
  for (const auto& diff : diffs) {
    // An asset that cannot be found throws here and ends the whole plan, not just this diff.
    const model::TableauAssetReference asset = find_asset(environment, diff.asset);
    PermissionWrites writes = permission_writes(diff);
    for (const auto& removal : writes.deletes) {
      batches.third.push_back(
          build_delete_permission_request(client, asset, plan_grantee(environment, removal),
                                          removal.grantee_kind, removal.privilege));
    }
    // A diff that only removes privileges leaves both maps empty and so gets no PUT.
    if (writes.has_put()) {
      batches.third.push_back(
          build_add_permissions_request(client, asset, std::move(writes.users),
                                        plan_group_ids(environment, std::move(writes.groups))));
    }
  }
  return batches;
}

std::string permissions_target(const model::TableauAssetReference& asset) {
  // The id goes in without the escaping that request paths apply, since policy_apply_requests uses
  // this text for capability keys and not for a URL.
  return std::string(collection_name(asset.asset_type)) + "/" + asset.id;
}

void name_capabilities(FutureRequest& write, std::string_view target,
                       const GranteeCapabilities& users, const GranteeCapabilities& groups) {
  for (const auto& [kind, grantees] : {std::pair{"user", &users}, std::pair{"group", &groups}}) {
    for (const auto& [grantee, capabilities] : *grantees) {
      for (const auto& capability : capabilities) {
        // The key is built without the mode, so taking away AllowRead and adding DenyRead for one
        // grantee are both named by Read. Groups are named by group name, as in name_capability,
        // because a new group has no id yet.
        write.adds.push_back(capability_key(target, kind, grantee, capability.name));
      }
    }
  }
}

void name_capability(FutureRequest& write, std::string_view target,
                     const PermissionDelete& removal) {
  write.removes.push_back(capability_key(target, removal.grantee_kind, removal.grantee,
                                         Capability::from_privilege(removal.privilege).name));
}

FutureBatches policy_apply_requests(const client::TableauRestClient& client,
                                    const model::Environment& environment, const GroupIdMap& ids,
                                    const std::vector<core::connectors::LocalPolicyDiff>& diffs) {
  FutureBatches batches;
  // The pending writes keep this pointer, so the client must outlive the returned batches. The
  // group map is different: each write copies the shared pointer and so keeps the map alive
  // itself.
  const client::TableauRestClient* rest = &client;
  for (const auto& diff : diffs) {
    const model::TableauAssetReference asset = find_asset(environment, diff.asset);
    const std::string target = permissions_target(asset);
    PermissionWrites writes = permission_writes(diff);
    // As the plan lists them: the removals first, then the PUT, which Tableau would ignore for a
    // capability the grantee still held in its old mode.
    for (auto& removal : writes.deletes) {
      // The asset and the removal are captured by value because both are gone by the time the
      // write runs. Resolving the grantee inside the lambda lets it find a group that an earlier
      // batch created.
      FutureRequest write([rest, ids, asset, removal] {
        send_write_request(
            *rest, build_delete_permission_request(*rest, asset, resolve_grantee(ids, removal),
                                                   removal.grantee_kind, removal.privilege));
      });
      name_capability(write, target, removal);
      batches.third.push_back(std::move(write));
    }
    if (writes.has_put()) {
      // The maps are copied into the lambda, not moved, because name_capabilities still reads them
      // below.
      FutureRequest write([rest, ids, asset, users = writes.users, groups = writes.groups] {
        send_write_request(*rest,
                           build_add_permissions_request(*rest, asset, users,
                                                         collect_grantee_group_ids(groups, *ids)));
      });
      name_capabilities(write, target, writes.users, writes.groups);
      batches.third.push_back(std::move(write));
    }
  }
  return batches;
}

}  // namespace corbel::tableau::write
