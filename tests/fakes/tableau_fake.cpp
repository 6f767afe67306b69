// The Tableau fake: TLS set-up with a certificate made at start, the route table, the site
// model's answers, the controls and the records of what arrived.

#include "fakes/tableau_fake.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

#include "common/text/ascii.hpp"
#include "common/text/percent_encoding.hpp"
#include "common/text/split.hpp"
#include "fakes/loopback_server.hpp"
#include "fakes/tableau_request_rules.hpp"

namespace corbel::test {

namespace {

using json = nlohmann::json;

// The REST API version the fake serves.
constexpr std::string_view kApiVersion = "3.16";

// A key and a self-signed certificate for 127.0.0.1, made in memory.
struct Certificate {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
};

Certificate make_certificate() {
  Certificate made;
  made.key.reset(EVP_EC_gen("P-256"));
  if (!made.key) throw std::runtime_error("the Tableau fake could not make a key");
  made.cert.reset(X509_new());
  X509* cert = made.cert.get();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, made.key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("corbel tableau fake"), -1, -1,
                             0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("the Tableau fake could not make its certificate");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (X509_sign(cert, made.key.get(), EVP_sha256()) <= 0) {
    throw std::runtime_error("the Tableau fake could not sign its certificate");
  }
  return made;
}

std::string certificate_pem(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::optional<std::string> query_value(const std::string& target, const std::string& name) {
  const auto question = target.find('?');
  if (question == std::string::npos) return std::nullopt;
  for (const auto& pair : text::split(target.substr(question + 1), '&')) {
    const auto equals = pair.find('=');
    if (pair.substr(0, equals) == name) {
      return equals == std::string::npos ? std::string()
                                         : text::percent_decode(pair.substr(equals + 1));
    }
  }
  return std::nullopt;
}

// The first field name after the first "{" of a GraphQL query.
std::string graphql_root(const std::string& query) {
  auto at = query.find('{');
  if (at == std::string::npos) return {};
  ++at;
  while (at < query.size() && std::isspace(static_cast<unsigned char>(query[at]))) ++at;
  std::string root;
  while (at < query.size() &&
         (std::isalnum(static_cast<unsigned char>(query[at])) || query[at] == '_')) {
    root += query[at++];
  }
  return root;
}

struct Answer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

Answer json_answer(int status, const json& body) { return {status, body.dump(), {}}; }

}  // namespace

json tableau_user_item(const std::string& id, const std::string& name,
                       const std::string& site_role) {
  return {{"id", id},
          {"name", name},
          {"email", name + "@example.com"},
          {"externalAuthUserId", ""},
          {"fullName", name},
          {"siteRole", site_role}};
}

json tableau_group_item(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}};
}

json tableau_project_item(const std::string& id, const std::string& name,
                          const std::optional<std::string>& parent_id,
                          const std::string& content_permissions) {
  json item = {{"id", id},
               {"name", name},
               {"owner", {{"id", "owner-1"}}},
               {"updatedAt", "2026-01-02T03:04:05Z"},
               {"contentPermissions", content_permissions}};
  if (parent_id) item["parentProjectId"] = *parent_id;
  return item;
}

json tableau_content_item(const std::string& id, const std::string& name,
                          const std::string& project_id) {
  return {{"id", id},
          {"name", name},
          {"updatedAt", "2026-01-02T03:04:05Z"},
          {"owner", {{"id", "owner-1"}}},
          {"project", {{"id", project_id}, {"name", "ignored"}}}};
}

json tableau_view_item(const std::string& id, const std::string& name,
                       const std::string& project_id, const std::string& workbook_id) {
  return {{"id", id},
          {"name", name},
          {"owner", {{"id", "owner-1"}}},
          {"project", {{"id", project_id}}},
          {"workbook", {{"id", workbook_id}}},
          {"updatedAt", "2026-01-02T03:04:05Z"}};
}

json tableau_metric_item(const std::string& id, const std::string& name,
                         const std::string& project_id, const std::string& view_id) {
  return {{"id", id},
          {"name", name},
          {"updatedAt", "2026-01-02T03:04:05Z"},
          {"owner", {{"id", "owner-1"}}},
          {"project", {{"id", project_id}}},
          {"underlyingView", {{"id", view_id}}},
          {"suspended", false}};
}

json tableau_workbook_item(const std::string& id, const std::string& name,
                           const std::string& project_id) {
  return {{"name", name},
          {"luid", id},
          {"owner", {{"luid", "owner-1"}}},
          {"projectLuid", project_id},
          {"projectName", "Project " + project_id},
          {"updatedAt", "2026-01-02T03:04:05Z"},
          {"embeddedDatasources", json::array()}};
}

json tableau_lens_item(const std::string& id, const std::string& name,
                       const std::string& project_id, const std::string& datasource_id) {
  return {{"id", id},
          {"name", name},
          {"datasource_id", datasource_id},
          {"owner_id", "owner-1"},
          {"project_id", project_id}};
}

json tableau_grantee_entry(const std::string& grantee_kind, const std::string& id,
                           const std::map<std::string, std::string>& capabilities) {
  json list = json::array();
  for (const auto& [name, mode] : capabilities) list.push_back({{"name", name}, {"mode", mode}});
  return {{grantee_kind, {{"id", id}}}, {"capabilities", {{"capability", list}}}};
}

