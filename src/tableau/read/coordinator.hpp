#pragma once
// The coordinator of one Tableau connector: its environment, its data directory and its signed-in
// client, and the fetch that refreshes the environment from the site.
//
// A fetch runs in stages, each ending before the next begins: the nine lists together (users,
// groups, projects, data sources, flows, lenses, metrics, views, workbooks), then the permissions
// of every asset, the default permissions of every project and the members of every group, each
// stage with at most 50 requests in flight. Every failed request is logged. A stage with a failed
// request fails the whole fetch: a partial site must not be saved as the truth, so the coordinator
// keeps its previous environment. After the stages the locator index is rebuilt (without the
// locators that name more than one asset, which no change may be sent to) and the new
// environment takes the place of the old one. The whole fetch runs on one set of worker threads,
// kept from its start to its end. The table lineage queries are sent in one of the permission
// stage's 50 places and their answers written in last; a failure there is only a warning, one
// line naming the query and its cause ("problem updating Tableau lineage: Metadata API query
// <root field>: <cause>"), and the environment keeps what it got. The fetch
// writes nothing: `tableau_env.json` is handed to the caller as a staged file
// (staged_environment), which the project's fetch writes only once every connector's fetch and
// the graph have succeeded.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/connectors/connector_data.hpp"
#include "tableau/client/rest_client.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/read/records_from_answers.hpp"

namespace corbel::concurrency {
class WorkerPool;
}

