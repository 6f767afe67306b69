// Group creations and deletions, and the memberships of users in groups.

#include <variant>

#include "common/error.hpp"
#include "tableau/write/plan_text.hpp"
#include "tableau/write/write_requests.hpp"

namespace corbel::tableau::write {
namespace {

using core::connectors::LocalGroupDiffDetails;

constexpr const char* kNestedGroups = "tableau does not support nested groups";

// Throws for a change that would make a group a member of another group.
void check_not_nested(const LocalGroupDiffDetails& details) {
  if (const auto* add = std::get_if<LocalGroupDiffDetails::Add>(&details.value)) {
    if (!add->member_of.empty()) throw Error(kNestedGroups);
  }
  if (const auto* modify = std::get_if<LocalGroupDiffDetails::Modify>(&details.value)) {
    if (!modify->member_of_added.empty() || !modify->member_of_removed.empty()) {
      throw Error(kNestedGroups);
    }
  }
}

}  // namespace

http::Request build_create_group_request(const client::TableauRestClient& client,
                                         const std::string& group_name) {
  return client.build_request("groups", nlohmann::json{{"group", {{"name", group_name}}}},
                              http::Method::Post);
}

http::Request build_delete_group_request(const client::TableauRestClient& client,
                                         const std::string& group_id) {
  return client.build_request("groups/" + client::path_segment(group_id), std::nullopt,
                              http::Method::Delete);
}

http::Request build_add_user_to_group_request(const client::TableauRestClient& client,
                                              const std::string& group_id,
                                              const std::string& user_id) {
  return client.build_request("groups/" + client::path_segment(group_id) + "/users",
                              nlohmann::json{{"user", {{"id", user_id}}}}, http::Method::Post);
}

http::Request build_remove_user_from_group_request(const client::TableauRestClient& client,
                                                   const std::string& group_id,
                                                   const std::string& user_id) {
  return client.build_request(
      "groups/" + client::path_segment(group_id) + "/users/" + client::path_segment(user_id),
      std::nullopt, http::Method::Delete);
}

void create_group(const client::TableauRestClient& client, const GroupIdMap& ids,
                  const std::string& group_name) {
  const http::Request request = build_create_group_request(client, group_name);
  const http::Response response = send_write(client, request);
  // An error answer has no group in it; its own message says why.
  if (response.status >= 400 && response.status <= 599) {
    throw FailedRequest(request_line(request), http_error_message(response));
  }
  std::string id;
  try {
    const nlohmann::json found = client::get_json_from_path(response.json(), {"group", "id"});
    if (!found.is_string()) throw Error("unable to get new id for " + group_name);
    id = found.get<std::string>();
  } catch (const std::exception& e) {
    // The group may well exist now: the request went out.
    throw FailedRequest(request_line(request), error_text(e));
  }
  ids->insert(group_name, std::move(id));
}

RequestBatches group_plan_requests(const client::TableauRestClient& client,
                                   const model::Environment& environment,
                                   const std::vector<core::connectors::LocalGroupDiff>& diffs) {
  RequestBatches batches;
  for (const auto& diff : diffs) {
    check_not_nested(diff.details);
    if (std::holds_alternative<LocalGroupDiffDetails::Add>(diff.details.value)) {
      batches.first.push_back(build_create_group_request(client, diff.group));
    } else if (std::holds_alternative<LocalGroupDiffDetails::Remove>(diff.details.value)) {
      const auto id = read::find_group_id(environment, diff.group);
      if (!id) throw Error("can't delete group " + diff.group + ": group doesn't exist");
      batches.last.push_back(build_delete_group_request(client, *id));
    }
  }
  return batches;
}

FutureBatches group_apply_requests(const client::TableauRestClient& client,
                                   const model::Environment& environment, const GroupIdMap& ids,
                                   const std::vector<core::connectors::LocalGroupDiff>& diffs) {
  FutureBatches batches;
  const client::TableauRestClient* rest = &client;
  for (const auto& diff : diffs) {
    check_not_nested(diff.details);
    const std::string name = diff.group;
    if (std::holds_alternative<LocalGroupDiffDetails::Add>(diff.details.value)) {
      batches.first.push_back([rest, ids, name] { create_group(*rest, ids, name); });
    } else if (std::holds_alternative<LocalGroupDiffDetails::Remove>(diff.details.value)) {
      FutureRequest deletion([rest, ids, name] {
        send_write_request(*rest, build_delete_group_request(*rest, ids->get_group_id(name)));
      });
      if (const auto id = read::find_group_id(environment, name)) {
        deletion.shown = request_plan_text(build_delete_group_request(client, *id), PlanUrl::Full);
      }
      batches.last.push_back(std::move(deletion));
    }
  }
  return batches;
}

RequestBatches user_plan_requests(const client::TableauRestClient& client,
                                  const model::Environment& environment,
                                  const std::vector<core::connectors::LocalUserDiff>& diffs) {
  RequestBatches batches;
  for (const auto& diff : diffs) {
    for (const auto& group : diff.groups_added) {
      batches.second.push_back(build_add_user_to_group_request(
          client, plan_member_group_id(environment, group), diff.user));
    }
    for (const auto& group : diff.groups_removed) {
      batches.second.push_back(build_remove_user_from_group_request(
          client, plan_member_group_id(environment, group), diff.user));
    }
  }
  return batches;
}

FutureBatches user_apply_requests(const client::TableauRestClient& client, const GroupIdMap& ids,
                                  const std::vector<core::connectors::LocalUserDiff>& diffs) {
  FutureBatches batches;
  const client::TableauRestClient* rest = &client;
  for (const auto& diff : diffs) {
    const std::string user = diff.user;
    for (const auto& group : diff.groups_added) {
      batches.second.push_back([rest, ids, group, user] {
        send_write_request(*rest,
                           build_add_user_to_group_request(*rest, ids->get_group_id(group), user));
      });
    }
    for (const auto& group : diff.groups_removed) {
      batches.second.push_back([rest, ids, group, user] {
        send_write_request(
            *rest, build_remove_user_from_group_request(*rest, ids->get_group_id(group), user));
      });
    }
  }
  return batches;
}

}  // namespace corbel::tableau::write
