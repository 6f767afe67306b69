#include "tableau/read/coordinator.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/concurrency.hpp"
#include "common/error.hpp"
#include "common/worker_pool.hpp"
#include "tableau/model/ambiguous_cuals.hpp"
#include "tableau/model/events.hpp"
#include "tableau/read/data_from_answers.hpp"
#include "tableau/read/environment_store.hpp"
#include "tableau/read/lineage.hpp"

namespace corbel::tableau::read {
namespace {

// The text of a failure as its event carries it: the outermost message only.
std::string outer_message(const std::exception_ptr& error) { return error_chain(error).front(); }

// Throws "fetching the Tableau site failed: <summary>" over `first`.
[[noreturn]] void fail_fetch(const std::string& summary, const std::exception_ptr& first) {
  try {
    std::rethrow_exception(first);
  } catch (...) {
    rethrow_with_context("fetching the Tableau site failed: " + summary);
  }
}

// Runs one stage's operations on the fetch's workers with at most 50 in flight, then says every
// failure to `sink` (events::StageRequestFailed of `stage`, with the failure's outermost message)
// and fails the fetch when there was one. `alongside`, when given, runs first in one of the 50
// places (it is not one of the stage's operations and must not throw).
void run_stage(concurrency::WorkerPool& pool, std::vector<std::function<void()>> operations,
               events::FetchStage stage, std::string_view what, diagnostics::Sink& sink,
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
    events::emit(sink,
                 events::StageRequestFailed{.stage = stage, .error = outer_message(outcome.error)});
    if (!first) first = outcome.error;
    ++failed;
  }
  if (failed > 0) {
    fail_fetch(std::to_string(failed) + " of " + std::to_string(total) + " " + std::string(what) +
                   " failed; the saved environment is left as it was",
               first);
  }
}

}  // namespace

TableauCoordinator::TableauCoordinator(model::Environment environment,
                                       std::optional<std::filesystem::path> data_dir,
                                       client::TableauRestClient client)
    : saved_(std::make_unique<Saved>()),
      environment_(std::move(environment)),
      data_dir_(std::move(data_dir)),
      client_(std::move(client)) {}

TableauCoordinator::TableauCoordinator(std::function<model::Environment()> saved,
                                       std::optional<std::filesystem::path> data_dir,
                                       client::TableauRestClient client)
    : saved_(std::make_unique<Saved>()),
      data_dir_(std::move(data_dir)),
      client_(std::move(client)) {
  saved_->load = std::move(saved);
}

model::Environment& TableauCoordinator::current() const {
  std::call_once(saved_->read, [&] {
    if (saved_->load) environment_ = saved_->load();
    saved_->load = nullptr;
  });
  return environment_;
}

FetchedLists TableauCoordinator::fetch_all_assets() const {
  concurrency::WorkerPool pool(kListFetches - 1 + kBuildThreads);
  return fetch_all_assets(pool);
}

