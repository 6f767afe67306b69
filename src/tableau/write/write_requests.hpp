#pragma once
// The write-back: one connector's diffs as Tableau REST requests, in four ordered batches.
//
//   RequestBatches plan = build_plan_requests(client, environment, diffs);      // sends nothing
//   FutureBatches writes = build_apply_requests(client, environment, diffs);    // sends nothing
//   ApplyResult result = run_future_batches(std::move(writes));                 // sends them
//
// Both forms walk the diffs with the same rules: the group changes, then the memberships, the
// permissions and the default permissions, each in list order. Batch 1 holds the group creations,
// so the ids of new groups are known before any request that needs them runs; the last batch
// holds the group deletions, sent once every other request succeeded, so that every prefix of a
// run leaves a renamed group's members their access (the old group's until the new one's).
// A deleted group takes its members and permissions with it, so neither form asks for a
// membership or permission change of a group that the same diffs delete.
// The plan names a group that is not saved (one this run creates) by a placeholder id; a pending
// write looks every group id up in the run's GroupIdMap only when it runs.
//
// Every id that goes into a path is escaped as one path segment, and every body is built with the
// JSON writer. An asset is addressed only through the environment's cual index, from which
// the cuals that name several assets have been dropped, so no write can reach an asset picked
// at random among those that share a cual.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/http/request.hpp"
#include "common/http/response.hpp"
#include "core/connectors/local_connector_diffs.hpp"
#include "tableau/client/rest_client.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/read/environment_store.hpp"
#include "tableau/write/batches.hpp"
#include "tableau/write/permission_requests.hpp"

namespace corbel::tableau::write {

using core::connectors::LocalConnectorDiffs;

// Group name -> Tableau group id for one apply run: the saved groups, then every group created
// in the run. Shared by the run's pending writes; each takes its lock for one lookup or insertion.
using GroupIdMap = std::shared_ptr<read::CreatedGroups>;

// The map of a run: one entry per saved group (of two saved groups with one name, the one that
// comes last in the environment's map wins).
GroupIdMap make_group_id_map(const model::Environment& environment);

// The group id the plan prints for membership paths: the saved group's id, or
// "group_id_for_new_group_<name>" for a group this run creates.
std::string plan_member_group_id(const model::Environment& environment, const std::string& name);
// The group id the plan prints in permission paths and bodies: the saved group's id, or
// "<group_id name for new group: <name>>".
std::string plan_grantee_group_id(const model::Environment& environment, const std::string& name);

// The REST collection of a kind ("projects", "datasources", ...: its row's plural).
std::string_view collection_name(model::TableauAssetType type);

// The reference of an asset from the cual index. Throws "unable to find Tableau asset <cual>
// in the saved environment (fetch again; an asset whose cual another asset shares cannot be
// changed)" when the cual is not there.
model::TableauAssetReference find_asset(const model::Environment& environment,
                                        const core::model::cual::Cual& asset);

// While it lives, every write request that send_write sends on this thread is told to `observer`
// just before it goes out: how an apply names the writes in flight. One at a time per thread.
class SentRequestObserver {
 public:
  explicit SentRequestObserver(std::function<void(const http::Request&)> observer);
  ~SentRequestObserver();
  SentRequestObserver(const SentRequestObserver&) = delete;
  SentRequestObserver& operator=(const SentRequestObserver&) = delete;