TableauRouteControl tableau_absent_list(std::string route) {
  return {.route = std::move(route),
          .status = 404,
          .body = json{{"error",
                        {{"code", "404000"},
                         {"summary", "Resource Not Found"},
                         {"detail", "The requested resource could not be found."}}}}
                      .dump()};
}

TableauRouteControl tableau_retired_list(std::string route) {
  return {.route = std::move(route),
          .status = 400,
          .body = json{{"error",
                        {{"code", "400000"},
                         {"summary", "Bad Request"},
                         {"detail",
                          "This method is retired and is not available in this API "
                          "version."}}}}
                      .dump()};
}

TableauRouteControl tableau_undefined_root_field(const std::string& field) {
  return {.route = "graphql:" + field,
          .status = 200,
          .body = json{{"errors",
                        json::array({{{"message",
                                       "Validation error of type FieldUndefined: Field '" + field +
                                           "' in type 'Query' is undefined @ '" + field + "'"},
                                      {"locations", json::array({{{"line", 2}, {"column", 3}}})},
                                      {"extensions", {{"classification", "ValidationError"}}}}})},
                       {"data", nullptr}}
                      .dump()};
}

TableauRouteControl tableau_transient(std::string route, int status, int retry_after_seconds,
                                      int times) {
  return {.route = std::move(route),
          .status = status,
          .body = json{{"error",
                        {{"code", std::to_string(status) + "000"},
                         {"summary", status == 429 ? "Too Many Requests" : "Service Unavailable"}}}}
                      .dump(),
          .headers = {{"Retry-After", std::to_string(retry_after_seconds)}},
          .times = times};
}

