#include "tableau/read/list_reads.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "common/text/bounded_json.hpp"
#include "common/worker_pool.hpp"
#include "tableau/client/metadata_pages.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/events.hpp"
#include "tableau/model/kind_table.hpp"
#include "tableau/read/lineage.hpp"

namespace corbel::tableau::read {
namespace {

using Path = std::vector<std::string>;

// The items of a fetched list: an array, or the error quoting the start of what came instead.
const nlohmann::json& require_list(const nlohmann::json& value) {
  if (!value.is_array()) throw Error("incorrect data structure: " + text::json_excerpt(value));
  return value;
}

// How the records of a list are built: one after another, or, for a build that neither says nor
// shares anything, on other threads while the list is read: page by page as the pages come (the
// longest list sets the pace of the list stage, and its items are independent of one another), or
// by several threads at once for a long list that comes in one answer.
enum class Building { InOrder, Independent };
constexpr std::size_t kIndependentBuildItems = 4096;

// Runs `f` with `pool`, or with a pool of `threads` workers of its own when there is none.
template <class F>
auto with_pool(concurrency::WorkerPool* pool, std::size_t threads, F&& f) {
  if (pool != nullptr) return f(*pool);
  concurrency::WorkerPool own(threads);
  return f(own);
}

// Builds one item; an item whose build fails is counted in `unread` (`index` is its place in the
// whole list) instead.
template <class Record, class Build>
std::optional<Record> build_one(const nlohmann::json& item, std::size_t index, Build& build,
                                client::UnreadItems& unread) {
  auto built = client::read_or_count(item, index, build, unread);
  return built ? std::move(*built) : std::nullopt;
}

// Inserts the record built from each item in list order (a later item with the same id replaces
// an earlier one); `first` is the place of the first item in the whole list. An item that cannot
// be read is left out and counted in `unread`.
template <class Record, class Build>
void insert_built(std::unordered_map<std::string, Record>& records, const nlohmann::json& items,
                  std::size_t first, Build& build, client::UnreadItems& unread) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::optional<Record> record = build_one<Record>(items[i], first + i, build, unread);
    if (record) records.insert_or_assign(record->id, std::move(*record));
  }
}