 private:
  std::function<void(const http::Request&)> observer_;
};

// Sends the request with the client's HTTP client; the transport error is its error.
http::Response execute_request(const client::TableauRestClient& client,
                               const http::Request& request);
// The same for a write: the transport error becomes a FailedRequest with the same message.
http::Response send_write(const client::TableauRestClient& client, const http::Request& request);

// The message of an answer of 400 to 599: "HTTP error (<status> <reason>) for url (<url>)",
// followed by ": <detail>" when the body is JSON with a text at "error"."detail" (or, without a
// detail, at "error"."summary"), its control characters escaped. The URL is the answer's; the
// token travels in a header and never appears.
std::string http_error_message(const http::Response& response);

// Sends one write: succeeds for any status below 400 (the body is not read); throws a
// FailedRequest with the message above for 400 to 599, or with the transport error's.
void send_write_request(const client::TableauRestClient& client, const http::Request& request);

// ---- groups and memberships ----

http::Request build_create_group_request(const client::TableauRestClient& client,
                                         const std::string& group_name);
http::Request build_delete_group_request(const client::TableauRestClient& client,
                                         const std::string& group_id);
http::Request build_add_user_to_group_request(const client::TableauRestClient& client,
                                              const std::string& group_id,
                                              const std::string& user_id);
http::Request build_remove_user_from_group_request(const client::TableauRestClient& client,
                                                   const std::string& group_id,
                                                   const std::string& user_id);

// Posts the group and records its new id (the answer's "group"."id") under its name; throws
// the FailedRequest of send_write_request for an answer of 400 to 599, and "unable to get new id
// for <name>" when the id is not text.
void create_group(const client::TableauRestClient& client, const GroupIdMap& ids,
                  const std::string& group_name);

// Group changes: creations in batch 1, deletions in the last batch. A group given member-of
// groups throws "tableau does not support nested groups"; the plan throws "can't delete group
// <name>: group doesn't exist" for a group it cannot find among the saved groups.
RequestBatches group_plan_requests(const client::TableauRestClient& client,
                                   const model::Environment& environment,
                                   const std::vector<core::connectors::LocalGroupDiff>& diffs);
FutureBatches group_apply_requests(const client::TableauRestClient& client,
                                   const model::Environment& environment, const GroupIdMap& ids,
                                   const std::vector<core::connectors::LocalGroupDiff>& diffs);

// Membership changes: each user's additions, then its removals, batch 2.
RequestBatches user_plan_requests(const client::TableauRestClient& client,
                                  const model::Environment& environment,
                                  const std::vector<core::connectors::LocalUserDiff>& diffs);
FutureBatches user_apply_requests(const client::TableauRestClient& client, const GroupIdMap& ids,
                                  const std::vector<core::connectors::LocalUserDiff>& diffs);

// ---- permissions ----

// One capability to take away from one grantee.
struct PermissionDelete {
  // "user" or "group".
  std::string grantee_kind{};
  // A user id, or a group name (resolved to an id when the request is built).
  std::string grantee{};
  std::string privilege{};
};

// What one asset's (or one default policy's) changes ask for: the grantees that gain
// capabilities (users by id, groups by name) and the capabilities taken away, users first.
struct PermissionWrites {
  GranteeCapabilities users{};
  GranteeCapabilities groups{};
  std::vector<PermissionDelete> deletes{};
  bool has_put() const { return !users.empty() || !groups.empty(); }
};

// The capabilities of privilege texts, in the set's order.
std::vector<Capability> privilege_capabilities(const std::set<std::string>& privileges);
// Lists the grantee in `gains` with the capabilities of `privileges`, unless there are none: a
// permissions PUT may only carry grantees with at least one capability (Tableau refuses the
// whole body otherwise), so a grantee that only loses privileges is left out of it.
void add_gained_capabilities(GranteeCapabilities& gains, const std::string& grantee,
                             const std::set<std::string>& privileges);
// One removal per privilege for one grantee.
void add_permission_deletes(PermissionWrites& writes, const std::string& kind,
                            const std::string& grantee, const std::set<std::string>& privileges);
// "<kind>s/<grantee id>/<capability name>/<mode>", each id and name escaped as a segment.
std::string capability_path(std::string_view grantee_kind, const std::string& grantee_id,
                            const std::string& privilege);
// The id of a removal's grantee: a user's id as it is, a group's from the run's map (throws
// "Unable to find group id for <name>"), or in the plan the saved id or the placeholder.
std::string resolve_grantee(const GroupIdMap& ids, const PermissionDelete& removal);
std::string plan_grantee(const model::Environment& environment, const PermissionDelete& removal);

// PUT "<collection>/<id>/permissions" with the permissions body of the two maps (ids).
http::Request build_add_permissions_request(const client::TableauRestClient& client,
                                            const model::TableauAssetReference& asset,
                                            GranteeCapabilities users, GranteeCapabilities groups);
// DELETE "<collection>/<id>/permissions/<kind>s/<grantee id>/<capability>/<mode>".
http::Request build_delete_permission_request(const client::TableauRestClient& client,
                                              const model::TableauAssetReference& asset,
                                              const std::string& grantee_id,
                                              const std::string& grantee_kind,
                                              const std::string& privilege);

// The groups map with every group name replaced by the plan's id for it.
GranteeCapabilities plan_group_ids(const model::Environment& environment,
                                   GranteeCapabilities groups);

// "<collection>/<id>": the target of an asset's permissions in capability keys.
std::string permissions_target(const model::TableauAssetReference& asset);
// Names in `write` the capabilities a PUT of these grantees adds, or the one a removal takes away,
// on `target`.
void name_capabilities(FutureRequest& write, std::string_view target,
                       const GranteeCapabilities& users, const GranteeCapabilities& groups);
void name_capability(FutureRequest& write, std::string_view target,
                     const PermissionDelete& removal);

// Policy changes: each asset's DELETEs and then its PUT, in batch 3, in plan and apply alike.
RequestBatches policy_plan_requests(const client::TableauRestClient& client,
                                    const model::Environment& environment,
                                    const std::vector<core::connectors::LocalPolicyDiff>& diffs);
FutureBatches policy_apply_requests(const client::TableauRestClient& client,
                                    const model::Environment& environment, const GroupIdMap& ids,
                                    const std::vector<core::connectors::LocalPolicyDiff>& diffs);

// ---- default permissions and content permissions ----

// Succeeds when only "**" remains after removing every leading and trailing "/"; otherwise throws
// "illegal path for connector-managed default policy: got <path>, expected /**".
void check_default_policy_path(std::string_view path);

// Keeps the "Tableau Content Permissions" value of a project-targeted grantee's metadata in
// `found`; throws "problem generating plan for <root>: Tableau Content Permissions must match for
// all default policies originating from a given asset" when it differs from one found before.
void check_content_permissions_metadata(const core::model::cual::Cual& root,
                                        std::optional<std::string>& found,
                                        const core::model::Metadata& metadata,
                                        model::TableauAssetType target);

// PUT "projects/<id>/default-permissions/<collection>", or for the kind project the project's own
// permissions PUT.
http::Request build_add_default_permissions_request(const client::TableauRestClient& client,
                                                    const model::TableauAssetReference& project,
                                                    GranteeCapabilities users,
                                                    GranteeCapabilities groups,
                                                    model::TableauAssetType target);
// DELETE "projects/<id>/default-permissions/<collection>/<kind>s/<grantee id>/<capability>/<mode>",
// or for the kind project the project's own permission DELETE.
http::Request build_delete_default_permission_request(const client::TableauRestClient& client,
                                                      const std::string& privilege,
                                                      const model::TableauAssetReference& project,
                                                      const std::string& grantee_kind,
                                                      const std::string& grantee_id,
                                                      model::TableauAssetType target);
// PUT "projects/<id>" with {"project": {"contentPermissions": value}}.
http::Request build_content_permissions_request(const client::TableauRestClient& client,
                                                const std::string& project_id,
                                                const std::string& value);

// Default-policy changes, every request in batch 2: the DELETEs, the PUT, then the content
// permissions. A request that an earlier default policy of the changes already asks for (a view
// policy, which lands on the workbooks' defaults, beside the workbook policy) is left out.
RequestBatches default_policy_plan_requests(
    const client::TableauRestClient& client, const model::Environment& environment,
    const std::vector<core::connectors::LocalDefaultPolicyDiff>& diffs);
FutureBatches default_policy_apply_requests(
    const client::TableauRestClient& client, const model::Environment& environment,
    const GroupIdMap& ids, const std::vector<core::connectors::LocalDefaultPolicyDiff>& diffs);

// ---- the whole plan ----

RequestBatches build_plan_requests(const client::TableauRestClient& client,
                                   const model::Environment& environment,
                                   const LocalConnectorDiffs& diffs);
FutureBatches build_apply_requests(const client::TableauRestClient& client,
                                   const model::Environment& environment,
                                   const LocalConnectorDiffs& diffs);

}  // namespace corbel::tableau::write