std::optional<std::string> TableauRequestRecord::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (text::equals_ignore_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> TableauRequestRecord::query(const std::string& name) const {
  return query_value(target, name);
}

struct TableauFake::State {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  std::filesystem::path bundle;

  // Guards everything below but the site model, the sign-in settings and the paging texts.
  mutable std::mutex mutex;
  // Guards the site model, the sign-in settings and the paging texts: reads share it, so that
  // concurrent GETs are answered together; writes take it alone. Never taken while holding
  // `mutex`; `mutex` is taken while holding it only to take the change made after the lists,
  // and both together by the setters.
  mutable std::shared_mutex model_mutex;
  std::string content_url = "sales";
  std::string site_id = "site-1";
  std::string token = "fake-token-7Hq2";
  std::vector<std::pair<std::string, std::string>> tokens;
  std::vector<std::pair<std::string, std::string>> passwords;
  TableauFakeSite site;
  std::chrono::milliseconds latency{0};
  std::optional<std::string> reported_page_size;
  std::optional<std::string> reported_total;
  bool group_entries_first = false;
  std::vector<TableauRouteControl> controls;
  std::vector<TableauRequestRecord> records;
  int next_group = 1;
  // Whether a permissions PUT gives a capability the grantee already holds the PUT's mode (an
  // older behaviour of this fake) instead of leaving it as it is, as Tableau does.
  bool put_replaces_modes = false;
  // Whether write requests are checked against the platform's request rules.
  bool strict_requests = true;
  // Ids of the groups a DELETE removed: Tableau no longer knows them.
  std::set<std::string> deleted_groups;

  std::function<void(TableauFakeSite&)> change_after_lists;

  // Counts the times the site was handed out for a change (each under `model_mutex` alone), so
  // that the index of its users is rebuilt only after one.
  std::atomic<std::uint64_t> site_version{0};
  std::mutex users_index_mutex;
  std::uint64_t users_index_version = ~std::uint64_t{0};
  std::shared_ptr<const std::unordered_map<std::string, std::size_t>> users_index;

  // The position in `site.users` of each user id (the last user holding it, as a search from the
  // front that keeps the last match finds), for the group member lists. Called with
  // `model_mutex` held, shared or alone.
  std::shared_ptr<const std::unordered_map<std::string, std::size_t>> users_by_id() {
    std::lock_guard lock(users_index_mutex);
    const std::uint64_t version = site_version.load();
    if (users_index && users_index_version == version) return users_index;
    auto index = std::make_shared<std::unordered_map<std::string, std::size_t>>();
    index->reserve(site.users.size());
    for (std::size_t i = 0; i < site.users.size(); ++i) {
      (*index)[site.users[i].value("id", "")] = i;
    }
    users_index = std::move(index);
    users_index_version = version;
    return users_index;
  }
  TableauMetadataApi metadata_api = TableauMetadataApi::On;

  // The hold of hold_until_in_flight.
  std::string hold_suffix;
  int hold_count = 0;
  std::chrono::milliseconds hold_limit{0};
  int held = 0;
  bool hold_lifted = true;
  std::condition_variable hold_changed;

  InFlightCount in_flight;
  ConnectionReuse reuse;

  // The route of a raw target and, for site routes, the decoded segments after the site id.
  // Empty when the target is outside the API.
  std::string route_of(const std::string& target, const std::string& body,
                       std::vector<std::string>& segments) const {
    const std::string path = target.substr(0, target.find('?'));
    auto parts = text::split(path, '/');
    if (!parts.empty() && parts.front().empty()) parts.erase(parts.begin());
    auto join_from = [&](std::size_t from) {
      std::string joined;
      for (std::size_t i = from; i < parts.size(); ++i) {
        segments.push_back(text::percent_decode(parts[i]));
        joined += (joined.empty() ? "" : "/") + segments.back();
      }
      return joined;
    };
    if (parts.size() >= 2 && parts[0] == "api" && parts[1] == "metadata") {
      const json parsed = json::parse(body, nullptr, false);
      const std::string query =
          parsed.is_object() && parsed.contains("query") && parsed["query"].is_string()
              ? parsed["query"].get<std::string>()
              : std::string();
      return "graphql:" + graphql_root(query);
    }
    if (parts.size() >= 2 && parts[0] == "api" && parts[1] == "-") return "-/" + join_from(2);
    if (parts.size() == 4 && parts[0] == "api" && parts[1] == kApiVersion && parts[2] == "auth") {
      return "auth/" + parts[3];
    }
    if (parts.size() >= 5 && parts[0] == "api" && parts[1] == kApiVersion && parts[2] == "sites" &&
        parts[3] == site_id) {
      return join_from(4);
    }
    return {};
  }

  static int page_number(const std::string& target) {
    const auto text = query_value(target, "pageNumber");
    return text ? std::atoi(text->c_str()) : 1;
  }

  // The "first" and "after" variables of a connection query: the page size and the offset.
  static std::pair<std::size_t, std::size_t> connection_window(const std::string& body) {
    const json parsed = json::parse(body, nullptr, false);
    std::size_t first = 100;
    std::size_t offset = 0;
    if (parsed.is_object() && parsed.contains("variables") && parsed["variables"].is_object()) {
      const json& variables = parsed["variables"];
      if (variables.contains("first") && variables["first"].is_number_unsigned()) {
        first = std::max<std::size_t>(variables["first"].get<std::size_t>(), 1);
      }
      if (variables.contains("after") && variables["after"].is_string()) {
        offset =
            static_cast<std::size_t>(std::atoll(variables["after"].get<std::string>().c_str()));
      }
    }
    return {first, offset};
  }

  // The page a request asks for: its pageNumber, or for a connection query its window's page.
  static int request_page(const std::string& route, const std::string& target,
                          const std::string& body) {
    if (route.starts_with("graphql:") && route.ends_with("Connection")) {
      const auto [first, offset] = connection_window(body);
      return static_cast<int>(offset / first) + 1;
    }
    return page_number(target);
  }

  // One page of a connection query over `nodes`, with errors beside the data where the site says.
  Answer connection_page(const std::string& root, bool lineage, const json& nodes,
                         const std::string& body) const {
    const auto [first, offset] = connection_window(body);
    json page = json::array();
    const std::size_t size = nodes.is_array() ? nodes.size() : 0;
    for (std::size_t i = offset; i < size && i < offset + first; ++i) page.push_back(nodes[i]);
    const bool more = offset + first < size;
    json answer = {
        {"data",
         {{root + "Connection",
           {{"nodes", page},
            {"pageInfo",
             {{"hasNextPage", more},
              {"endCursor", more ? json(std::to_string(offset + first)) : json(nullptr)}}}}}}}};
    const int number = static_cast<int>(offset / first) + 1;
    for (const auto& errors : site.graphql_errors) {
      if (errors.root != root || errors.page != number) continue;
      if (root == "workbooks" && errors.lineage != lineage) continue;
      json list = json::array();
      for (const auto& message : errors.messages) {
        list.push_back({{"message", message}, {"path", nullptr}, {"extensions", nullptr}});
      }
      answer["errors"] = list;
    }
    return json_answer(200, answer);
  }

  Answer paged(const std::string& target, const std::string& plural, const std::string& singular,
               const std::vector<json>& items) const {
    const auto size_text = query_value(target, "pageSize");
    std::size_t size = size_text ? static_cast<std::size_t>(std::atoll(size_text->c_str())) : 100;
    if (size == 0) size = 100;
    const auto page = static_cast<std::size_t>(std::max(page_number(target), 1));
    json list = json::array();
    for (std::size_t i = (page - 1) * size; i < items.size() && i < page * size; ++i) {
      list.push_back(items[i]);
    }
    json body = {{"pagination",
                  {{"pageNumber", std::to_string(page)},
                   {"pageSize", reported_page_size.value_or(std::to_string(size))},
                   {"totalAvailable", reported_total.value_or(std::to_string(items.size()))}}},
                 {plural, {{singular, list}}}};
    return json_answer(200, body);
  }

  Answer sign_in(const std::string& body) const {
    const json request = json::parse(body, nullptr, false);
    const json credentials =
        request.is_object() ? request.value("credentials", json::object()) : json::object();
    const std::string site = credentials.contains("site")
                                 ? credentials["site"].value("contentUrl", std::string("?"))
                                 : std::string("?");
    const json signin_error = {
        {"error",
         {{"code", "401001"}, {"summary", "Signin Error"}, {"detail", "Error signing in"}}}};
    if (credentials.contains("personalAccessTokenName")) {
      const std::pair<std::string, std::string> given = {
          credentials.value("personalAccessTokenName", ""),
          credentials.value("personalAccessTokenSecret", "")};
      if (std::find(tokens.begin(), tokens.end(), given) == tokens.end() || site != content_url) {
        return json_answer(401,
                           {{"error",
                             {{"code", "401001"},
                              {"summary", "Signin Error"},
                              {"detail", "The personal access token you provided is invalid."}}}});
      }
    } else {
      const std::pair<std::string, std::string> given = {credentials.value("name", ""),
                                                         credentials.value("password", "")};
      if (std::find(passwords.begin(), passwords.end(), given) == passwords.end() ||
          site != content_url) {
        return json_answer(401, signin_error);
      }
    }
    return json_answer(200, {{"credentials",
                              {{"site", {{"id", site_id}, {"contentUrl", content_url}}},
                               {"user", {{"id", "signed-in-user"}}},
                               {"token", token}}}});
  }

  const std::vector<json>* list_of(const std::string& plural) const {
    if (plural == "users") return &site.users;
    if (plural == "groups") return &site.groups;
    if (plural == "projects") return &site.projects;
    if (plural == "datasources") return &site.datasources;
    if (plural == "flows") return &site.flows;
    if (plural == "metrics") return &site.metrics;
    if (plural == "views") return &site.views;
    return nullptr;
  }

  static std::string singular_of(const std::string& plural) {
    return plural.substr(0, plural.size() - 1);
  }

  // The answer of the site model. Called with the lock held.
  Answer model_answer(const std::string& method, const std::string& target,
                      const std::string& route, const std::vector<std::string>& segments,
                      const std::string& body) {
    const json not_found = {{"error", {{"code", "404000"}, {"summary", "Resource Not Found"}}}};
    if (route == "auth/signin" && method == "POST") return sign_in(body);
    if (route.starts_with("graphql:") && metadata_api == TableauMetadataApi::NotFound) {
      return json_answer(404, not_found);
    }
    if (route.starts_with("graphql:") && metadata_api == TableauMetadataApi::Disabled) {
      return json_answer(
          200, {{"data", nullptr},
                {"errors",
                 {{{"message",
                    "Can't run the query because the Metadata API has not been enabled yet. Run "
                    "the 'tsm maintenance metadata-services enable' command to enable the "
                    "Metadata API or contact your Tableau administrator."},
                   {"extensions", {{"severity", "Error"}, {"code", "FEATURE_DISABLED"}}}}}}});
    }
    if (route.starts_with("graphql:")) {
      const std::string root = route.substr(8);
      // The workbooks list and the workbooks' table lineage share the root field; the lineage
      // query is the one that asks for upstream tables.
      const bool lineage_query = body.find("upstreamTables") != std::string::npos;
      if (root.ends_with("Connection")) {
        const std::string base = root.substr(0, root.size() - 10);
        if (base == "workbooks" && !lineage_query) {
          return connection_page(base, false, metadata_workbooks(json(site.workbooks)), body);
        }
        auto it = site.graphql.find(base);
        json nodes = it == site.graphql.end() ? json::array() : it->second;
        if (base == "workbooks") nodes = metadata_workbooks(std::move(nodes));
        return connection_page(base, lineage_query, nodes, body);
      }
      if (root == "workbooks" && !lineage_query) {
        return json_answer(200,
                           {{"data", {{"workbooks", metadata_workbooks(json(site.workbooks))}}}});
      }
      auto it = site.graphql.find(root);
      return json_answer(
          200, {{"data", {{root, it == site.graphql.end() ? json::array() : it->second}}}});
    }
    if (route == "-/askdata/lenses" && method == "GET") {
      return json_answer(200, {{"lenses", site.lenses}});
    }
    if (method == "GET") {
      if (segments.size() == 1) {
        if (const auto* items = list_of(segments[0])) {
          return paged(target, segments[0], singular_of(segments[0]), *items);
        }
      }
      if (segments.size() == 1 && segments[0] == "workbooks") {
        std::vector<json> items;
        for (const auto& workbook : site.workbooks) items.push_back(rest_workbook(workbook));
        return paged(target, "workbooks", "workbook", items);
      }
      if (segments.size() >= 3 &&
          (segments[2] == "permissions" || segments[2] == "default-permissions")) {
        if (site.deleted.contains(segments[0] + "/" + segments[1])) {
          return json_answer(404, deleted_answer(segments[0], segments[1]));
        }
      }
      if (segments.size() == 3 && segments[2] == "permissions") {
        json permissions = json::object();
        if (auto it = site.permissions.find(segments[0] + "/" + segments[1]);
            it != site.permissions.end()) {
          permissions["granteeCapabilities"] = answered_entries(
              it->second, site.grantees_named_twice.contains(segments[0] + "/" + segments[1]));
        }
        return json_answer(200, {{"permissions", permissions}});
      }
      if (segments.size() == 4 && segments[0] == "projects" &&
          segments[2] == "default-permissions") {
        json permissions = json::object();
        if (auto it = site.default_permissions.find(segments[1] + "/" + segments[3]);
            it != site.default_permissions.end()) {
          permissions["granteeCapabilities"] = answered_entries(
              it->second, site.grantees_named_twice.contains(segments[1] + "/" + segments[3]));
        }
        return json_answer(200, {{"permissions", permissions}});
      }
      if (segments.size() == 3 && segments[0] == "groups" && segments[2] == "users") {
        std::vector<json> members;
        if (auto it = site.group_members.find(segments[1]); it != site.group_members.end()) {
          const auto index = users_by_id();
          for (const auto& id : it->second) {
            const auto found = index->find(id);
            members.push_back(found == index->end() ? json{{"id", id}} : site.users[found->second]);
          }
        }
        return paged(target, "users", "user", members);
      }
      return json_answer(404, not_found);
    }
    // Write routes, all under the site ("auth/signout" and the like have no segments).
    if (route.empty() || segments.empty()) return json_answer(404, not_found);
    if (method == "POST" && route == "groups") {
      const json request = json::parse(body, nullptr, false);
      const std::string name = request.is_object() && request.contains("group")
                                   ? request["group"].value("name", "")
                                   : std::string();
      const std::string id = "created-group-" + std::to_string(next_group++);
      site.groups.push_back(tableau_group_item(id, name));
      return json_answer(201, {{"group", {{"id", id}, {"name", name}}}});
    }
    const json request = json::parse(body, nullptr, false);
    const std::size_t n = segments.size();
    if (segments[0] == "groups" && n == 2 && method == "DELETE") {
      // The group's members and permissions go with it.
      std::erase_if(site.groups, [&](const json& g) { return g.value("id", "") == segments[1]; });
      site.group_members.erase(segments[1]);
      for (auto* lists : {&site.permissions, &site.default_permissions}) {
        for (auto& [key, list] : *lists) drop_grantee(list, "group", segments[1]);
      }
      deleted_groups.insert(segments[1]);
      return {204, "", {}};
    }
    if (segments[0] == "groups" && n >= 3 && segments[2] == "users" &&
        deleted_groups.contains(segments[1])) {
      return json_answer(404, {{"error",
                                {{"code", "404002"},
                                 {"summary", "Resource Not Found"},
                                 {"detail", "Group '" + segments[1] + "' could not be found."}}}});
    }
    if (segments[0] == "groups" && n == 3 && segments[2] == "users" && method == "POST") {
      const std::string user =
          request.is_object() && request.contains("user") ? request["user"].value("id", "") : "";
      auto& members = site.group_members[segments[1]];
      if (std::find(members.begin(), members.end(), user) == members.end()) {
        members.push_back(user);
      }
      return json_answer(200, {{"user", {{"id", user}}}});
    }
    if (segments[0] == "groups" && n == 4 && segments[2] == "users" && method == "DELETE") {
      if (auto it = site.group_members.find(segments[1]); it != site.group_members.end()) {
        std::erase(it->second, segments[3]);
      }
      return {204, "", {}};
    }
    // "<collection>/<id>/permissions[/<kind>s/<grantee>/<capability>/<mode>]" and
    // "projects/<id>/default-permissions/<collection>[/...]".
    std::string key;
    std::size_t rest = 0;
    if (n >= 3 && segments[2] == "permissions") {
      key = segments[0] + "/" + segments[1];
      rest = 3;
    } else if (n >= 4 && segments[0] == "projects" && segments[2] == "default-permissions") {
      key = segments[1] + "/" + segments[3];
      rest = 4;
    }
    if (!key.empty()) {
      auto& lists = rest == 3 ? site.permissions : site.default_permissions;
      if (method == "PUT" && n == rest) {
        const json* grantees = nullptr;
        if (request.is_object() && request.contains("permissions") &&
            request["permissions"].contains("granteeCapabilities")) {
          grantees = &request["permissions"]["granteeCapabilities"];
        }
        if (grantees == nullptr || !grantees->is_array()) {
          return json_answer(400, {{"error", {{"code", "400000"}, {"detail", "bad body"}}}});
        }
        json& list = lists[key];
        if (!list.is_array()) list = json::array();
        for (const auto& entry : *grantees) merge_grantee(list, entry, put_replaces_modes);
        return json_answer(200, request);
      }
      if (method == "DELETE" && n == rest + 4) {
        const std::string kind = segments[rest].substr(0, segments[rest].size() - 1);
        auto it = lists.find(key);
        if (it == lists.end() || !remove_capability(it->second, kind, segments[rest + 1],
                                                    segments[rest + 2], segments[rest + 3])) {
          return json_answer(404, not_found);
        }
        return {204, "", {}};
      }
    }
    if (segments[0] == "projects" && n == 2 && method == "PUT") {
      for (auto& project : site.projects) {
        if (project.value("id", "") != segments[1]) continue;
        if (request.is_object() && request.contains("project") &&
            request["project"].contains("contentPermissions")) {
          project["contentPermissions"] = request["project"]["contentPermissions"];
        }
        return json_answer(200, {{"project", project}});
      }
      return json_answer(404, not_found);
    }
    if (method == "DELETE") return {204, "", {}};
    return json_answer(200, json::object());
  }

  // A "granteeCapabilities" list as the answer gives it: as held, or with the group (and group
  // set) entries before the user entries, each side in its held order.
  // Each grantee's entry as two: the first half of its capabilities, then the rest (an entry of
  // one capability twice).
  static json named_twice(const json& list) {
    json out = json::array();
    for (const auto& entry : list) {
      const json* capabilities = nullptr;
      if (entry.contains("capabilities") && entry["capabilities"].contains("capability")) {
        capabilities = &entry["capabilities"]["capability"];
      }
      if (capabilities == nullptr || !capabilities->is_array() || capabilities->size() < 2) {
        out.push_back(entry);
        out.push_back(entry);
        continue;
      }
      const std::size_t half = capabilities->size() / 2;
      for (const auto& [begin, end] :
           {std::pair<std::size_t, std::size_t>{0, half}, {half, capabilities->size()}}) {
        json part = entry;
        part["capabilities"]["capability"] = json::array();
        for (std::size_t i = begin; i < end; ++i) {
          part["capabilities"]["capability"].push_back((*capabilities)[i]);
        }
        out.push_back(std::move(part));
      }
    }
    return out;
  }

  json answered_entries(const json& held, bool twice = false) const {
    const json list = twice && held.is_array() ? named_twice(held) : held;
    if (!group_entries_first || !list.is_array()) return list;
    json ordered = json::array();
    for (const bool users : {false, true}) {
      for (const auto& entry : list) {
        if (entry.contains("user") == users) ordered.push_back(entry);
      }
    }
    return ordered;
  }

  // Workbook nodes as the Metadata API gives them: "name" null for the unnamed ones.
  json metadata_workbooks(json nodes) const {
    if (site.metadata_unnamed_workbooks.empty() || !nodes.is_array()) return nodes;
    for (auto& node : nodes) {
      if (node.is_object() && node.contains("luid") && node["luid"].is_string() &&
          site.metadata_unnamed_workbooks.contains(node["luid"].get<std::string>())) {
        node["name"] = nullptr;
      }
    }
    return nodes;
  }

  // A workbook of the Metadata API's list in the REST list's form.
  static json rest_workbook(const json& item) {
    json out = {{"id", item.value("luid", "")},
                {"name", item.value("name", "")},
                {"contentUrl", item.value("name", "")},
                {"updatedAt", item.value("updatedAt", "")},
                {"project",
                 {{"id", item.value("projectLuid", "")}, {"name", item.value("projectName", "")}}}};
    if (item.contains("owner") && item["owner"].is_object()) {
      out["owner"] = {{"id", item["owner"].value("luid", "")}};
    }
    return out;
  }

  // The answer to a read of an item the site deleted.
  static json deleted_answer(const std::string& collection, const std::string& id) {
    static const std::map<std::string, std::pair<std::string, std::string>> kinds = {
        {"datasources", {"404004", "Datasource"}},
        {"projects", {"404005", "Project"}},
        {"workbooks", {"404006", "Workbook"}},
        {"views", {"404011", "View"}},
        {"flows", {"404027", "Flow"}}};
    const auto kind = kinds.find(collection);
    const std::string code = kind == kinds.end() ? "404000" : kind->second.first;
    const std::string noun = kind == kinds.end() ? "Resource" : kind->second.second;
    return {{"error",
             {{"code", code},
              {"summary", "Resource Not Found"},
              {"detail", noun + " '" + id + "' could not be found."}}}};
  }

  // Adds the capabilities of one "granteeCapabilities" entry to the list, joining the entry of
  // the same grantee. As on the platform ("If a specified permission has already been granted or
  // denied for a given user or group, the system ignores it"), a capability the grantee already
  // holds keeps its mode, unless `replace` asks for the new one.
  static void merge_grantee(json& list, const json& entry, bool replace) {
    const std::string kind = entry.contains("user") ? "user" : "group";
    const std::string id = entry.contains(kind) ? entry[kind].value("id", "") : "";
    json* target = nullptr;
    for (auto& existing : list) {
      if (existing.contains(kind) && existing[kind].value("id", "") == id) target = &existing;
    }
    if (target == nullptr) {
      list.push_back({{kind, {{"id", id}}}, {"capabilities", {{"capability", json::array()}}}});
      target = &list.back();
    }
    json& held = (*target)["capabilities"]["capability"];
    if (!entry.contains("capabilities") || !entry["capabilities"].contains("capability")) return;
    for (const auto& capability : entry["capabilities"]["capability"]) {
      const auto same_name = [&](const json& c) {
        return c.value("name", "") == capability.value("name", "");
      };
      if (!replace && std::any_of(held.begin(), held.end(), same_name)) continue;
      held.erase(std::remove_if(held.begin(), held.end(), same_name), held.end());
      held.push_back(capability);
    }
  }

  // Removes one capability with its mode from a grantee's entry; false when it is not there.
  // Removes the entries of one grantee from a "granteeCapabilities" list.
  static void drop_grantee(json& list, const std::string& kind, const std::string& id) {
    if (!list.is_array()) return;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const json& entry) {
                                return entry.contains(kind) && entry[kind].value("id", "") == id;
                              }),
               list.end());
  }

  // As a site does, a grantee whose last capability goes leaves the list.
  static bool remove_capability(json& list, const std::string& kind, const std::string& id,
                                const std::string& name, const std::string& mode) {
    for (auto entry = list.begin(); entry != list.end(); ++entry) {
      if (!entry->contains(kind) || (*entry)[kind].value("id", "") != id) continue;
      json& held = (*entry)["capabilities"]["capability"];
      const auto before = held.size();
      held.erase(std::remove_if(held.begin(), held.end(),
                                [&](const json& c) {
                                  return c.value("name", "") == name && c.value("mode", "") == mode;
                                }),
                 held.end());
      const bool removed = held.size() != before;
      if (held.empty()) list.erase(entry);
      return removed;
    }
    return false;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    // The added latency counts from the request's arrival, so that the fake's own work on the
    // answer is part of it instead of coming on top.
    const auto arrived = std::chrono::steady_clock::now();
    const InFlightCount::Entered entered(in_flight);

    TableauRequestRecord record;
    record.method = req.method;
    record.target = req.target;
    record.body = req.body;
    record.in_flight = entered.in_flight();
    for (const auto& [key, value] : req.headers) record.headers.emplace_back(key, value);
    std::vector<std::string> segments;

    Answer answer;
    std::chrono::milliseconds delay{0};
    bool from_model = false;
    bool bad_json = false;
    bool drop = false;
    const bool reused = reuse.reused(req);
    std::vector<std::pair<std::string, std::string>> extra_headers;
    {
      std::lock_guard lock(mutex);
      record.route = route_of(req.target, req.body, segments);
      records.push_back(record);
      delay = latency;
      const TableauRouteControl* matched = nullptr;
      for (auto& control : controls) {
        if (control.times == 0) continue;
        if (!control.method.empty() && control.method != req.method) continue;
        if (control.route != record.route) continue;
        if (control.close_reused_connection && !reused) continue;
        if (control.page && *control.page != request_page(record.route, req.target, req.body)) {
          continue;
        }
        if (control.times > 0) --control.times;
        matched = &control;
        break;
      }
      const bool authorised =
          record.route == "auth/signin" || record.header("X-Tableau-Auth") == token;
      if (matched != nullptr) delay += matched->latency;
      if (matched != nullptr && matched->status != 0) {
        answer = {matched->status, matched->body, matched->headers};
      } else if (!authorised) {
        answer = json_answer(401, {{"error", {{"code", "401002"}, {"summary", "Unauthorized"}}}});
      } else if (const auto fault = strict_requests ? tableau_request_fault(req.method, kApiVersion,
                                                                            segments, req.body)
                                                    : std::nullopt) {
        // As the platform answers a body or path its request schema refuses.
        answer =
            json_answer(400, {{"error",
                               {{"summary", "Bad Request"},
                                {"detail", "Payload is either malformed or incomplete: " + *fault},
                                {"code", "400000"}}}});
      } else {
        from_model = true;
        if (matched != nullptr) {
          extra_headers = matched->headers;
          bad_json = matched->bad_json;
          drop = matched->close_reused_connection;
        }
      }
    }
    if (from_model && record.route.ends_with("/permissions")) {
      bool pending = false;
      {
        std::lock_guard lock(mutex);
        pending = static_cast<bool>(change_after_lists);
      }
      if (pending) {
        // The change is taken and made under the model's lock, so a permission read that comes
        // at the same time is answered after it, never from the site as it was.
        std::unique_lock changing(model_mutex);
        ++site_version;
        std::function<void(TableauFakeSite&)> change;
        {
          std::lock_guard lock(mutex);
          change = std::exchange(change_after_lists, nullptr);
        }
        if (change) change(site);
      }
    }
    if (from_model) {
      if (req.method == "GET") {
        std::shared_lock lock(model_mutex);
        answer = model_answer(req.method, req.target, record.route, segments, req.body);
      } else {
        std::unique_lock lock(model_mutex);
        ++site_version;
        answer = model_answer(req.method, req.target, record.route, segments, req.body);
      }
      for (auto& header : extra_headers) answer.headers.push_back(std::move(header));
      if (bad_json && !answer.body.empty()) answer.body.pop_back();
    }
    {
      std::unique_lock lock(mutex);
      if (!hold_lifted && record.route.ends_with(hold_suffix)) {
        ++held;
        if (held >= hold_count) {
          hold_lifted = true;
          hold_changed.notify_all();
        } else {
          hold_changed.wait_for(lock, hold_limit, [this] { return hold_lifted; });
        }
        --held;
      }
    }
    if (delay.count() > 0) std::this_thread::sleep_until(arrived + delay);
    if (drop) {
      close_without_answer(req);
      return;
    }
    res.status = answer.status;
    for (const auto& [key, value] : answer.headers) res.set_header(key.c_str(), value);
    if (!answer.body.empty() || answer.status != 204) {
      // With a charset parameter the server library leaves the answer uncompressed: it would
      // otherwise spend far more time compressing answers (brotli at its highest quality) than
      // the fetch spends on them, and the fake, not the client, would set the pace.
      res.set_content(answer.body, "application/json; charset=utf-8");
    }
  }
};