namespace corbel::tableau::read {

// Requests in flight in each of the three per-record stages.
inline constexpr std::size_t kStageRequestsInFlight = 50;
// The list fetches run together.
inline constexpr std::size_t kListFetches = 9;

// The outcome of one list fetch: the records by Tableau id, or the error it ended with.
template <class Record>
struct ListOutcome {
  std::unordered_map<std::string, Record> records{};
  std::exception_ptr error{};
};

struct FetchedLists {
  ListOutcome<model::User> users{};
  // The users left out of `users` for their unknown site role.
  SkippedUsers skipped_users{};
  ListOutcome<model::Group> groups{};
  ListOutcome<model::Project> projects{};
  ListOutcome<model::Datasource> datasources{};
  ListOutcome<model::Flow> flows{};
  ListOutcome<model::Lens> lenses{};
  ListOutcome<model::Metric> metrics{};
  ListOutcome<model::View> views{};
  ListOutcome<model::Workbook> workbooks{};
  // The Metadata API answered that it is off: the workbooks came from the REST list and lineage
  // cannot be read.
  bool metadata_api_off = false;
};

// The workbooks list of the Metadata API: its connection's root field and the fields of each
// node (client::connection_query makes the query).
inline constexpr std::string_view kWorkbooksRoot = "workbooks";
inline constexpr std::string_view kWorkbookFields =
    "      updatedAt\n"
    "      name\n"
    "      luid\n"
    "      owner {\n"
    "        luid\n"
    "      }\n"
    "      projectLuid\n"
    "      projectName\n"
    "      embeddedDatasources {\n"
    "        id\n"
    "        name\n"
    "      }";

// The list fetches. Each pages through its kind's list and builds one record per item; a request
// that cannot be built fails with "fetching <kind>" over the builder's error, a value that is not
// a list fails with "incorrect data structure: <value, indented>", and the first item that cannot
// be read fails the whole list (users and projects whose role or content-permissions value is
// unknown are skipped with a warning instead; `skipped`, when given, records the skipped users).
// Views without a project are left out. The fetches given a pool build their records on its
// workers (page by page while the next page is read, or by several threads for a long answer of
// one piece); without one they start workers of their own for it.
std::unordered_map<std::string, model::User> fetch_users(const client::TableauRestClient& client,
                                                         SkippedUsers* skipped = nullptr);
std::unordered_map<std::string, model::Group> fetch_groups(const client::TableauRestClient& client);
std::unordered_map<std::string, model::Project> fetch_projects(
    const client::TableauRestClient& client);
std::unordered_map<std::string, model::Datasource> fetch_datasources(
    const client::TableauRestClient& client, concurrency::WorkerPool* pool = nullptr);
std::unordered_map<std::string, model::Flow> fetch_flows(const client::TableauRestClient& client,
                                                         concurrency::WorkerPool* pool = nullptr);
std::unordered_map<std::string, model::Metric> fetch_metrics(
    const client::TableauRestClient& client, concurrency::WorkerPool* pool = nullptr);
std::unordered_map<std::string, model::View> fetch_views(const client::TableauRestClient& client,
                                                         concurrency::WorkerPool* pool = nullptr);
// Through the Metadata API's paged connection; an answer with errors fails the list (its data may
// be partial). A later item with the same id replaces an earlier one, and workbooks without a
// project are left out afterwards: those of a personal space silently, those whose project the
// answer does not give with one warning naming their count and one id. When the Metadata API is
// off (client::MetadataApiOff), the list is read from the REST API ("GET workbooks", paged, with
// project and owner, checked like the other content lists) and `metadata_api_off`, when given,
// is set; without it the failure stands.
std::unordered_map<std::string, model::Workbook> fetch_workbooks(
    const client::TableauRestClient& client, concurrency::WorkerPool* pool = nullptr,
    bool* metadata_api_off = nullptr);

// The warning of a fetch on a server whose Metadata API is off.
inline constexpr std::string_view kMetadataApiOffWarning =
    "The Metadata API is off on this Tableau Server: the workbooks are read from the REST API and "
    "lineage is skipped. A server administrator turns it on with `tsm maintenance "
    "metadata-services enable`";
// One unversioned GET "askdata/lenses", not paged; a failed request or answer fails with
// "fetching and parsing response" over the reason.
std::unordered_map<std::string, model::Lens> fetch_lenses(const client::TableauRestClient& client);

// What a fetch leaves out that a real site sends, shared by the workers of a stage so that the
// fetch warns once per kind: permission entries whose grantee is neither a user nor a group (a
// group set, which the graph does not model), by the asset kind they were read for; and the
// default permissions of a kind that the site no longer has (metrics and lenses), with the status
// it answered.
//
// A site also changes while it is read: content deleted after its list was read answers its
// permission read with 404 and its kind's code (see vanished_item_code), and a user or group added
// after the lists were read shows up as a grantee the lists did not have. The deleted item is
// left out of the environment and the unknown grantee's entry is skipped, each counted by list.
class FetchSkips {
 public:
  void add_unmodelled(std::string_view kind, std::size_t count);
  void add_absent_defaults(std::string_view collection, long status);
  // An entry of `kind` naming `grantee` ("user <id>" or "group <id>"), which the lists lack.
  void add_unknown_grantee(std::string_view kind, const std::string& grantee);
  // A capability named in an entry of `kind` that the capability tables do not hold for the
  // asset's kind (one a later release added): it is left out, since no policy could hold it.
  void add_unknown_capability(std::string_view kind, const std::string& name);
  // An item of `collection` deleted since its list was read.
  void add_vanished(std::string_view collection, const std::string& id);
  // The ids of `collection` that add_vanished recorded.
  std::set<std::string> vanished(std::string_view collection) const;
  // One warning for each kind, in kind order: "Skipping <n> permission entries of <kind> whose
  // grantee is a group set: the graph holds users and groups only", "The default permissions
  // of <collection> are not available on this site (status <s>); they are read as none",
  // "Skipping <n> of the <collection>, deleted since the list was read (for example <id>)" and
  // "Skipping <n> permission entries of <kind> whose grantee was not in the users and groups
  // lists, added since they were read (for example <grantee>)" and "Skipping <n> capabilities
  // of <kind> that Corbel does not know (for example <name>); they are left out of the graph".
  void warn() const;

