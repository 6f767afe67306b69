#include "tableau/read/coordinator.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "common/concurrency.hpp"
#include "common/error.hpp"
#include "common/logging.hpp"
#include "common/text/bounded_json.hpp"
#include "common/text/json_quote.hpp"
#include "common/worker_pool.hpp"
#include "tableau/client/metadata_pages.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/ambiguous_locators.hpp"
#include "tableau/model/capability_tables.hpp"
#include "tableau/read/environment_store.hpp"
#include "tableau/read/lineage.hpp"
#include "tableau/read/records_from_answers.hpp"

namespace corbel::tableau::read {
namespace {

using Path = std::vector<std::string>;

// The items of a fetched list: an array, or the error quoting the start of what came instead.
const nlohmann::json& require_list(const nlohmann::json& value) {
  if (!value.is_array()) throw Error("incorrect data structure: " + text::json_excerpt(value));
  return value;
}

// A site-scoped GET of `endpoint`; a request that cannot be built fails with `context` over the
// builder's error.
http::Request site_get(const client::TableauRestClient& client, const std::string& endpoint,
                       const std::string& context) {
  return with_context(
      context, [&] { return client.build_request(endpoint, std::nullopt, http::Method::Get); });
}

// How the records of a list are built: one after another, or, for a build that neither logs nor
// shares anything, on other threads while the list is read: page by page as the pages come (the
// longest list sets the pace of the list stage, and its items are independent of one another), or
// by several threads at once for a long list that comes in one answer.
enum class Building { InOrder, Independent };
constexpr std::size_t kIndependentBuildItems = 4096;
constexpr std::size_t kBuildThreads = 4;

// Runs `f` with `pool`, or with a pool of `threads` workers of its own when there is none.
template <class F>
auto with_pool(concurrency::WorkerPool* pool, std::size_t threads, F&& f) {
  if (pool != nullptr) return f(*pool);
  concurrency::WorkerPool own(threads);
  return f(own);
}

// Inserts the record built from each item in list order (a later item with the same id replaces
// an earlier one); the first item whose build throws ends it with that error.
template <class Record, class Build>
void insert_built(std::unordered_map<std::string, Record>& records, const nlohmann::json& items,
                  Build& build) {
  for (const auto& item : items) {
    std::optional<Record> record = build(item);
    if (record) records.insert_or_assign(record->id, std::move(*record));
  }
}

// The records built from `items`, inserted in list order (a later item with the same id replaces
// an earlier one); the first item, in list order, whose build throws fails the whole list.
template <class Record, class Build>
std::unordered_map<std::string, Record> build_records(const nlohmann::json& items, Build&& build,
                                                      Building building,
                                                      concurrency::WorkerPool* pool) {
  const auto& list = require_list(items);
  std::unordered_map<std::string, Record> records;
  records.reserve(list.size());
  if (building == Building::InOrder || list.size() < kIndependentBuildItems) {
    insert_built(records, list, build);
    return records;
  }
  std::vector<std::optional<Record>> built(list.size());
  std::vector<std::pair<std::size_t, std::size_t>> chunks;
  const std::size_t chunk = (list.size() + kBuildThreads - 1) / kBuildThreads;
  for (std::size_t begin = 0; begin < list.size(); begin += chunk) {
    chunks.emplace_back(begin, std::min(list.size(), begin + chunk));
  }
  const auto outcomes = with_pool(pool, kBuildThreads - 1, [&](concurrency::WorkerPool& workers) {
    return workers.map_all(kBuildThreads, chunks, [&](const auto& range) {
      for (std::size_t i = range.first; i < range.second; ++i) built[i] = build(list[i]);
    });
  });
  // A chunk stops at its first failure, and the chunks before it had none.
  for (const auto& outcome : outcomes) outcome.get();
  for (auto& record : built) {
    if (record) records.insert_or_assign(record->id, std::move(*record));
  }
  return records;
}

// The pages of one list, handed from the thread that reads them to the one that builds their
// records. The reader closes it when it ends, whether the list was read or not.
class PageQueue {
 public:
  void push(nlohmann::json page) {
    {
      std::lock_guard lock(mutex_);
      pages_.push_back(std::move(page));
    }
    ready_.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }
  // The next page, waiting for it; none once the queue is closed and empty.
  std::optional<nlohmann::json> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !pages_.empty(); });
    if (pages_.empty()) return std::nullopt;
    nlohmann::json page = std::move(pages_.front());
    pages_.pop_front();
    return page;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<nlohmann::json> pages_;
  bool closed_ = false;
};