TableauFake::TableauFake() : state_(std::make_unique<State>()) {
  auto* state = state_.get();
  Certificate made = make_certificate();
  state->server = std::make_unique<httplib::SSLServer>(made.cert.get(), made.key.get());
  if (!state->server->is_valid()) throw std::runtime_error("the Tableau fake has no TLS context");
  state->bundle = std::filesystem::temp_directory_path() /
                  ("corbel-tableau-fake-" + std::to_string(::getpid()) + "-" +
                   std::to_string(reinterpret_cast<std::uintptr_t>(state)) + ".pem");
  {
    std::ofstream out(state->bundle, std::ios::binary);
    out << certificate_pem(made.cert.get());
    if (!out) throw std::runtime_error("the Tableau fake could not write its certificate");
  }
  state->server->new_task_queue = [] { return new httplib::ThreadPool(96); };
  state->server->set_tcp_nodelay(true);
  state->server->set_keep_alive_max_count(100000);
  auto handler = [state](const httplib::Request& req, httplib::Response& res) {
    state->handle(req, res);
  };
  state->server->Get(R"(/.*)", handler);
  state->server->Post(R"(/.*)", handler);
  state->server->Put(R"(/.*)", handler);
  state->server->Delete(R"(/.*)", handler);
  state->port = serve_on_loopback(*state->server, state->thread, "the Tableau fake");
}

