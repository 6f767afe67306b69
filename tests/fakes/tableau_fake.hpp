#pragma once
// A loopback HTTPS fake of the Tableau REST API (3.16) and Metadata API for tests and benchmarks.
//
//   corbel::test::TableauFake fake;          // certificate made now, key kept in memory
//   fake.accept_token("ci", "s3cret");
//   fake.site()->users.push_back(corbel::test::tableau_user_item("u1", "alice", "Viewer"));
//   ScopedEnvironment env("SSL_CERT_FILE", fake.ca_bundle_path().string());
//   ... credentials["server_name"] = fake.server_name();   // "127.0.0.1:<port>"
//
// It binds 127.0.0.1 on port 0 and answers, over TLS with a self-signed certificate for 127.0.0.1
// made at start (only the certificate is written to disk, as the CA bundle for the client):
//   POST /api/3.16/auth/signin        both login methods; unknown credentials answer 401
//   GET  /api/3.16/sites/<site>/...   users, groups, projects, datasources, flows, metrics, views
//                                     (paged by pageSize and pageNumber), <collection>/<id>/
//                                     permissions, projects/<id>/default-permissions/<collection>,
//                                     groups/<id>/users (paged)
//   GET  /api/3.16/sites/<site>/workbooks   the REST form of the workbooks list (paged)
//   POST /api/metadata/graphql        dispatched on the query's root field
//   GET  /api/-/askdata/lenses        the lens list
//   POST, PUT, DELETE under the site  write routes: recorded; POST groups creates a group;
//                                     DELETE groups/<id> drops its members and permissions, and
//                                     a membership request on a deleted group answers 404
// Every request but the sign-in must carry the token it issued ("X-Tableau-Auth"), else 401.
// Path segments are percent-decoded one by one, so an id holding "/" must arrive escaped to be
// found. Routes can be given a status, a body, extra headers, latency or a body that is not JSON;
// every request is recorded with the number in flight when it arrived.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace corbel::test {

// The site the fake serves. List items are the JSON objects the REST answers hold.
struct TableauFakeSite {
  std::vector<nlohmann::json> users;
  std::vector<nlohmann::json> groups;
  std::vector<nlohmann::json> projects;
  std::vector<nlohmann::json> datasources;
  std::vector<nlohmann::json> flows;
  std::vector<nlohmann::json> metrics;
  std::vector<nlohmann::json> views;
  // Items of the Metadata API's workbooks list.
  std::vector<nlohmann::json> workbooks;
  // Items of the unversioned lens list (flat snake_case keys).
  std::vector<nlohmann::json> lenses;
  // Group id -> member user ids, in order.
  std::map<std::string, std::vector<std::string>> group_members;
  // "<collection>/<id>" -> the "granteeCapabilities" array of that asset.
  std::map<std::string, nlohmann::json> permissions;
  // "<project id>/<collection>" -> the "granteeCapabilities" array of that default.
  std::map<std::string, nlohmann::json> default_permissions;
  // Root field -> the value under "data" for Metadata API queries other than the workbooks list
  // (a "workbooks" entry answers the workbooks' lineage query, the one asking for upstreamTables);
  // a root without an entry answers an empty list. A query of the paged connection form
  // ("<root>Connection(first: $first, after: $after)") is answered from the same lists, "first"
  // nodes a page, with "pageInfo" (the cursor is the offset of the next node, as text).
  std::map<std::string, nlohmann::json> graphql;
  // Pages of connection queries answered with "errors" beside their "data", as a site does when a
  // query reaches its time or node limit.
  struct GraphqlErrors {
    std::string root;      // "workbooks", "databaseTables", ...
    bool lineage = false;  // for "workbooks": the lineage query instead of the list
    int page = 1;
    std::vector<std::string> messages;
  };
  std::vector<GraphqlErrors> graphql_errors;
  // Luids of the workbooks that the Metadata API answers with "name": null, in the workbooks list
  // and in the workbooks' lineage, as it does for content the signed-in user may not see (its
  // schema's Workbook.name is nullable, Workbook.luid is not); the REST list still names them.
  std::set<std::string> metadata_unnamed_workbooks;
  // "<collection>/<id>" of permission answers, and "<project id>/<collection>" of default
  // permission answers, that name each grantee twice: its capabilities are split between two
  // entries (an entry of one capability is given twice).
  std::set<std::string> grantees_named_twice;
  // "<collection>/<id>" of the items deleted from the site (see tableau_delete_item): their
  // permission reads answer 404 with the kind's code, as the site answers once they are gone.
  std::set<std::string> deleted;
};