// Fetches a site-scoped list and builds one record per item with `build`. An independent build
// runs on a second thread, page by page while the next page is read; what fails is what failed
// when the records were built after the last page: the reading first, then the first item (in
// list order) whose build throws.
template <class Record, class Build>
std::unordered_map<std::string, Record> fetch_records(
    const client::TableauRestClient& client, const std::string& endpoint, Path path, Build&& build,
    Building building = Building::InOrder, concurrency::WorkerPool* pool = nullptr,
    client::MayBeAbsent may_be_absent = client::MayBeAbsent::No) {
  const auto request = site_get(client, endpoint, "fetching " + endpoint);
  if (building == Building::InOrder) {
    const nlohmann::json items =
        client.fetch_json_response(request, std::move(path), may_be_absent);
    return build_records<Record>(items, build, building, pool);
  }
  PageQueue pages;
  std::optional<nlohmann::json> answer;
  std::unordered_map<std::string, Record> records;
  std::exception_ptr build_error;
  auto read = [&] {
    struct Closer {
      PageQueue& pages;
      ~Closer() { pages.close(); }
    } closer{pages};
    answer = client.fetch_json_pages(
        request, std::move(path), [&](nlohmann::json& items) { pages.push(std::move(items)); },
        may_be_absent);
  };
  auto build_pages = [&] {
    while (auto page = pages.pop()) {
      if (build_error) continue;  // the pages after a failure are only taken off
      try {
        insert_built(records, *page, build);
      } catch (...) {
        build_error = std::current_exception();
      }
    }
  };
  const auto outcomes = with_pool(pool, 1, [&](concurrency::WorkerPool& workers) {
    return workers.run_all(2, {read, build_pages});
  });
  outcomes[0].get();
  if (answer) return build_records<Record>(*answer, build, building, pool);
  if (build_error) std::rethrow_exception(build_error);
  return records;
}

// The "permissions"."granteeCapabilities" list of a permission answer; none when the answer has
// no such list.
std::optional<std::vector<client::SerializedPermission>> read_permission_entries(
    const nlohmann::json& answer) {
  nlohmann::json list;
  try {
    list = client::get_json_from_path(answer, {"permissions", "granteeCapabilities"});
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!list.is_array()) throw Error("unable to parse permissions");
  return client::read_answer_list<client::SerializedPermission>(
      list, [](const nlohmann::json& item) { return client::read_serialized_permission(item); });
}

std::optional<std::vector<client::SerializedPermission>> fetch_permission_entries(
    const client::TableauRestClient& client, const std::string& endpoint,
    client::MayBeAbsent may_be_absent = client::MayBeAbsent::No) {
  const auto request = client.build_request(endpoint, std::nullopt, http::Method::Get);
  return read_permission_entries(client.fetch_json_response(request, std::nullopt, may_be_absent));
}

// Whether an entry names neither a user nor a group (a group set), or a user or group that the
// lists did not have (one added since they were read): such an entry is left out and counted for
// the kind, in the fetch's skips or, without them, in a warning of this call's own.
class UnmodelledCount {
 public:
  UnmodelledCount(std::string_view kind, FetchSkips* tally) : kind_(kind), tally_(tally) {}
  ~UnmodelledCount() {
    if (count_ == 0 && unknown_.empty() && capabilities_.empty()) return;
    FetchSkips own;
    FetchSkips& into = tally_ != nullptr ? *tally_ : own;
    if (count_ > 0) into.add_unmodelled(kind_, count_);
    for (const auto& grantee : unknown_) into.add_unknown_grantee(kind_, grantee);
    for (const auto& name : capabilities_) into.add_unknown_capability(kind_, name);
    if (tally_ == nullptr) own.warn();
  }
  UnmodelledCount(const UnmodelledCount&) = delete;
  UnmodelledCount& operator=(const UnmodelledCount&) = delete;
  bool skips(const client::SerializedPermission& entry) {
    if (entry.user || entry.group) return false;
    ++count_;
    return true;
  }
  bool skips_unknown(const client::SerializedPermission& entry,
                     const model::Environment& snapshot) {
    if (entry.group && !snapshot.groups.contains(entry.group->id)) {
      unknown_.push_back("group " + entry.group->id);
      return true;
    }
    if (!entry.group && entry.user && !snapshot.users.contains(entry.user->id)) {
      unknown_.push_back("user " + entry.user->id);
      return true;
    }
    return false;
  }
  // Leaves out the capabilities of `permission` that the tables do not hold for `type`.
  void drop_unknown_capabilities(model::Permission& permission, model::TableauAssetType type) {
    const auto& valid = model::valid_capabilities(type);
    std::erase_if(permission.capabilities, [&](const auto& capability) {
      if (std::find(valid.begin(), valid.end(), capability.first) != valid.end()) return false;
      capabilities_.push_back(capability.first);
      return true;
    });
  }

 private:
  std::string_view kind_;
  FetchSkips* tally_;
  std::size_t count_ = 0;
  std::vector<std::string> unknown_;
  std::vector<std::string> capabilities_;
};

// The asset kind of the items of a REST collection ("workbooks", "lenses", ...).
model::TableauAssetType asset_type_of_collection(std::string_view collection) {
  static constexpr std::array<std::pair<std::string_view, model::TableauAssetType>, 7> kKinds = {{
      {"projects", model::TableauAssetType::Project},
      {"datasources", model::TableauAssetType::Datasource},
      {"flows", model::TableauAssetType::Flow},
      {"workbooks", model::TableauAssetType::Workbook},
      {"lenses", model::TableauAssetType::Lens},
      {"metrics", model::TableauAssetType::Metric},
      {"views", model::TableauAssetType::View},
  }};
  for (const auto& [name, type] : kKinds) {
    if (name == collection) return type;
  }
  throw Error("no asset kind for the collection " + std::string(collection));
}