TableauFake::~TableauFake() {
  state_->server->stop();
  if (state_->thread.joinable()) state_->thread.join();
  std::error_code ignored;
  std::filesystem::remove(state_->bundle, ignored);
}

std::string TableauFake::server_name() const { return "127.0.0.1:" + std::to_string(port()); }
int TableauFake::port() const { return state_->port; }
std::filesystem::path TableauFake::ca_bundle_path() const { return state_->bundle; }

void TableauFake::set_site(std::string content_url, std::string site_id) {
  std::scoped_lock lock(state_->mutex, state_->model_mutex);
  state_->content_url = std::move(content_url);
  state_->site_id = std::move(site_id);
}

std::string TableauFake::site_id() const {
  std::lock_guard lock(state_->mutex);
  return state_->site_id;
}

void TableauFake::accept_token(std::string name, std::string secret) {
  std::scoped_lock lock(state_->mutex, state_->model_mutex);
  state_->tokens.emplace_back(std::move(name), std::move(secret));
}

void TableauFake::accept_password(std::string username, std::string password) {
  std::scoped_lock lock(state_->mutex, state_->model_mutex);
  state_->passwords.emplace_back(std::move(username), std::move(password));
}

std::string TableauFake::token() const {
  std::lock_guard lock(state_->mutex);
  return state_->token;
}