// Deletes an item of "datasources", "flows", "projects", "views" or "workbooks" from the site as
// Tableau does: gone from its list (a project with its default permissions) with its
// permissions; its permission reads then answer 404 with the code of its kind (404004, 404027,
// 404005, 404011, 404006) and "Resource Not Found".
void tableau_delete_item(TableauFakeSite& site, const std::string& collection,
                         const std::string& id);

// How a Tableau Server with the Metadata API turned off (as installed) answers its queries: with
// the API's FEATURE_DISABLED error, or with 404 at its endpoint.
enum class TableauMetadataApi { On, Disabled, NotFound };

// How current sites answer the lists they no longer have. Tableau Server (no lenses; metrics
// retired in 2024.2): 404 "Resource Not Found". Tableau Cloud: 400 whose error says the method
// is retired.
struct TableauRouteControl;
TableauRouteControl tableau_absent_list(std::string route);
TableauRouteControl tableau_retired_list(std::string route);
// The Metadata API's answer to a query of a root field the site does not have (metrics and
// lenses on a current site), as its GraphQL engine words it.
TableauRouteControl tableau_undefined_root_field(const std::string& field);
// A transient answer: `status` (429 or 503) with "Retry-After: <seconds>", for the next `times`
// requests of the route.
TableauRouteControl tableau_transient(std::string route, int status, int retry_after_seconds,
                                      int times);

// Items in the answers' shapes.
nlohmann::json tableau_user_item(const std::string& id, const std::string& name,
                                 const std::string& site_role);
nlohmann::json tableau_group_item(const std::string& id, const std::string& name);
nlohmann::json tableau_project_item(const std::string& id, const std::string& name,
                                    const std::optional<std::string>& parent_id = std::nullopt,
                                    const std::string& content_permissions = "ManagedByOwner");
// Data sources and flows.
nlohmann::json tableau_content_item(const std::string& id, const std::string& name,
                                    const std::string& project_id);
nlohmann::json tableau_view_item(const std::string& id, const std::string& name,
                                 const std::string& project_id, const std::string& workbook_id);
nlohmann::json tableau_metric_item(const std::string& id, const std::string& name,
                                   const std::string& project_id, const std::string& view_id);
nlohmann::json tableau_workbook_item(const std::string& id, const std::string& name,
                                     const std::string& project_id);
nlohmann::json tableau_lens_item(const std::string& id, const std::string& name,
                                 const std::string& project_id, const std::string& datasource_id);
// One entry of a "granteeCapabilities" array; `grantee_kind` is "user", "group" or, as real
// sites also send, "groupSet".
nlohmann::json tableau_grantee_entry(const std::string& grantee_kind, const std::string& id,
                                     const std::map<std::string, std::string>& capabilities);

// How a route answers instead of the site model.
struct TableauRouteControl {
  // "" matches any method.
  std::string method{};
  // The route: the path after "/api/3.16/sites/<site id>/" with decoded segments ("users",
  // "projects/p1/permissions"), "auth/signin", "graphql:<root field>" or "-/askdata/lenses".
  std::string route{};
  // Only requests with this pageNumber (1 for requests without one; for a connection query of
  // the Metadata API, the page its "after" variable asks for); none matches every page.
  std::optional<int> page{};
  // When not 0, the answer's status and body replace the model's answer.
  int status = 0;
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};
  // Added to the answer's time (while the request counts as in flight).
  std::chrono::milliseconds latency{0};
  // The model's answer with its last byte cut off, so it is not JSON.
  bool bad_json = false;
  // Only for requests on a kept-alive connection that carried an earlier request: the model
  // handles the request (a write takes effect), then the connection closes without a byte of
  // answer, as when a reused connection closes between a request and its answer.
  bool close_reused_connection = false;
  // How many requests it applies to; < 0 means always.
  int times = -1;
};