std::vector<model::Permission> convert_entries(
    const std::vector<client::SerializedPermission>& entries, model::TableauAssetType type,
    const model::Environment& snapshot, const SkippedUsers& skipped,
    UnmodelledCount& unmodelled) {
  std::vector<model::Permission> permissions;
  permissions.reserve(entries.size());
  for (const auto& entry : entries) {
    if (unmodelled.skips(entry) || names_skipped_user(entry, skipped) ||
        unmodelled.skips_unknown(entry, snapshot)) {
      continue;
    }
    permissions.push_back(with_context("Couldn't understand Tableau permission response.", [&] {
      return permission_from_serialized(entry, snapshot);
    }));
    unmodelled.drop_unknown_capabilities(permissions.back(), type);
  }
  return permissions;
}

// Runs a permission read of the item `id` of `collection`; when the site answers that the item
// is gone (404 with the collection's code) and the fetch keeps a tally, the item is recorded as
// vanished there and the read ends without a failure. Whether it ended so.
template <class Read>
bool vanished_during(std::string_view collection, const std::string& id, FetchSkips* skips,
                     Read&& read) {
  try {
    read();
    return false;
  } catch (...) {
    const auto answer = find_in_chain<client::AnswerStatusError>(std::current_exception());
    const std::string_view code = vanished_item_code(collection);
    if (skips == nullptr || !answer || answer->status() != 404 || code.empty() ||
        answer->code() != code) {
      throw;
    }
    skips->add_vanished(collection, id);
    return true;
  }
}

// The users map in its debug form, sorted by id: {"u1": User { ... }, ...}.
std::string debug_text(const std::unordered_map<std::string, model::User>& users) {
  std::vector<const model::User*> sorted;
  sorted.reserve(users.size());
  for (const auto& [id, user] : users) sorted.push_back(&user);
  std::sort(sorted.begin(), sorted.end(),
            [](const model::User* a, const model::User* b) { return a->id < b->id; });
  std::string out = "{";
  for (const model::User* user : sorted) {
    if (out.size() > 1) out += ", ";
    out += text::json_quote(user->id);
    out += ": ";
    out += model::debug_text(*user);
  }
  return out + "}";
}

// The text of a failure as the log lines show it: the outermost message only.
std::string outer_message(const std::exception_ptr& error) { return error_chain(error).front(); }

// Throws "fetching the Tableau site failed: <summary>" over `first`.
[[noreturn]] void fail_fetch(const std::string& summary, const std::exception_ptr& first) {
  try {
    std::rethrow_exception(first);
  } catch (...) {
    rethrow_with_context("fetching the Tableau site failed: " + summary);
  }
}

// Runs one stage's operations on the fetch's workers with at most 50 in flight, then logs every
// failure with `message` ("... {}" filled with the failure's outermost message) and fails the
// fetch when there was one. `alongside`, when given, runs first in one of the 50 places (it is
// not one of the stage's operations and must not throw).
void run_stage(concurrency::WorkerPool& pool, std::vector<std::function<void()>> operations,
               std::string_view message, std::string_view what,
               std::function<void()> alongside = {}) {
  const std::size_t total = operations.size();
  const std::size_t first_operation = alongside ? 1 : 0;
  if (alongside) operations.insert(operations.begin(), std::move(alongside));
  const auto outcomes = pool.run_all(kStageRequestsInFlight, std::move(operations));
  std::size_t failed = 0;
  std::exception_ptr first;
  for (std::size_t i = first_operation; i < outcomes.size(); ++i) {
    const auto& outcome = outcomes[i];
    if (outcome.ok()) continue;
    logging::error(log_targets::kCoordinator, "{}{}", message, outer_message(outcome.error));
    if (!first) first = outcome.error;
    ++failed;
  }
  if (failed > 0) {
    fail_fetch(std::to_string(failed) + " of " + std::to_string(total) + " " + std::string(what) +
                   " failed; the saved environment is left as it was",
               first);
  }
}

// Removes the records whose project id is empty.
template <class Record>
void drop_without_project(std::unordered_map<std::string, Record>& records) {
  std::erase_if(records, [](const auto& entry) { return entry.second.project_id.empty(); });
}

// The smallest of the ids that `pick` keeps, so that a warning names the same example each time.
template <class Record, class Pick>
std::pair<std::size_t, std::string> count_with_example(
    const std::unordered_map<std::string, Record>& records, Pick&& pick) {
  std::size_t count = 0;
  std::string example;
  for (const auto& [id, record] : records) {
    if (!pick(record)) continue;
    ++count;
    if (example.empty() || id < example) example = id;
  }
  return {count, example};
}