TableauSiteAccess TableauFake::site() {
  TableauSiteAccess access(state_->model_mutex, state_->site);
  ++state_->site_version;
  return access;
}

void TableauFake::set_strict_requests(bool strict) {
  std::lock_guard lock(state_->mutex);
  state_->strict_requests = strict;
}

void TableauFake::set_put_replaces_modes(bool replace) {
  std::scoped_lock lock(state_->mutex, state_->model_mutex);
  state_->put_replaces_modes = replace;
}

void TableauFake::set_latency(std::chrono::milliseconds latency) {
  std::lock_guard lock(state_->mutex);
  state_->latency = latency;
}

void TableauFake::set_reported_page_size(std::optional<std::string> text) {
  std::scoped_lock lock(state_->mutex, state_->model_mutex);
  state_->reported_page_size = std::move(text);
}

void TableauFake::set_reported_total(std::optional<std::string> text) {
  std::scoped_lock lock(state_->mutex, state_->model_mutex);
  state_->reported_total = std::move(text);
}

void TableauFake::set_group_entries_first(bool on) {
  std::scoped_lock lock(state_->mutex, state_->model_mutex);
  state_->group_entries_first = on;
}

void TableauFake::control(TableauRouteControl control) {
  std::lock_guard lock(state_->mutex);
  state_->controls.push_back(std::move(control));
}

