#pragma once
// What Tableau's REST API refuses in the write requests Corbel sends, written from the platform's
// published request schema: the permissions body (one optional content element, grantee items
// that name exactly one user, group or group set and hold at least one capability), the capability
// names and the modes "Allow" and "Deny", the group, user and project elements, and the form of
// ids. The platform answers a request that breaks one with 400; so does the fake in strict mode.
//
//   if (auto fault = tableau_request_fault("PUT", "3.16", {"workbooks", "w1", "permissions"},
//                                          body)) ... answer 400 naming *fault

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corbel::test {

// The capability names of the schema's list (the 3.27 schema, the oldest full one published).
const std::vector<std::string>& tableau_schema_capability_names();

// Whether a request of API `api_version` ("3.16") may carry the capability `name` for content of
// `collection` ("workbooks", "projects", ...): a name of the schema's list, or CreateRefreshMetrics
// for workbooks in the versions before the legacy metrics were retired (API 3.22), which the
// later schemas no longer list.
bool tableau_capability_accepted(std::string_view name, std::string_view collection,
                                 std::string_view api_version);

// "Allow" or "Deny".
bool tableau_mode_accepted(std::string_view mode);

// Whether `id` has the form of a platform id. The schema's ids are UUIDs; the fake's sites use
// short readable ids ("u1", "created-group-2"), so the fake holds ids to the letters, digits and
// hyphens that UUIDs are written with: an empty id, a plan's placeholder or a path is refused.
bool tableau_id_well_formed(std::string_view id);

// The rule a write request under the site breaks (`segments`: the decoded path after
// "sites/<site id>/"), said in a few words, or none. Requests Corbel does not send are not
// checked.
std::optional<std::string> tableau_request_fault(std::string_view method,
                                                 std::string_view api_version,
                                                 const std::vector<std::string>& segments,
                                                 const std::string& body);

}  // namespace corbel::test