// Content that a real site lists without an owner (one the signed-in user may not see, under
// limited user visibility) is kept without ownership, with one warning for the list.
template <class Record>
void warn_without_owner(const std::unordered_map<std::string, Record>& records,
                        std::string_view list) {
  const auto [count, example] =
      count_with_example(records, [](const Record& record) { return record.owner_id.empty(); });
  if (count == 0) return;
  logging::warn(log_targets::kCoordinator,
                "{} of the {} came without an owner (for example {}); kept without ownership",
                count, list, example);
}

// Content without a project cannot be placed in the project tree: it is left out, with one
// warning for the list.
template <class Record>
void skip_without_project(std::unordered_map<std::string, Record>& records, std::string_view list) {
  const auto [count, example] =
      count_with_example(records, [](const Record& record) { return record.project_id.empty(); });
  if (count == 0) return;
  logging::warn(log_targets::kCoordinator,
                "Skipping {} of the {}, which came without a project (for example {}): content "
                "without a project cannot be placed in the project tree",
                count, list, example);
  drop_without_project(records);
}

// The checks of a content list: projects, then the owners of what is kept.
template <class Record>
std::unordered_map<std::string, Record> checked_content(
    std::unordered_map<std::string, Record> records, std::string_view list) {
  skip_without_project(records, list);
  warn_without_owner(records, list);
  return records;
}

// A content list of the REST API ("datasources" of "datasource" items, ...), its records built
// independently by `from_json` and checked as content.
template <class Record>
std::unordered_map<std::string, Record> fetch_content(const client::TableauRestClient& client,
                                                      const std::string& plural,
                                                      const std::string& singular,
                                                      Record (*from_json)(const nlohmann::json&),
                                                      concurrency::WorkerPool* pool) {
  return checked_content(
      fetch_records<Record>(
          client, plural, {plural, singular},
          [from_json](const nlohmann::json& item) { return std::optional(from_json(item)); },
          Building::Independent, pool),
      plural);
}

}  // namespace

std::unordered_map<std::string, model::User> fetch_users(const client::TableauRestClient& client,
                                                         SkippedUsers* skipped) {
  return fetch_records<model::User>(
      client, "users", {"users", "user"},
      [skipped](const nlohmann::json& item) { return user_from_json(item, skipped); });
}

std::unordered_map<std::string, model::Group> fetch_groups(
    const client::TableauRestClient& client) {
  return fetch_records<model::Group>(client, "groups", {"groups", "group"},
                                     [](const nlohmann::json& item) {
                                       return std::optional<model::Group>(group_from_json(item));
                                     });
}

std::unordered_map<std::string, model::Project> fetch_projects(
    const client::TableauRestClient& client) {
  auto projects =
      fetch_records<model::Project>(client, "projects", {"projects", "project"}, project_from_json);
  warn_without_owner(projects, "projects");
  return projects;
}

std::unordered_map<std::string, model::Datasource> fetch_datasources(
    const client::TableauRestClient& client, concurrency::WorkerPool* pool) {
  return fetch_content<model::Datasource>(client, "datasources", "datasource", datasource_from_json,
                                          pool);
}

std::unordered_map<std::string, model::Flow> fetch_flows(const client::TableauRestClient& client,
                                                         concurrency::WorkerPool* pool) {
  return fetch_content<model::Flow>(client, "flows", "flow", flow_from_json, pool);
}

std::unordered_map<std::string, model::Metric> fetch_metrics(
    const client::TableauRestClient& client, concurrency::WorkerPool* pool) {
  return checked_content(
      fetch_records<model::Metric>(
          client, "metrics", {"metrics", "metric"},
          [](const nlohmann::json& item) { return std::optional(metric_from_json(item)); },
          Building::Independent, pool, client::MayBeAbsent::Yes),
      "metrics");
}

std::unordered_map<std::string, model::View> fetch_views(const client::TableauRestClient& client,
                                                         concurrency::WorkerPool* pool) {
  return fetch_content<model::View>(client, "views", "view", view_from_json, pool);
}

std::unordered_map<std::string, model::Workbook> fetch_workbooks(
    const client::TableauRestClient& client, concurrency::WorkerPool* pool,
    bool* metadata_api_off) {
  nlohmann::json items = nlohmann::json::array();
  try {
    with_context("fetching workbooks", [&] {
      client::read_connection(client, kWorkbooksRoot, "", kWorkbookFields,
                              [&](nlohmann::json& nodes) {
                                if (!nodes.is_array()) {
                                  items = std::move(nodes);  // refused as a list below
                                  return;
                                }
                                for (auto& node : nodes) items.push_back(std::move(node));
                              });
    });
  } catch (...) {
    const auto off = find_in_chain<client::MetadataApiOff>(std::current_exception());
    if (metadata_api_off == nullptr || !off) throw;
    logging::debug(log_targets::kCoordinator, "the Metadata API is off: {}", off->what());
    *metadata_api_off = true;
    return fetch_content<model::Workbook>(client, "workbooks", "workbook", workbook_from_json,
                                          pool);
  }
  // Workbooks of a personal space are left out without a word; those whose project the answer
  // does not give are counted in a warning.
  std::size_t unplaced = 0;
  std::string example;
  if (items.is_array()) {
    for (const auto& item : items) {
      if (!item.is_object()) continue;
      const auto project = item.find("projectLuid");
      if (project != item.end() && project->is_string() && !project->get<std::string>().empty()) {
        continue;
      }
      const auto luid = item.find("luid");
      const std::string id =
          luid != item.end() && luid->is_string() ? luid->get<std::string>() : "";
      if (unplaced++ == 0 || id < example) example = id;
    }
  }
  auto records = build_records<model::Workbook>(
      items, [](const nlohmann::json& item) { return std::optional(workbook_from_graphql(item)); },
      Building::Independent, pool);
  if (unplaced > 0) {
    logging::warn(log_targets::kCoordinator,
                  "Skipping {} of the workbooks, which came without a project (for example {}): "
                  "content without a project cannot be placed in the project tree",
                  unplaced, example);
  }
  drop_without_project(records);
  warn_without_owner(records, "workbooks");
  return records;
}