void TableauFake::hold_until_in_flight(std::string route_suffix, int count,
                                       std::chrono::milliseconds limit) {
  std::lock_guard lock(state_->mutex);
  state_->hold_suffix = std::move(route_suffix);
  state_->hold_count = count;
  state_->hold_limit = limit;
  state_->held = 0;
  state_->hold_lifted = false;
}

void TableauFake::change_site_after_lists(std::function<void(TableauFakeSite&)> change) {
  std::lock_guard lock(state_->mutex);
  state_->change_after_lists = std::move(change);
}

void TableauFake::set_metadata_api(TableauMetadataApi api) {
  std::lock_guard lock(state_->mutex);
  state_->metadata_api = api;
}

void tableau_delete_item(TableauFakeSite& site, const std::string& collection,
                         const std::string& id) {
  std::vector<json>* list = collection == "datasources" ? &site.datasources
                            : collection == "flows"     ? &site.flows
                            : collection == "projects"  ? &site.projects
                            : collection == "views"     ? &site.views
                            : collection == "workbooks" ? &site.workbooks
                                                        : nullptr;
  if (list == nullptr) throw std::invalid_argument("no deletable collection " + collection);
  const char* id_key = collection == "workbooks" ? "luid" : "id";
  std::erase_if(*list, [&](const json& item) { return item.value(id_key, "") == id; });
  site.permissions.erase(collection + "/" + id);
  if (collection == "projects") {
    std::erase_if(site.default_permissions,
                  [&](const auto& entry) { return entry.first.starts_with(id + "/"); });
  }
  site.deleted.insert(collection + "/" + id);
}

void TableauFake::clear_controls() {
  std::lock_guard lock(state_->mutex);
  state_->controls.clear();
}

std::vector<TableauRequestRecord> TableauFake::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

std::vector<TableauRequestRecord> TableauFake::requests_to(const std::string& route) const {
  std::lock_guard lock(state_->mutex);
  std::vector<TableauRequestRecord> out;
  for (const auto& record : state_->records) {
    if (record.route == route) out.push_back(record);
  }
  return out;
}

int TableauFake::peak_in_flight() const { return state_->in_flight.peak(); }

void TableauFake::reset_records() {
  std::lock_guard lock(state_->mutex);
  state_->records.clear();
  state_->in_flight.reset_peak();
}

}  // namespace corbel::test