// The records built from `items`, inserted in list order (a later item with the same id replaces
// an earlier one); an item that cannot be read is left out and counted in `unread`.
template <class Record, class Build>
std::unordered_map<std::string, Record> build_records(const nlohmann::json& items, Build&& build,
                                                      Building building,
                                                      concurrency::WorkerPool* pool,
                                                      client::UnreadItems& unread) {
  const auto& list = require_list(items);
  std::unordered_map<std::string, Record> records;
  records.reserve(list.size());
  if (building == Building::InOrder || list.size() < kIndependentBuildItems) {
    insert_built(records, list, 0, build, unread);
    return records;
  }
  std::vector<std::optional<Record>> built(list.size());
  std::vector<std::pair<std::size_t, std::size_t>> chunks;
  const std::size_t chunk = (list.size() + kBuildThreads - 1) / kBuildThreads;
  for (std::size_t begin = 0; begin < list.size(); begin += chunk) {
    chunks.emplace_back(begin, std::min(list.size(), begin + chunk));
  }
  // Each chunk counts its own unread items; they are added up in list order.
  std::vector<client::UnreadItems> unread_in(chunks.size());
  const auto outcomes = with_pool(pool, kBuildThreads - 1, [&](concurrency::WorkerPool& workers) {
    std::vector<std::size_t> indices(chunks.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    return workers.map_all(kBuildThreads, indices, [&](std::size_t c) {
      for (std::size_t i = chunks[c].first; i < chunks[c].second; ++i) {
        built[i] = build_one<Record>(list[i], i, build, unread_in[c]);
      }
    });
  });
  for (const auto& outcome : outcomes) outcome.get();
  for (auto& part : unread_in) unread.add(std::move(part));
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
// runs on a second thread, page by page while the next page is read; a failed reading fails the
// list. An item that cannot be read is left out, the items of the whole list said once to the
// client's sink under `endpoint`.
template <class Record, class Build>
std::unordered_map<std::string, Record> fetch_records(
    const client::TableauRestClient& client, const std::string& endpoint, Path path, Build&& build,
    Building building = Building::InOrder, concurrency::WorkerPool* pool = nullptr,
    client::MayBeAbsent may_be_absent = client::MayBeAbsent::No) {
  const auto request = site_get(client, endpoint, "fetching " + endpoint);
  client::UnreadItems unread;
  if (building == Building::InOrder) {
    const nlohmann::json items =
        client.fetch_json_response(request, std::move(path), may_be_absent);
    auto records = build_records<Record>(items, build, building, pool, unread);
    report_unread(unread, endpoint, client.sink());
    return records;
  }
  PageQueue pages;
  std::optional<nlohmann::json> answer;
  std::unordered_map<std::string, Record> records;
  auto read = [&] {
    struct Closer {
      PageQueue& pages;
      ~Closer() { pages.close(); }
    } closer{pages};
    answer = client.fetch_json_pages(
        request, std::move(path), [&](nlohmann::json& items) { pages.push(std::move(items)); },
        may_be_absent);
  };
  std::size_t built = 0;
  auto build_pages = [&] {
    while (auto page = pages.pop()) {
      if (!page->is_array()) continue;  // only an answer of one piece can be other than a list
      insert_built(records, *page, built, build, unread);
      built += page->size();
    }
  };
  const auto outcomes = with_pool(pool, 1, [&](concurrency::WorkerPool& workers) {
    return workers.run_all(2, {read, build_pages});
  });
  outcomes[0].get();
  outcomes[1].get();
  if (answer) records = build_records<Record>(*answer, build, building, pool, unread);
  report_unread(unread, endpoint, client.sink());
  return records;
}

// Removes the records whose project id is empty.
template <class Record>
void drop_without_project(std::unordered_map<std::string, Record>& records) {
  std::erase_if(records, [](const auto& entry) { return entry.second.project_id.empty(); });
}

// The smallest of the ids that `pick` keeps, so that an event names the same example each time.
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
// limited user visibility) is kept without ownership, said once for the list.
template <class Record>
void warn_without_owner(const std::unordered_map<std::string, Record>& records,
                        std::string_view list, diagnostics::Sink& sink) {
  auto [count, example] =
      count_with_example(records, [](const Record& record) { return record.owner_id.empty(); });
  if (count == 0) return;
  events::emit(sink, events::ContentWithoutOwner{
                         .list = std::string(list), .count = count, .example = std::move(example)});
}

// Content without a project cannot be placed in the project tree: it is left out, said once for
// the list.
template <class Record>
void skip_without_project(std::unordered_map<std::string, Record>& records, std::string_view list,
                          diagnostics::Sink& sink) {
  auto [count, example] =
      count_with_example(records, [](const Record& record) { return record.project_id.empty(); });
  if (count == 0) return;
  events::emit(sink, events::ContentWithoutProjectSkipped{
                         .list = std::string(list), .count = count, .example = std::move(example)});
  drop_without_project(records);
}

// The checks of a kind's list as its row says: projects, then the owners of what is kept.
template <class Record>
std::unordered_map<std::string, Record> checked(std::unordered_map<std::string, Record> records,
                                                diagnostics::Sink& sink) {
  constexpr const model::KindRow& row = model::kind_of<Record>().row;
  if constexpr (row.list.needs_project) skip_without_project(records, row.plural, sink);
  if constexpr (row.list.says_unowned) warn_without_owner(records, row.plural, sink);
  return records;
}

// The REST list of the kind of `Record` (its row's path and answer keys), its records built
// independently by `from_json` and checked as its row says.
template <class Record>
std::unordered_map<std::string, Record> fetch_content(const client::TableauRestClient& client,
                                                      Record (*from_json)(const nlohmann::json&),
                                                      concurrency::WorkerPool* pool) {
  constexpr const model::KindList& list = model::kind_of<Record>().row.list;
  constexpr bool may_be_retired = model::kind_of<Record>().row.may_be_retired;
  auto records = fetch_records<Record>(
      client, std::string(list.path),
      {std::string(list.answer_keys[0]), std::string(list.answer_keys[1])},
      [from_json](const nlohmann::json& item) { return std::optional(from_json(item)); },
      Building::Independent, pool,
      may_be_retired ? client::MayBeAbsent::Yes : client::MayBeAbsent::No);
  return checked(std::move(records), client.sink());
}

}  // namespace

void report_unread(const client::UnreadItems& unread, std::string_view list,
                   diagnostics::Sink& sink) {
  if (unread.count == 0) return;
  events::emit(sink, events::UnreadItemsSkipped{.list = std::string(list),
                                                .count = unread.count,
                                                .example = unread.example,
                                                .error = unread.error});
}

// A site-scoped GET of `endpoint`; a request that cannot be built fails with `context` over the
// builder's error.
http::Request site_get(const client::TableauRestClient& client, const std::string& endpoint,
                       const std::string& context) {
  return with_context(
      context, [&] { return client.build_request(endpoint, std::nullopt, http::Method::Get); });
}

std::unordered_map<std::string, model::User> fetch_users(const client::TableauRestClient& client,
                                                         SkippedUsers* skipped) {
  return fetch_records<model::User>(client, "users", {"users", "user"},
                                    [&client, skipped](const nlohmann::json& item) {
                                      return user_from_json(item, client.sink(), skipped);
                                    });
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
  constexpr const model::KindList& list = model::kind_of<model::Project>().row.list;
  return checked(
      fetch_records<model::Project>(
          client, std::string(list.path),
          {std::string(list.answer_keys[0]), std::string(list.answer_keys[1])},
          [&client](const nlohmann::json& item) { return project_from_json(item, client.sink()); }),
      client.sink());
}

std::unordered_map<std::string, model::Datasource> fetch_datasources(
    const client::TableauRestClient& client, concurrency::WorkerPool* pool) {
  return fetch_content(client, datasource_from_json, pool);
}

std::unordered_map<std::string, model::Flow> fetch_flows(const client::TableauRestClient& client,
                                                         concurrency::WorkerPool* pool) {
  return fetch_content(client, flow_from_json, pool);
}

std::unordered_map<std::string, model::Metric> fetch_metrics(
    const client::TableauRestClient& client, concurrency::WorkerPool* pool) {
  return fetch_content(client, metric_from_json, pool);
}

std::unordered_map<std::string, model::View> fetch_views(const client::TableauRestClient& client,
                                                         concurrency::WorkerPool* pool) {
  return fetch_content(client, view_from_json, pool);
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
    return fetch_content(client, workbook_from_json, pool);
  }
  // A workbook the signed-in user may not see comes with a null name: its lineage (its embedded
  // sources) is left out, said once, and the workbook itself is taken from the REST list, which
  // names it.
  constexpr std::string_view list = model::kind_of<model::Workbook>().row.plural;
  std::vector<std::string> left_out;
  NullTally nulls;
  drop_null_items(items, {"name"}, nulls, &left_out);
  report_null_items(nulls, "the workbooks list", client.sink());
  // Workbooks of a personal space are left out without a word; those whose project the answer
  // does not give are counted in one event.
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
  client::UnreadItems unread;
  auto records = build_records<model::Workbook>(
      items, [](const nlohmann::json& item) { return std::optional(workbook_from_graphql(item)); },
      Building::Independent, pool, unread);
  report_unread(unread, list, client.sink());
  // The items that could not be read are taken from the REST list as well, where it names them.
  for (const auto& item : items) {
    const auto luid = item.is_object() ? item.find("luid") : item.end();
    if (luid == item.end() || !luid->is_string()) continue;
    const auto& id = luid->get_ref<const std::string&>();
    if (!id.empty() && !records.contains(id)) left_out.push_back(id);
  }
  if (!left_out.empty()) {
    constexpr const model::KindList& rest = model::kind_of<model::Workbook>().row.list;
    auto named = fetch_records<model::Workbook>(
        client, std::string(rest.path),
        {std::string(rest.answer_keys[0]), std::string(rest.answer_keys[1])},
        [](const nlohmann::json& item) { return std::optional(workbook_from_json(item)); });
    for (const auto& id : left_out) {
      const auto found = named.find(id);
      if (found != named.end()) records.insert_or_assign(id, std::move(found->second));
    }
  }
  if (unplaced > 0) {
    events::emit(client.sink(),
                 events::ContentWithoutProjectSkipped{
                     .list = std::string(list), .count = unplaced, .example = example});
  }
  drop_without_project(records);
  warn_without_owner(records, list, client.sink());
  return records;
}

std::unordered_map<std::string, model::Lens> fetch_lenses(const client::TableauRestClient& client) {
  constexpr const model::KindRow& row = model::kind_of<model::Lens>().row;
  const auto request = with_context("fetching " + std::string(row.plural), [&] {
    return client.build_unversioned_request(std::string(row.list.path), std::nullopt,
                                            http::Method::Get);
  });
  const nlohmann::json answer = with_context("fetching and parsing response", [&] {
    return client.fetch_json_response(
        request, {}, row.may_be_retired ? client::MayBeAbsent::Yes : client::MayBeAbsent::No);
  });
  const nlohmann::json items =
      client::get_json_from_path(answer, {std::string(row.list.answer_keys[0])});
  client::UnreadItems unread;
  auto records = build_records<model::Lens>(
      items, [](const nlohmann::json& item) { return std::optional(lens_from_json(item)); },
      Building::InOrder, nullptr, unread);
  report_unread(unread, row.plural, client.sink());
  return checked(std::move(records), client.sink());
}

}  // namespace corbel::tableau::read