std::unordered_map<std::string, model::Lens> fetch_lenses(const client::TableauRestClient& client) {
  const auto request = with_context("fetching lenses", [&] {
    return client.build_unversioned_request("askdata/lenses", std::nullopt, http::Method::Get);
  });
  const nlohmann::json answer = with_context("fetching and parsing response", [&] {
    return client.fetch_json_response(request, {}, client::MayBeAbsent::Yes);
  });
  const nlohmann::json items = client::get_json_from_path(answer, {"lenses"});
  std::unordered_map<std::string, model::Lens> records;
  for (const auto& item : require_list(items)) {
    model::Lens lens = lens_from_json(item);
    records.insert_or_assign(lens.id, std::move(lens));
  }
  return records;
}

void FetchSkips::add_unmodelled(std::string_view kind, std::size_t count) {
  std::lock_guard lock(mutex_);
  auto found = unmodelled_.find(kind);
  if (found == unmodelled_.end()) found = unmodelled_.emplace(std::string(kind), 0).first;
  found->second += count;
}

void FetchSkips::add_absent_defaults(std::string_view collection, long status) {
  std::lock_guard lock(mutex_);
  if (absent_defaults_.find(collection) == absent_defaults_.end()) {
    absent_defaults_.emplace(std::string(collection), status);
  }
}

void FetchSkips::add_unknown_grantee(std::string_view kind, const std::string& grantee) {
  std::lock_guard lock(mutex_);
  auto found = unknown_grantees_.find(kind);
  if (found == unknown_grantees_.end()) found = unknown_grantees_.emplace(kind, Tally{}).first;
  found->second.add(grantee);
}

void FetchSkips::add_unknown_capability(std::string_view kind, const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = unknown_capabilities_.find(kind);
  if (found == unknown_capabilities_.end()) {
    found = unknown_capabilities_.emplace(kind, Tally{}).first;
  }
  found->second.add(name);
}

void FetchSkips::add_vanished(std::string_view collection, const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = vanished_.find(collection);
  if (found == vanished_.end())
    found = vanished_.emplace(collection, std::set<std::string>{}).first;
  found->second.insert(id);
}

std::set<std::string> FetchSkips::vanished(std::string_view collection) const {
  std::lock_guard lock(mutex_);
  const auto found = vanished_.find(collection);
  return found == vanished_.end() ? std::set<std::string>{} : found->second;
}

std::string_view vanished_item_code(std::string_view collection) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kCodes = {{
      {"datasources", "404004"},
      {"projects", "404005"},
      {"workbooks", "404006"},
      {"views", "404011"},
      {"flows", "404027"},
  }};
  for (const auto& [name, code] : kCodes) {
    if (name == collection) return code;
  }
  return {};
}

void FetchSkips::warn() const {
  std::lock_guard lock(mutex_);
  for (const auto& [collection, ids] : vanished_) {
    logging::warn(log_targets::kCoordinator,
                  "Skipping {} of the {}, deleted since the list was read (for example {})",
                  ids.size(), collection, *ids.begin());
  }
  for (const auto& [kind, tally] : unknown_grantees_) {
    logging::warn(log_targets::kCoordinator,
                  "Skipping {} permission {} of {} whose grantee was not in the users and groups "
                  "lists, added since they were read (for example {})",
                  tally.count, tally.count == 1 ? "entry" : "entries", kind, tally.example);
  }
  for (const auto& [kind, tally] : unknown_capabilities_) {
    logging::warn(log_targets::kCoordinator,
                  "Skipping {} {} of {} that Corbel does not know (for example {}); {} left out "
                  "of the graph",
                  tally.count, tally.count == 1 ? "capability" : "capabilities", kind,
                  tally.example, tally.count == 1 ? "it is" : "they are");
  }
  for (const auto& [kind, count] : unmodelled_) {
    logging::warn(log_targets::kCoordinator,
                  "Skipping {} permission {} of {} whose grantee is a group set: the graph holds "
                  "users and groups only",
                  count, count == 1 ? "entry" : "entries", kind);
  }
  for (const auto& [collection, status] : absent_defaults_) {
    logging::warn(log_targets::kCoordinator,
                  "The default permissions of {} are not available on this site (status {}); "
                  "they are read as none",
                  collection, status);
  }
}

