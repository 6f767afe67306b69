/*
 * Checks a write request against the rules of the request format and returns the text of the first
 * rule it breaks, or nothing when it finds none. tableau_request_fault is the entry: it parses the
 * body once, checks the item id, then uses the path segments and the method to pick a checker for
 * the rest. The checkers work from the outer element inwards, and each hands the first inner fault
 * straight up, so the order of the checks decides which message is seen. A request that no branch
 * recognises is accepted. The only state kept between calls is constant tables, so one call has no
 * effect on the next.
 */
#include "fakes/tableau_request_rules.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

namespace corbel::test {

namespace {

using nlohmann::json;

// The API version as (major, minor); (0, 0) when it does not read.
std::pair<int, int> version_of(std::string_view text) {
  // The parts are read as numbers so that versions compare by value: "3.9" gives (3, 9), which
  // sorts before (3, 22), though as text it would sort after. from_chars leaves its target
  // unchanged when it finds no digits, so "3.x" gives (3, 0).
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return {0, 0};
  int major = 0;
  int minor = 0;
  std::from_chars(text.data(), text.data() + dot, major);
  std::from_chars(text.data() + dot + 1, text.data() + text.size(), minor);
  return {major, minor};
}

// The elements a permissions body may name the content it is about with.
const std::set<std::string, std::less<>>& content_elements() {
  // These are the singular element names of a body, not the plural collection names of a path:
  // "workbook" here, "workbooks" in a segment.
  static const std::set<std::string, std::less<>> names = {
      "collection", "database", "datasource",        "flow",    "lens", "metric", "project",
      "table",      "view",     "virtualConnection", "workbook"};
  return names;
}

// get<std::string>() throws on a value of another type, so the checkers ask this first and report
// a fault instead.
bool is_text(const json& value) { return value.is_string(); }

// The element `name` of an object member that must be an object with an "id" of platform form.
std::optional<std::string> id_element_fault(const json& value, std::string_view name) {
  if (!value.is_object()) return "`" + std::string(name) + "` is not an element";
  // The contains test must come first: operator[] on a const object has undefined behaviour when
  // the key is absent.
  if (!value.contains("id") || !is_text(value["id"])) {
    return "`" + std::string(name) + "` has no `id`";
  }
  if (!tableau_id_well_formed(value["id"].get<std::string>())) {
    // dump() keeps the JSON quotes, so an empty id still shows in the message as "".
    return "`" + std::string(name) + "` has the malformed id " + value["id"].dump();
  }
  return std::nullopt;
}

// Tests the shape, then the name, then the mode, so a capability wrong in both name and mode is
// reported for its name. The collection and version are needed only for the name, since one name
// is accepted for some of them and not for others.
std::optional<std::string> capability_fault(const json& capability, std::string_view collection,
                                            std::string_view api_version) {
  if (!capability.is_object()) return "a `capability` is not an element";
  if (!capability.contains("name") || !is_text(capability["name"])) {
    return "a `capability` has no `name`";
  }
  if (!capability.contains("mode") || !is_text(capability["mode"])) {
    return "a `capability` has no `mode`";
  }
  const std::string name = capability["name"].get<std::string>();
  if (!tableau_capability_accepted(name, collection, api_version)) {
    return "the capability name `" + name + "` is not one of the API's capabilities";
  }
  const std::string mode = capability["mode"].get<std::string>();
  if (!tableau_mode_accepted(mode))
    return "the capability mode `" + mode + "` is not Allow or Deny";
  return std::nullopt;
}

std::optional<std::string> grantee_fault(const json& item, std::string_view collection,
                                         std::string_view api_version) {
  if (!item.is_object()) return "a `granteeCapabilities` item is not an element";
  int grantees = 0;
  // Every grantee kind present is counted and its id checked, so a malformed id is reported before
  // a wrong number of grantees.
  for (const char* kind : {"user", "group", "groupSet"}) {
    if (!item.contains(kind)) continue;
    ++grantees;
    if (auto fault = id_element_fault(item[kind], kind)) return fault;
  }
  // An item with both "user" and "group" counts 2 and one with neither counts 0; both are refused.
  if (grantees != 1) {
    return "a `granteeCapabilities` item names " + std::to_string(grantees) +
           " grantees instead of one user, group or group set";
  }
  // Runs after the count, so an item whose only grantee key is misspelt is reported as naming 0
  // grantees, not as holding an unknown element.
  for (const auto& [key, value] : item.items()) {
    if (key != "user" && key != "group" && key != "groupSet" && key != "capabilities") {
      return "a `granteeCapabilities` item holds the unknown element `" + key + "`";
    }
  }
  if (!item.contains("capabilities") || !item["capabilities"].is_object()) {
    return "a `granteeCapabilities` item has no `capabilities`";
  }
  const json& capabilities = item["capabilities"];
  // An empty list is refused too: an entry must carry at least one capability.
  if (!capabilities.contains("capability") || !capabilities["capability"].is_array() ||
      capabilities["capability"].empty()) {
    return "a `granteeCapabilities` item holds no `capability`";
  }
  for (const auto& capability : capabilities["capability"]) {
    if (auto fault = capability_fault(capability, collection, api_version)) return fault;
  }
  return std::nullopt;
}

// PUT <collection>/<id>/permissions and projects/<id>/default-permissions/<collection>.
std::optional<std::string> permissions_body_fault(const json& body, std::string_view collection,
                                                  std::string_view api_version) {
  if (!body.is_object() || body.size() != 1 || !body.contains("permissions")) {
    return "the body is not one `permissions` element";
  }
  const json& permissions = body["permissions"];
  if (!permissions.is_object()) return "`permissions` is not an element";
  int contents = 0;
  for (const auto& [key, value] : permissions.items()) {
    if (key == "granteeCapabilities") continue;
    if (key == "parent" || content_elements().contains(key)) {
      // "parent" may stand beside the content element, so it is left out of the count, but its id
      // is checked like the others. A "workbook" with a "parent" counts 1 and passes; a "workbook"
      // with a "view" counts 2 and is refused below.
      if (key != "parent") ++contents;
      if (auto fault = id_element_fault(value, key)) return fault;
      continue;
    }
    return "`permissions` holds the unknown element `" + key + "`";
  }
  if (contents > 1) return "`permissions` names more than one content item";
  // Both a missing list and an empty one are accepted, so a body may grant nothing.
  if (!permissions.contains("granteeCapabilities")) return std::nullopt;
  const json& grantees = permissions["granteeCapabilities"];
  if (!grantees.is_array()) return "`granteeCapabilities` is not a list";
  for (const auto& item : grantees) {
    if (auto fault = grantee_fault(item, collection, api_version)) return fault;
  }
  return std::nullopt;
}

// "<users|groups>/<id>/<capability>/<mode>" of a permission DELETE.
std::optional<std::string> capability_path_fault(const std::vector<std::string>& segments,
                                                 std::size_t from, std::string_view collection,
                                                 std::string_view api_version) {
  // `from` is the index of the grantee kind. For workbooks/w1/permissions/groups/g1/Read/Allow it
  // is 3 and the path has 7 segments. This length test must stay first, because the lines below
  // index up to from + 3.
  if (segments.size() != from + 4) return "the path does not name one capability of one grantee";
  if (segments[from] != "users" && segments[from] != "groups") {
    return "the grantee kind `" + segments[from] + "` is not users or groups";
  }
  if (!tableau_id_well_formed(segments[from + 1])) {
    return "the grantee id `" + segments[from + 1] + "` is malformed";
  }
  if (!tableau_capability_accepted(segments[from + 2], collection, api_version)) {
    return "the capability name `" + segments[from + 2] + "` is not one of the API's capabilities";
  }
  if (!tableau_mode_accepted(segments[from + 3])) {
    return "the capability mode `" + segments[from + 3] + "` is not Allow or Deny";
  }
  return std::nullopt;
}

// Once this returns nothing, body[name] exists and is an object, which the callers rely on when
// they index it.
std::optional<std::string> single_element_fault(const json& body, const char* name) {
  if (!body.is_object() || body.size() != 1 || !body.contains(name) || !body[name].is_object()) {
    return "the body is not one `" + std::string(name) + "` element";
  }
  return std::nullopt;
}

}  // namespace

// Names outside this list are refused, apart from the one tableau_capability_accepted adds. The
// comparison is exact, including case.
const std::vector<std::string>& tableau_schema_capability_names() {
  static const std::vector<std::string> names = {"AddComment",
                                                 "ChangeHierarchy",
                                                 "ChangePermissions",
                                                 "Connect",
                                                 "Delete",
                                                 "Execute",
                                                 "ExportData",
                                                 "ExportImage",
                                                 "ExportXml",
                                                 "ExtractRefresh",
                                                 "Filter",
                                                 "Overwrite",
                                                 "ProjectLeader",
                                                 "PulseMetricDefine",
                                                 "Read",
                                                 "RunExplainData",
                                                 "SaveAs",
                                                 "ShareView",
                                                 "ViewComments",
                                                 "ViewUnderlyingData",
                                                 "VizqlDataApiAccess",
                                                 "WebAuthoring",
                                                 "WebAuthoringForFlows",
                                                 "Write"};
  return names;
}

bool tableau_capability_accepted(std::string_view name, std::string_view collection,
                                 std::string_view api_version) {
  const auto& names = tableau_schema_capability_names();
  if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  // The pair compares major first, then minor: 3.21 and 3.9 accept this name for workbooks, 3.22
  // and 4.0 do not. A version that does not read is (0, 0) and so counts as old.
  return name == "CreateRefreshMetrics" && collection == "workbooks" &&
         version_of(api_version) < std::pair{3, 22};
}

// Case matters: "allow" is refused.
bool tableau_mode_accepted(std::string_view mode) { return mode == "Allow" || mode == "Deny"; }

// Only the characters are checked, not length or grouping, so short ids such as "u1" pass while an
// empty id or one holding "/" or "_" does not. The explicit ranges keep the result independent of
// the locale.
bool tableau_id_well_formed(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// `segments` starts at the collection, as in {"groups", "g1", "users"}. The body text is looked at
// only for POST and PUT.
std::optional<std::string> tableau_request_fault(std::string_view method,
                                                 std::string_view api_version,
                                                 const std::vector<std::string>& segments,
                                                 const std::string& body_text) {
  if (method == "GET" || segments.empty()) return std::nullopt;
  const std::size_t n = segments.size();
  // With exceptions turned off, a parse failure gives a discarded value. A DELETE usually has an
  // empty body, which also fails to parse, so the result is tested only for methods that carry
  // one.
  const json body = json::parse(body_text, nullptr, false);
  const bool with_body = method == "POST" || method == "PUT";
  if (with_body && body.is_discarded()) return "the body is not JSON";
  // "<collection>/<id>/...": the item's id.
  if (n >= 2 && !tableau_id_well_formed(segments[1])) {
    return "the id `" + segments[1] + "` is malformed";
  }

  // Permissions of an item, and a project's default permissions of a kind.
  const bool own = n >= 3 && segments[2] == "permissions";
  // Needs the fourth segment, because the collection is read from it below.
  const bool defaults = n >= 4 && segments[0] == "projects" && segments[2] == "default-permissions";
  if (own || defaults) {
    // For default permissions the collection is the kind they apply to, not "projects":
    // projects/p1/default-permissions/workbooks is judged by the rules for "workbooks". `rest` is
    // the number of segments before the grantee part, 3 or 4.
    const std::string& collection = own ? segments[0] : segments[3];
    const std::size_t rest = own ? 3 : 4;
    if (method == "PUT" && n == rest) return permissions_body_fault(body, collection, api_version);
    // A DELETE that stops at the permissions themselves is refused here, since its path lacks the
    // four grantee segments.
    if (method == "DELETE") return capability_path_fault(segments, rest, collection, api_version);
    return std::nullopt;
  }

  if (segments[0] == "groups") {
    if (method == "POST" && n == 1) {
      if (auto fault = single_element_fault(body, "group")) return fault;
      const json& group = body["group"];
      if (!group.contains("name") || !is_text(group["name"]) ||
          group["name"].get<std::string>().empty()) {
        return "`group` has no `name`";
      }
      return std::nullopt;
    }
    if (n >= 3 && segments[2] == "users") {
      if (method == "POST" && n == 3) {
        if (auto fault = single_element_fault(body, "user")) return fault;
        // Reads body["user"], so it depends on the element test just above.
        return id_element_fault(body["user"], "user");
      }
      // The group's id was already checked as segment 1; this checks the member's id in the last
      // segment.
      if (method == "DELETE" && n == 4 && !tableau_id_well_formed(segments[3])) {
        return "the user id `" + segments[3] + "` is malformed";
      }
    }
    return std::nullopt;
  }

  if (segments[0] == "projects" && n == 2 && method == "PUT") {
    if (auto fault = single_element_fault(body, "project")) return fault;
    const json& project = body["project"];
    // The setting is optional, so an update that changes other fields passes without it. The type
    // test precedes the lookup, and a number or null is reported through dump() like an unknown
    // name.
    if (project.contains("contentPermissions")) {
      static const std::set<std::string> kSettings = {
          "LockedToProject", "LockedToProjectWithoutNested", "ManagedByOwner"};
      const json& setting = project["contentPermissions"];
      if (!is_text(setting) || !kSettings.contains(setting.get<std::string>())) {
        return "`contentPermissions` " + setting.dump() + " is not one of the API's settings";
      }
    }
  }
  return std::nullopt;
}

}  // namespace corbel::test