namespace {

// The kinds in the order of their collections' names.
std::array<const model::KindRow*, model::kKindCount> kinds_by_collection() {
  std::array<const model::KindRow*, model::kKindCount> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = &model::kKindRows[i];
  std::ranges::sort(rows, {}, &model::KindRow::plural);
  return rows;
}

// A list whose methods a site no longer has (a kind that may be retired: metrics and lenses are
// retired on current sites, and lenses are absent from Tableau Server) is read as empty, said once
// with its name and the status; any other failure stays a failure.
template <class Fetch>
auto empty_where_retired(std::string_view list, Fetch fetch) {
  return [list, fetch](const client::TableauRestClient& client) {
    try {
      return fetch(client);
    } catch (...) {
      const auto answer = find_in_chain<client::AnswerStatusError>(std::current_exception());
      if (!answer || !client::says_resource_absent(*answer)) throw;
      events::emit(client.sink(),
                   events::ListUnavailable{.list = std::string(list), .status = answer->status()});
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
  // A kind's list; that of a kind sites may have retired reads as empty where it is gone.
  auto kind_list = [&]<class Record>(std::type_identity<Record>, auto fetch) {
    constexpr const auto& row = model::kind_of<Record>().row;
    if constexpr (row.may_be_retired) {
      return into(lists.of<Record>(), empty_where_retired(row.plural, fetch));
    } else {
      return into(lists.of<Record>(), fetch);
    }
  };
  using std::type_identity;
  pool.run_all(kListFetches,
               {
                   kind_list(type_identity<model::Datasource>{}, on(fetch_datasources)),
                   kind_list(type_identity<model::Project>{}, fetch_projects),
                   kind_list(type_identity<model::Workbook>{},
                             [&pool, &lists](const client::TableauRestClient& client) {
                               return fetch_workbooks(client, &pool, &lists.metadata_api_off);
                             }),
                   kind_list(type_identity<model::View>{}, on(fetch_views)),
                   into(lists.users,
                        [&lists](const client::TableauRestClient& client) {
                          return fetch_users(client, &lists.skipped_users);
                        }),
                   into(lists.groups, fetch_groups),
                   kind_list(type_identity<model::Metric>{}, on(fetch_metrics)),
                   kind_list(type_identity<model::Lens>{}, fetch_lenses),
                   kind_list(type_identity<model::Flow>{}, on(fetch_flows)),
               });
  return lists;
}

void TableauCoordinator::update_lineage() { read::update_lineage(current(), client_); }

void TableauCoordinator::update() {
  // One set of workers for the whole fetch: the caller and these make the 50 places of a stage.
  concurrency::WorkerPool pool(kStageRequestsInFlight - 1);
  FetchedLists lists = fetch_all_assets(pool);

  // Failures are reported in this fixed order, whatever order they happened in.
  std::size_t failed_lists = 0;
  std::exception_ptr first_list_error;
  auto take = [&](auto& outcome, std::string_view kind) {
    if (!outcome.error) return std::move(outcome.records);
    events::emit(client_.sink(), events::ListFetchFailed{.list = std::string(kind),
                                                         .error = outer_message(outcome.error)});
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
  model::for_each_kind([&](const auto& kind) {
    using Record = typename std::decay_t<decltype(kind)>::RecordType;
    fresh.*kind.records = take(lists.of<Record>(), kind.row.plural);
  });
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
  // In the order of the collections' names.
  for (const model::KindRow* row : kinds_by_collection()) {
    model::visit_kind(row->type, [&](const auto& kind) {
      auto& records = fresh.*kind.records;
      using Record = typename std::decay_t<decltype(kind)>::RecordType;
      if constexpr (std::is_same_v<Record, model::Project>) {
        for (auto& [id, project] : records) {
          auto* target = &project;
          permissions.push_back([target, &client, &snapshot, &skipped, &skips] {
            fetch_project_permissions(*target, client, snapshot, skipped, &skips);
          });
        }
      } else {
        add_assets(records, kind.row.plural);
      }
    });
  }
  // The lineage queries need nothing of the environment: they are sent in one of the permission
  // stage's places, and their answers written in once every stage has succeeded.
  // A server whose Metadata API is off has no lineage to give: one event says so.
  LineageAnswers lineage_answers;
  std::function<void()> lineage;
  if (lists.metadata_api_off) {
    events::emit(client_.sink(), events::MetadataApiOff{});
  } else {
    lineage = [&lineage_answers, &client] { lineage_answers = read_lineage(client); };
  }
  run_stage(pool, std::move(permissions), events::FetchStage::Permissions, "permission requests",
            client_.sink(), std::move(lineage));

  std::vector<std::function<void()>> defaults;
  for (auto& [id, project] : fresh.projects) {
    auto* target = &project;
    defaults.push_back([target, &client, &snapshot, &skipped, &skips] {
      fetch_default_permissions(*target, client, snapshot, skipped, &skips);
    });
  }
  run_stage(pool, std::move(defaults), events::FetchStage::DefaultPermissions,
            "default permission requests", client_.sink());
  // What was deleted while the site was read is left out, as the next fetch would not see it.
  auto leave_out = [&skips](auto& records, std::string_view collection) {
    for (const auto& id : skips.vanished(collection)) records.erase(id);
  };
  model::for_each_kind([&](const auto& kind) { leave_out(fresh.*kind.records, kind.row.plural); });
  skips.report(client_.sink());

  std::vector<std::function<void()>> memberships;
  for (auto& [id, group] : fresh.groups) {
    auto* target = &group;
    memberships.push_back([target, &client, &snapshot, &skipped] {
      fetch_group_membership(*target, client, snapshot, skipped);
    });
  }
  run_stage(pool, std::move(memberships), events::FetchStage::GroupMemberships,
            "group membership requests", client_.sink());

  update_cual_id_map(fresh, client_.cual_prefix(), client_.sink());
  drop_ambiguous_cuals(fresh, client_.cual_prefix(), client_.sink());
  // The fresh environment takes the place of the saved one, which is then never read.
  std::call_once(saved_->read, [&] { saved_->load = nullptr; });
  environment_ = std::move(fresh);
  for (const auto& failure :
       write_lineage_answers(environment_, std::move(lineage_answers), client_.sink())) {
    std::string error;
    for (const auto& message : error_chain(failure)) {
      error += (error.empty() ? "" : ": ") + message;
    }
    events::emit(client_.sink(), events::LineageUpdateFailed{.error = std::move(error)});
  }
}

std::optional<core::connectors::StagedFile> TableauCoordinator::staged_environment() const {
  if (!data_dir_) return std::nullopt;
  return core::connectors::StagedFile{.path = environment_path(*data_dir_),
                                      .content = write_environment(current())};
}

}  // namespace corbel::tableau::read