struct TableauRequestRecord {
  std::string method;
  std::string target;  // raw path with the query, as sent
  std::string route;   // as in TableauRouteControl
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int in_flight = 0;  // requests in flight when this one arrived, itself included

  std::optional<std::string> header(const std::string& name) const;
  // The value of a query parameter, if present.
  std::optional<std::string> query(const std::string& name) const;
};

// The site of a fake, held under the fake's lock for as long as this lives: requests wait for it,
// so a test changes or reads the site between requests and never holds it across a call that
// sends one, nor across another call on the fake (which takes the lock too).
//
//   fake.site()->users = {...};     // locked for this statement
//   auto site = fake.site();        // locked to the end of the scope
//   site->groups.push_back(...);
class TableauSiteAccess {
 public:
  TableauFakeSite* operator->() const { return site_; }
  TableauFakeSite& operator*() const { return *site_; }

 private:
  friend class TableauFake;
  TableauSiteAccess(std::shared_mutex& mutex, TableauFakeSite& site) : lock_(mutex), site_(&site) {}

  std::unique_lock<std::shared_mutex> lock_;
  TableauFakeSite* site_;
};

class TableauFake {
 public:
  // Serves the site "sales" (content URL) with the site id "site-1".
  TableauFake();
  ~TableauFake();
  TableauFake(const TableauFake&) = delete;
  TableauFake& operator=(const TableauFake&) = delete;

  // "127.0.0.1:<port>", the server name of the credentials.
  std::string server_name() const;
  int port() const;
  // The PEM file of the fake's certificate, for SSL_CERT_FILE.
  std::filesystem::path ca_bundle_path() const;

  void set_site(std::string content_url, std::string site_id);
  std::string site_id() const;
  // Sign-in accepts these credentials (several may be accepted).
  void accept_token(std::string name, std::string secret);
  void accept_password(std::string username, std::string password);
  // The token every sign-in issues.
  std::string token() const;

  // The site, under the fake's lock.
  TableauSiteAccess site();
  // Strict (the default): every write request under the site is checked against the rules of
  // the platform's request schema (see tableau_request_rules.hpp) before the site sees it, and
  // one that breaks a rule is answered 400 with Tableau's error ("code" 400000, "summary" "Bad
  // Request", "detail" naming the rule) and has no effect. Off, the site takes what it is sent.
  void set_strict_requests(bool strict);
  // A permissions PUT leaves a capability the grantee already holds, in either mode, as it is, as
  // Tableau does; with `replace` it gives it the PUT's mode instead.
  void set_put_replaces_modes(bool replace);
  // Added to every request.
  void set_latency(std::chrono::milliseconds latency);
  // Answers paged lists with this text as "pageSize" instead of the size used.
  void set_reported_page_size(std::optional<std::string> text);
  // Answers paged lists with this text as "totalAvailable" instead of the number of items.
  void set_reported_total(std::optional<std::string> text);
  // Answers permission and default-permission lists with the group entries before the user
  // entries, as Tableau's answers list them, instead of in the order the entries were held.
  void set_group_entries_first(bool on);
  void control(TableauRouteControl control);
  // Requests whose route ends with `route_suffix` wait until `count` of them are in flight at
  // once (or `limit` has passed); after that, none waits. Shows a concurrency bound without
  // depending on how fast requests start.
  void hold_until_in_flight(std::string route_suffix, int count, std::chrono::milliseconds limit);
  void clear_controls();
  // Applies `change` to the site once, when the first permission read arrives (every list has
  // been read by then): what someone does to the site while a fetch runs.
  void change_site_after_lists(std::function<void(TableauFakeSite&)> change);
  // Answers the Metadata API as a server with it on (the default) or turned off. The REST
  // workbooks list ("GET workbooks", paged) is answered from the site's workbooks either way.
  void set_metadata_api(TableauMetadataApi api);

  std::vector<TableauRequestRecord> requests() const;
  // Requests whose route is `route`.
  std::vector<TableauRequestRecord> requests_to(const std::string& route) const;
  int peak_in_flight() const;
  void reset_records();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corbel::test
