// The shared pieces of the write-back: group ids, asset lookups, sending one write, and the order
// of the four steps.

#include "tableau/write/write_requests.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <variant>

#include "common/error.hpp"
#include "common/text/bounded_json.hpp"
#include "common/text/control_chars.hpp"
#include "core/connectors/removed_groups.hpp"
#include "tableau/model/kind_table.hpp"
#include "tableau/write/plan_text.hpp"

namespace corbel::tableau::write {

// Starts with the saved groups only. Pending writes copy the pointer and not the map, so an id
// that create_group inserts during the run is visible to the writes that run after it.
GroupIdMap make_group_id_map(const model::Environment& environment) {
  auto ids = std::make_shared<read::CreatedGroups>();
  for (const auto& [id, group] : environment.groups) ids->insert(group.name, group.id);
  return ids;
}

std::string plan_member_group_id(const model::Environment& environment, const std::string& name) {
  if (auto id = read::find_group_id(environment, name)) return *id;
  // An unsaved name is no error in the plan, which has to show requests for groups that do not
  // exist yet.
  return "group_id_for_new_group_" + name;
}

std::string plan_grantee_group_id(const model::Environment& environment, const std::string& name) {
  if (auto id = read::find_group_id(environment, name)) return *id;
  return "<group_id name for new group: " + name + ">";
}

std::string_view collection_name(model::TableauAssetType type) {
  return model::kind_row(type).plural;
}

// Returns a copy, which lets a pending write keep the reference without depending on the
// environment's lifetime.
model::TableauAssetReference find_asset(const model::Environment& environment,
                                        const core::model::cual::Cual& asset) {
  const auto found = environment.cual_id_map.find(asset);
  if (found == environment.cual_id_map.end()) {
    throw Error(fmt::format(
        "unable to find Tableau asset {} in the saved environment (fetch again; an asset whose "
        "locator another asset shares cannot be changed)",
        asset.to_string()));
  }
  return found->second;
}

http::Response execute_request(const client::TableauRestClient& client,
                               const http::Request& request) {
  return client.send(request);
}

namespace {

// The observer of the writes sent on this thread, if any.
thread_local const std::function<void(const http::Request&)>* sent_request_observer = nullptr;

}  // namespace

SentRequestObserver::SentRequestObserver(std::function<void(const http::Request&)> observer)
    : observer_(std::move(observer)) {
  // The thread stores the address of this object's member, so the object must stay where it is;
  // the deleted copy operations keep that address valid.
  sent_request_observer = &observer_;
}

// Sets the pointer to null and does not bring back an earlier observer, hence the rule of one at a
// time per thread.
SentRequestObserver::~SentRequestObserver() { sent_request_observer = nullptr; }

http::Response send_write(const client::TableauRestClient& client, const http::Request& request) {
  // The observer runs before the try block, so an exception of its own passes through unchanged
  // and is not reported as a failed request. It is told of the request even when sending then
  // fails.
  if (sent_request_observer != nullptr) (*sent_request_observer)(request);
  try {
    // The status is not looked at here; send_write_request does that for its callers.
    return execute_request(client, request);
  } catch (const std::exception& e) {
    throw FailedRequest(request_line(request), error_text(e));
  }
}

// With status 403 and the body {"error": {"summary": "Forbidden", "detail": "No access"}} the
// message ends in ": No access", after "HTTP error (403 Forbidden)" and the URL. A status without
// a known reason phrase shows as the bare number.
std::string http_error_message(const http::Response& response) {
  std::string status = std::to_string(response.status);
  if (const auto reason = http::reason_phrase(response.status); !reason.empty()) {
    status += ' ';
    status += reason;
  }
  std::string suffix;
  const auto body = text::parse_json_or_discarded(response.body);
  // A body that is not a JSON object, or has no object at "error", adds nothing, so an HTML error
  // page still gives a usable message.
  if (body.is_object() && body.contains("error") && body["error"].is_object()) {
    const auto& error = body["error"];
    // The detail says what is wrong; an answer without one has at most its summary.
    for (const char* key : {"detail", "summary"}) {
      // A detail that is present but not text is passed over, and the summary gets its turn.
      if (const auto said = error.find(key); said != error.end() && said->is_string()) {
        suffix = ": " + text::escape_control(said->get<std::string>());
        break;
      }
    }
  }
  return fmt::format("HTTP error ({}) for url ({}){}", status, response.url, suffix);
}

void send_write_request(const client::TableauRestClient& client, const http::Request& request) {
  const http::Response response = send_write(client, request);
  if (response.status >= 400 && response.status <= 599) {
    throw FailedRequest(request_line(request), http_error_message(response));
  }
}

namespace {

using core::connectors::DefaultPolicyDiffDetails;
using core::connectors::PolicyDiffDetails;

// The privileges a policy change takes away.
std::set<std::string> removed_privileges(const PolicyDiffDetails& change) {
  // An Add takes nothing away and falls through to the empty set, so it never suppresses a removal
  // in drop_repeated_removals.
  if (const auto* remove = std::get_if<PolicyDiffDetails::Remove>(&change.value)) {
    return remove->state.privileges;
  }
  if (const auto* modify = std::get_if<PolicyDiffDetails::Modify>(&change.value)) {
    return modify->removed.privileges;
  }
  return {};
}

// Leaves out of `defaults` the removals that `policies` makes already; a grantee left with nothing
// to remove is dropped.
void drop_repeated_removals(std::map<std::string, DefaultPolicyDiffDetails>& defaults,
                            const std::map<std::string, PolicyDiffDetails>& policies) {
  // The iterator advances at the bottom only when nothing was erased, since erase already returns
  // the next entry.
  for (auto it = defaults.begin(); it != defaults.end();) {
    const auto policy = policies.find(it->first);
    if (policy != policies.end()) {
      const auto repeated = removed_privileges(policy->second);
      const auto drop = [&](std::set<std::string>& privileges) {
        // Whole privilege texts are compared, mode included. If the default policy removes
        // {AllowRead, AllowWrite} and the policy removes {AllowRead}, AllowWrite is left; a
        // DenyRead would stay too.
        std::erase_if(privileges, [&](const std::string& p) { return repeated.contains(p); });
      };
      if (auto* remove = std::get_if<DefaultPolicyDiffDetails::Remove>(&it->second.value)) {
        drop(remove->state.privileges);
        if (remove->state.privileges.empty()) {
          it = defaults.erase(it);
          continue;
        }
      } else if (auto* modify = std::get_if<DefaultPolicyDiffDetails::Modify>(&it->second.value)) {
        // A Modify stays listed even when its removals run out, because it may still add
        // privileges.
        drop(modify->removed_privileges);
      }
    }
    ++it;
  }
}

// A project's own permissions are both its policies and its default policies for the kind
// project, so one change of them can come as both: the removal is sent once, with the policy.
LocalConnectorDiffs without_repeated_project_permissions(LocalConnectorDiffs diffs) {
  auto& defaults = diffs.default_policies;
  for (auto it = defaults.begin(); it != defaults.end();) {
    const auto policy = std::find_if(diffs.policies.begin(), diffs.policies.end(),
                                     [&](const auto& p) { return p.asset == it->root_asset; });
    // The check for a missing policy has to come before the calls below, which dereference it.
    // Default policies that arrive without grantee changes are kept as they are, so the erase
    // below only reaches those emptied here.
    if (it->target_type.value != "project" || policy == diffs.policies.end() ||
        (it->users.empty() && it->groups.empty())) {
      ++it;
      continue;
    }
    drop_repeated_removals(it->users, policy->users);
    drop_repeated_removals(it->groups, policy->groups);
    // Left with nothing to change when every removal was the policy's.
    it = it->users.empty() && it->groups.empty() ? defaults.erase(it) : std::next(it);
  }
  return diffs;
}

// The diffs a plan and an apply send.
LocalConnectorDiffs diffs_to_send(const LocalConnectorDiffs& all_diffs) {
  // Plan and apply both pass through here, so the plan shows the same changes that the apply
  // sends. The incoming diffs stay untouched, as the later step edits its own copy.
  return without_repeated_project_permissions(
      core::connectors::without_removed_group_mentions(all_diffs));
}

}  // namespace

RequestBatches build_plan_requests(const client::TableauRestClient& client,
                                   const model::Environment& environment,
                                   const LocalConnectorDiffs& all_diffs) {
  const LocalConnectorDiffs diffs = diffs_to_send(all_diffs);
  RequestBatches batches;
  batches.extend(group_plan_requests(client, environment, diffs.groups));
  batches.extend(user_plan_requests(client, environment, diffs.users));
  batches.extend(policy_plan_requests(client, environment, diffs.policies));
  batches.extend(default_policy_plan_requests(client, environment, diffs.default_policies));
  return batches;
}

FutureBatches build_apply_requests(const client::TableauRestClient& client,
                                   const model::Environment& environment,
                                   const LocalConnectorDiffs& all_diffs) {
  const LocalConnectorDiffs diffs = diffs_to_send(all_diffs);
  // One map serves all four steps. With a separate map per step, the ids of groups created in this
  // run would not reach the membership and permission writes.
  const GroupIdMap ids = make_group_id_map(environment);
  FutureBatches batches;
  batches.extend(group_apply_requests(client, environment, ids, diffs.groups));
  batches.extend(user_apply_requests(client, ids, diffs.users));
  // An asset missing from the environment throws while the batches are built, before any write is
  // sent. A missing group id shows up only when its write runs.
  batches.extend(policy_apply_requests(client, environment, ids, diffs.policies));
  batches.extend(default_policy_apply_requests(client, environment, ids, diffs.default_policies));
  return batches;
}

}  // namespace corbel::tableau::write
