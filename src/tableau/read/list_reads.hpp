#pragma once
// The list reads of a Tableau fetch: one request (or one paged connection) per kind, each item of
// the answer made into the environment's data by data_from_answers, with the checks that a real
// site's lists need (content without a project, content without an owner, users and projects with a
// value Corbel does not know). They read the site and build records; they keep no state between
// calls.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/diagnostics.hpp"
#include "common/http/request.hpp"
#include "tableau/client/metadata_answers.hpp"
#include "tableau/client/rest_client.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/read/data_from_answers.hpp"

namespace corbel::concurrency {
class WorkerPool;
}

namespace corbel::tableau::read {

// The threads that build the records of one long list together.
inline constexpr std::size_t kBuildThreads = 4;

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
// a list fails with "incorrect data structure: <value, indented>", and an item that cannot be
// read is left out, the items of the whole list said once (events::UnreadItemsSkipped, with the
// count and the first one). Users and projects whose role or content-permissions value is
// unknown are skipped with an event each; `skipped`, when given, records the skipped users.
// Content without a project is left out, content without an owner kept without ownership. What
// is skipped is said to the client's sink. The fetches given a pool build their records on its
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
// be partial). A workbook that comes with a null name (one the signed-in user may not see) has
// its lineage left out, said once for the list (events::NullLineageItemsSkipped); it and any
// workbook whose item cannot be read are taken from the REST list ("GET workbooks"), which names
// them, when the answer gives their luid. A later item with the same id replaces an earlier one,
// and workbooks without a project are left out afterwards: those of a personal space silently,
// those whose project the answer does not give with one event naming their count and one id. When
// the Metadata API is off (client::MetadataApiOff), the list is read from the REST API ("GET
// workbooks", paged, with project and owner, checked like the other content lists) and
// `metadata_api_off`, when given, is set; without it the failure stands.
std::unordered_map<std::string, model::Workbook> fetch_workbooks(
    const client::TableauRestClient& client, concurrency::WorkerPool* pool = nullptr,
    bool* metadata_api_off = nullptr);

// One unversioned GET "askdata/lenses", not paged; a failed request or answer fails with
// "fetching and parsing response" over the reason.
std::unordered_map<std::string, model::Lens> fetch_lenses(const client::TableauRestClient& client);

// Says the items of `list` that could not be read, once for the list
// (events::UnreadItemsSkipped); nothing when there were none.
void report_unread(const client::UnreadItems& unread, std::string_view list,
                   diagnostics::Sink& sink);

// A site-scoped GET of `endpoint`; a request that cannot be built fails with `context` over the
// builder's error.
http::Request site_get(const client::TableauRestClient& client, const std::string& endpoint,
                       const std::string& context);

}  // namespace corbel::tableau::read