 private:
  // A count, with the smallest example so that the warning names the same one each time.
  struct Tally {
    std::size_t count = 0;
    std::string example;
    void add(const std::string& name) {
      if (count++ == 0 || name < example) example = name;
    }
  };
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t, std::less<>> unmodelled_;
  std::map<std::string, long, std::less<>> absent_defaults_;
  std::map<std::string, Tally, std::less<>> unknown_grantees_;
  std::map<std::string, Tally, std::less<>> unknown_capabilities_;
  std::map<std::string, std::set<std::string>, std::less<>> vanished_;
};

// The REST error code with which a permission read of an item of `collection` answers 404 when
// the item is gone: 404004 data sources, 404005 projects, 404006 workbooks, 404011 views, 404027
// flows; empty for other collections.
std::string_view vanished_item_code(std::string_view collection);

// The permission fetch of one asset: "<collection>/<id>/permissions". An answer without
// "permissions"."granteeCapabilities" leaves the list as it is; a value there that is not a list
// fails with "unable to parse permissions"; an entry that cannot be converted fails with
// "Couldn't understand Tableau permission response." over the reason, leaving the list as it is.
// An entry whose grantee is a skipped user is left out (that user's warning said so). An entry
// whose grantee is neither a user nor a group, or names one the lists did not have, is left out
// and counted in `skips` under the collection's name; without a tally, the call warns about its
// own. With a tally, an item deleted since its list was read (404 with vanished_item_code) is
// recorded there instead of failing; every other failure fails the call.
void fetch_project_permissions(model::Project& project, const client::TableauRestClient& client,
                               const model::Environment& snapshot, const SkippedUsers& skipped,
                               FetchSkips* skips = nullptr);
template <class Record>
void fetch_asset_permissions(Record& record, std::string_view collection,
                             const client::TableauRestClient& client,
                             const model::Environment& snapshot, const SkippedUsers& skipped,
                             FetchSkips* skips = nullptr);

// The default permissions of one project: its own permissions under "project", then the lists of
// "projects/<id>/default-permissions/<collection>" for workbooks, data sources, lenses, flows and
// metrics under the singular kind name, and the workbook list once more under "view", each
// permission keeping only the view capabilities.
// Entries without a user or group grantee are counted under "default permissions". A site that
// no longer has metrics or lenses may answer their default permissions as not there
// (client::says_resource_absent): that kind is read as having none, counted in `skips`.
void fetch_default_permissions(model::Project& project, const client::TableauRestClient& client,
                               const model::Environment& snapshot, const SkippedUsers& skipped,
                               FetchSkips* skips = nullptr);

// The members of one group ("groups/<id>/users"), as copies of the snapshot's user records in
// answer order; a skipped user is left out (debug level), any other member the snapshot lacks is
// logged (error level) and left out. Errors:
// "fetching group membership" (the request cannot be built), "getting membership for group
// <name>" (sending or paging), "parsing group membership" (a member without a text "id").
void fetch_group_membership(model::Group& group, const client::TableauRestClient& client,
                            const model::Environment& snapshot, const SkippedUsers& skipped);

class TableauCoordinator {
 public:
  TableauCoordinator(model::Environment environment, std::optional<std::filesystem::path> data_dir,
                     client::TableauRestClient client);

  // The whole fetch (see the top of this file). Throws when a stage had a failed request
  // ("fetching the Tableau site failed: ...", over the first failure).
  void update();

  // The environment file of the data directory with the environment's text, for the caller to
  // write; none without a data directory.
  std::optional<core::connectors::StagedFile> staged_environment() const;

  // The table lineage of the environment's workbooks, metrics, flows, published data sources and
  // lenses, from the Metadata API (see tableau/read/lineage.hpp). Throws the first failed
  // query's error; what was written by then stays.
  void update_lineage();

  // The nine list fetches, run together; one failing does not stop the others.
  FetchedLists fetch_all_assets() const;
  // The same on the workers of `pool` (with fewer free workers, more of the lists wait their turn).
  FetchedLists fetch_all_assets(concurrency::WorkerPool& pool) const;

  const model::Environment& environment() const { return environment_; }
  const std::optional<std::filesystem::path>& data_dir() const { return data_dir_; }
  const client::TableauRestClient& client() const { return client_; }
  // Signs the client in unless it holds a token already; the sign-in's error is its error.
  void sign_in_once() {
    if (!client_.has_token()) client_.sign_in();
  }

 private:
  model::Environment environment_;
  std::optional<std::filesystem::path> data_dir_;
  client::TableauRestClient client_;
};

}  // namespace corbel::tableau::read