void fetch_project_permissions(model::Project& project, const client::TableauRestClient& client,
                               const model::Environment& snapshot, const SkippedUsers& skipped,
                               FetchSkips* skips) {
  std::optional<std::vector<client::SerializedPermission>> entries;
  if (vanished_during("projects", project.id, skips, [&] {
        entries = fetch_permission_entries(
            client, "projects/" + client::path_segment(project.id) + "/permissions");
      })) {
    return;
  }
  if (!entries) return;
  UnmodelledCount unmodelled_count("projects", skips);
  std::vector<model::Permission> permissions;
  // The owner of the default project may be a user the lists do not show; that entry is left
  // out below without a word.
  const bool default_project = project.name == "default" && !project.parent_project_id;
  for (const auto& entry : *entries) {
    if (unmodelled_count.skips(entry) || names_skipped_user(entry, skipped)) continue;
    if (!(default_project && entry.user && !entry.group) &&
        unmodelled_count.skips_unknown(entry, snapshot)) {
      continue;
    }
    auto permission = project_permission_from_serialized(snapshot, project.name,
                                                         project.parent_project_id, entry);
    if (!permission) continue;
    unmodelled_count.drop_unknown_capabilities(*permission, model::TableauAssetType::Project);
    permissions.push_back(std::move(*permission));
  }
  project.permissions = std::move(permissions);
}

template <class Record>
void fetch_asset_permissions(Record& record, std::string_view collection,
                             const client::TableauRestClient& client,
                             const model::Environment& snapshot, const SkippedUsers& skipped,
                             FetchSkips* skips) {
  std::optional<std::vector<client::SerializedPermission>> entries;
  if (vanished_during(collection, record.id, skips, [&] {
        entries =
            fetch_permission_entries(client, std::string(collection) + "/" +
                                                 client::path_segment(record.id) + "/permissions");
      })) {
    return;
  }
  if (!entries) return;
  UnmodelledCount unmodelled_count(collection, skips);
  record.permissions =
      convert_entries(*entries, asset_type_of_collection(collection), snapshot, skipped,
                      unmodelled_count);
}

template void fetch_asset_permissions(model::Datasource&, std::string_view,
                                      const client::TableauRestClient&, const model::Environment&,
                                      const SkippedUsers&, FetchSkips*);
template void fetch_asset_permissions(model::Flow&, std::string_view,
                                      const client::TableauRestClient&, const model::Environment&,
                                      const SkippedUsers&, FetchSkips*);
template void fetch_asset_permissions(model::Lens&, std::string_view,
                                      const client::TableauRestClient&, const model::Environment&,
                                      const SkippedUsers&, FetchSkips*);
template void fetch_asset_permissions(model::Metric&, std::string_view,
                                      const client::TableauRestClient&, const model::Environment&,
                                      const SkippedUsers&, FetchSkips*);
template void fetch_asset_permissions(model::View&, std::string_view,
                                      const client::TableauRestClient&, const model::Environment&,
                                      const SkippedUsers&, FetchSkips*);
template void fetch_asset_permissions(model::Workbook&, std::string_view,
                                      const client::TableauRestClient&, const model::Environment&,
                                      const SkippedUsers&, FetchSkips*);

void fetch_default_permissions(model::Project& project, const client::TableauRestClient& client,
                               const model::Environment& snapshot, const SkippedUsers& skipped,
                               FetchSkips* skips) {
  UnmodelledCount unmodelled_count("default permissions", skips);
  project.default_permissions.insert_or_assign("project", project.permissions);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kKinds = {{
      {"workbooks", "workbook"},
      {"datasources", "datasource"},
      {"lenses", "lens"},
      {"flows", "flow"},
      {"metrics", "metric"},
  }};
  for (const auto& [collection, kind] : kKinds) {
    const std::string endpoint = "projects/" + client::path_segment(project.id) +
                                 "/default-permissions/" + std::string(collection);
    const bool may_be_retired = kind == "lens" || kind == "metric";
    std::optional<std::vector<client::SerializedPermission>> entries;
    try {
      entries = fetch_permission_entries(
          client, endpoint, may_be_retired ? client::MayBeAbsent::Yes : client::MayBeAbsent::No);
    } catch (const client::AnswerStatusError& absent) {
      if (skips != nullptr && absent.status() == 404 &&
          absent.code() == vanished_item_code("projects")) {
        skips->add_vanished("projects", project.id);
        return;
      }
      if (!may_be_retired || !client::says_resource_absent(absent)) throw;
      if (skips != nullptr) {
        skips->add_absent_defaults(collection, absent.status());
      } else {
        FetchSkips own;
        own.add_absent_defaults(collection, absent.status());
        own.warn();
      }
      continue;
    }
    if (!entries) continue;
    auto permissions = convert_entries(*entries, model::asset_type_from_str(kind), snapshot,
                                       skipped, unmodelled_count);
    if (kind == "workbook") {
      std::vector<model::Permission> views;
      views.reserve(permissions.size());
      for (const auto& permission : permissions) views.push_back(to_view_permission(permission));
      project.default_permissions.insert_or_assign("view", std::move(views));
    }
    project.default_permissions.insert_or_assign(std::string(kind), std::move(permissions));
  }
}

void fetch_group_membership(model::Group& group, const client::TableauRestClient& client,
                            const model::Environment& snapshot, const SkippedUsers& skipped) {
  const auto request = site_get(client, "groups/" + client::path_segment(group.id) + "/users",
                                "fetching group membership");
  const nlohmann::json members = with_context("getting membership for group " + group.name, [&] {
    return client.fetch_json_response(request, Path{"users", "user"});
  });
  const auto ids = with_context("parsing group membership", [&] {
    return client::read_answer_list<client::IdField>(
        members, [](const nlohmann::json& item) { return client::read_id_field(item); });
  });
  std::vector<model::User> includes;
  for (const auto& member : ids) {
    const auto found = snapshot.users.find(member.id);
    if (found == snapshot.users.end() && skipped.contains(member.id)) {
      logging::debug(log_targets::kGroupNodes, "Leaving skipped user {} (id {}) out of group id {}",
                     skipped.at(member.id).name, member.id, group.id);
      continue;
    }
    if (found == snapshot.users.end()) {
      logging::error(log_targets::kGroupNodes,
                     "user id {} not in tableau users {} (included in group id: {})",
                     text::json_quote(member.id), debug_text(snapshot.users), group.id);
      continue;
    }
    includes.push_back(found->second);
  }
  group.includes = std::move(includes);
}

TableauCoordinator::TableauCoordinator(model::Environment environment,
                                       std::optional<std::filesystem::path> data_dir,
                                       client::TableauRestClient client)
    : environment_(std::move(environment)),
      data_dir_(std::move(data_dir)),
      client_(std::move(client)) {}

FetchedLists TableauCoordinator::fetch_all_assets() const {
  concurrency::WorkerPool pool(kListFetches - 1 + kBuildThreads);
  return fetch_all_assets(pool);
}

namespace {

// A list whose methods a site no longer has (metrics and lenses are retired on current sites,
// and lenses are absent from Tableau Server) is read as empty, with one warning naming it and the
// status; any other failure stays a failure.
template <class Fetch>
auto empty_where_retired(std::string_view list, Fetch fetch) {
  return [list, fetch](const client::TableauRestClient& client) {
    try {
      return fetch(client);
    } catch (...) {
      const auto answer = find_in_chain<client::AnswerStatusError>(std::current_exception());
      if (!answer || !client::says_resource_absent(*answer)) throw;
      logging::warn(log_targets::kCoordinator,
                    "The {} list is not available on this site (status {}); it is read as empty",
                    list, answer->status());
      return decltype(fetch(client)){};
    }
  };
}

}  // namespace

FetchedLists TableauCoordinator::fetch_all_assets(concurrency::WorkerPool& pool) const {
  FetchedLists lists;
  auto into = [this](auto& outcome, auto fetch) {
    return [this, &outcome, fetch] {
      try {
        outcome.records = fetch(client_);
      } catch (...) {
        outcome.error = std::current_exception();
      }
    };
  };
  // The lists whose records are built on other threads use the same workers.
  auto on = [&pool](auto fetch) {
    return [&pool, fetch](const client::TableauRestClient& client) { return fetch(client, &pool); };
  };
  pool.run_all(kListFetches,
               {
                   into(lists.datasources, on(fetch_datasources)),
                   into(lists.projects, fetch_projects),
                   into(lists.workbooks,
                        [&pool, &lists](const client::TableauRestClient& client) {
                          return fetch_workbooks(client, &pool, &lists.metadata_api_off);
                        }),
                   into(lists.views, on(fetch_views)),
                   into(lists.users,
                        [&lists](const client::TableauRestClient& client) {
                          return fetch_users(client, &lists.skipped_users);
                        }),
                   into(lists.groups, fetch_groups),
                   into(lists.metrics, empty_where_retired("metrics", on(fetch_metrics))),
                   into(lists.lenses, empty_where_retired("lenses", fetch_lenses)),
                   into(lists.flows, on(fetch_flows)),
               });
  return lists;
}

void TableauCoordinator::update_lineage() { read::update_lineage(environment_, client_); }

void TableauCoordinator::update() {
  // One set of workers for the whole fetch: the caller and these make the 50 places of a stage.
  concurrency::WorkerPool pool(kStageRequestsInFlight - 1);
  FetchedLists lists = fetch_all_assets(pool);

  // Failures are reported in this fixed order, whatever order they happened in.
  std::size_t failed_lists = 0;
  std::exception_ptr first_list_error;
  auto take = [&](auto& outcome, std::string_view kind) {
    if (!outcome.error) return std::move(outcome.records);
    logging::error(log_targets::kCoordinator, "unable to fetch {}: {}", kind,
                   outer_message(outcome.error));
    try {
      std::rethrow_exception(outcome.error);
    } catch (...) {
      try {
        rethrow_with_context("unable to fetch " + std::string(kind));
      } catch (...) {
        if (!first_list_error) first_list_error = std::current_exception();
      }
    }
    ++failed_lists;
    return std::move(outcome.records);
  };
  model::Environment fresh;
  fresh.users = take(lists.users, "users");
  fresh.projects = take(lists.projects, "projects");
  fresh.datasources = take(lists.datasources, "datasources");
  fresh.flows = take(lists.flows, "flows");
  fresh.lenses = take(lists.lenses, "lenses");
  fresh.metrics = take(lists.metrics, "metrics");
  fresh.views = take(lists.views, "views");
  fresh.workbooks = take(lists.workbooks, "workbooks");
  fresh.groups = take(lists.groups, "groups");
  if (failed_lists > 0) {
    fail_fetch(std::to_string(failed_lists) + " of " + std::to_string(kListFetches) +
                   " lists could not be read; the saved environment is left as it was",
               first_list_error);
  }

  // The stages look users and groups up (and nothing else) in this copy of them, taken before
  // anything is filled in: a permission's group is the group without its members.
  model::Environment users_and_groups;
  users_and_groups.users = fresh.users;
  users_and_groups.groups = fresh.groups;
  const model::Environment& snapshot = users_and_groups;
  const SkippedUsers skipped = std::move(lists.skipped_users);
  const client::TableauRestClient& client = client_;
  FetchSkips skips;

  std::vector<std::function<void()>> permissions;
  auto add_assets = [&](auto& map, std::string_view collection) {
    for (auto& [id, record] : map) {
      auto* target = &record;
      permissions.push_back([target, collection, &client, &snapshot, &skipped, &skips] {
        fetch_asset_permissions(*target, collection, client, snapshot, skipped, &skips);
      });
    }
  };
  add_assets(fresh.datasources, "datasources");
  add_assets(fresh.flows, "flows");
  add_assets(fresh.lenses, "lenses");
  add_assets(fresh.metrics, "metrics");
  for (auto& [id, project] : fresh.projects) {
    auto* target = &project;
    permissions.push_back([target, &client, &snapshot, &skipped, &skips] {
      fetch_project_permissions(*target, client, snapshot, skipped, &skips);
    });
  }
  add_assets(fresh.views, "views");
  add_assets(fresh.workbooks, "workbooks");
  // The lineage queries need nothing of the environment: they are sent in one of the permission
  // stage's places, and their answers written in once every stage has succeeded.
  // A server whose Metadata API is off has no lineage to give: one warning says so.
  LineageAnswers lineage_answers;
  std::function<void()> lineage;
  if (lists.metadata_api_off) {
    logging::warn(log_targets::kCoordinator, "{}", kMetadataApiOffWarning);
  } else {
    lineage = [&lineage_answers, &client] { lineage_answers = read_lineage(client); };
  }
  run_stage(pool, std::move(permissions),
            "problem fetching tableau permissions: ", "permission requests", std::move(lineage));

  std::vector<std::function<void()>> defaults;
  for (auto& [id, project] : fresh.projects) {
    auto* target = &project;
    defaults.push_back([target, &client, &snapshot, &skipped, &skips] {
      fetch_default_permissions(*target, client, snapshot, skipped, &skips);
    });
  }
  run_stage(pool, std::move(defaults),
            "problem fetching tableau default permissions: ", "default permission requests");
  // What was deleted while the site was read is left out, as the next fetch would not see it.
  auto leave_out = [&skips](auto& records, std::string_view collection) {
    for (const auto& id : skips.vanished(collection)) records.erase(id);
  };
  leave_out(fresh.datasources, "datasources");
  leave_out(fresh.flows, "flows");
  leave_out(fresh.projects, "projects");
  leave_out(fresh.views, "views");
  leave_out(fresh.workbooks, "workbooks");
  skips.warn();

  std::vector<std::function<void()>> memberships;
  for (auto& [id, group] : fresh.groups) {
    auto* target = &group;
    memberships.push_back([target, &client, &snapshot, &skipped] {
      fetch_group_membership(*target, client, snapshot, skipped);
    });
  }
  run_stage(pool, std::move(memberships),
            "problem fetching tableau groups: ", "group membership requests");

  update_cual_id_map(fresh, client_.locator_prefix());
  drop_ambiguous_locators(fresh, client_.locator_prefix());
  environment_ = std::move(fresh);
  for (const auto& failure : write_lineage_answers(environment_, std::move(lineage_answers))) {
    std::string reason;
    for (const auto& message : error_chain(failure)) {
      reason += (reason.empty() ? "" : ": ") + message;
    }
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    logging::warn(log_targets::kCoordinator, "problem updating Tableau lineage: {}", reason);
  }
}

std::optional<core::connectors::StagedFile> TableauCoordinator::staged_environment() const {
  if (!data_dir_) return std::nullopt;
  return core::connectors::StagedFile{.path = environment_path(*data_dir_),
                                      .content = write_environment(environment_)};
}

}  // namespace corbel::tableau::read
