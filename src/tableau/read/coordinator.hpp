#pragma once
// The coordinator of one Tableau connector: its environment, its data directory and its signed-in
// client, and the fetch that refreshes the environment from the site.
//
// A fetch runs in stages, each ending before the next begins: the lists together (users, groups
// and each kind of the kind table), then the permissions
// of every asset, the default permissions of every project and the members of every group, each
// stage with at most 50 requests in flight. Every failed request is said to the client's sink,
// where everything the fetch says goes (tableau/model/events.hpp). A stage with a failed request
// fails the whole fetch: a partial site must not be saved as the truth, so the coordinator keeps
// its previous environment. After the stages the cual index is rebuilt (without the cuals
// that name more than one asset, which no change may be sent to) and the new environment takes the
// place of the old one. The whole fetch runs on one set of worker threads, kept from its start to
// its end. The table lineage queries are sent in one of the permission stage's 50 places and their
// answers written in last; a failure there only says so (events::LineageUpdateFailed, naming the
// query and its cause: "Metadata API query <root field>: <cause>"), and the environment keeps what
// it got. The fetch writes nothing: `tableau_env.json` is handed to the caller as a staged file
// (staged_environment), which the project's fetch writes only once every connector's fetch and the
// graph have succeeded.
//
// The reads of each stage stand in files of their own: the lists in list_reads, the permissions
// and default permissions with their skip tallies in permission_reads, the group members in
// membership_reads. This file runs them stage by stage.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "core/connectors/connector_data.hpp"
#include "tableau/client/rest_client.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/model/kind_table.hpp"
#include "tableau/read/data_from_answers.hpp"
#include "tableau/read/list_reads.hpp"
#include "tableau/read/membership_reads.hpp"
#include "tableau/read/permission_reads.hpp"

namespace corbel::concurrency {
class WorkerPool;
}

namespace corbel::tableau::read {

// Requests in flight in each of the three per-record stages.
inline constexpr std::size_t kStageRequestsInFlight = 50;
// The list fetches run together: users, groups and one per kind.
inline constexpr std::size_t kListFetches = 2 + model::kKindCount;

// The outcome of one list fetch: the records by Tableau id, or the error it ended with.
template <class Record>
struct ListOutcome {
  std::unordered_map<std::string, Record> records{};
  std::exception_ptr error{};
};

// One list outcome per kind of the kind table, in its order.
using KindOutcomes = decltype(std::apply(
    [](const auto&... kind) {
      return std::tuple<ListOutcome<typename std::decay_t<decltype(kind)>::RecordType>...>{};
    },
    model::kKinds));

struct FetchedLists {
  ListOutcome<model::User> users{};
  // The users left out of `users` for their unknown site role.
  SkippedUsers skipped_users{};
  ListOutcome<model::Group> groups{};
  KindOutcomes kinds{};
  // The Metadata API answered that it is off: the workbooks came from the REST list and lineage
  // cannot be read.
  bool metadata_api_off = false;

  // The outcome of the kind of `Record`.
  template <class Record>
  ListOutcome<Record>& of() {
    return std::get<ListOutcome<Record>>(kinds);
  }
};

class TableauCoordinator {
 public:
  TableauCoordinator(model::Environment environment, std::optional<std::filesystem::path> data_dir,
                     client::TableauRestClient client);
  // The environment is the one `saved` gives, read when it is first needed: a command that never
  // plans, applies or fetches does not read the saved environment at all. A fetch replaces it
  // without reading it.
  TableauCoordinator(std::function<model::Environment()> saved,
                     std::optional<std::filesystem::path> data_dir,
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

  // The list fetches, run together; one failing does not stop the others.
  FetchedLists fetch_all_assets() const;
  // The same on the workers of `pool` (with fewer free workers, more of the lists wait their turn).
  FetchedLists fetch_all_assets(concurrency::WorkerPool& pool) const;

  const model::Environment& environment() const { return current(); }
  const std::optional<std::filesystem::path>& data_dir() const { return data_dir_; }
  const client::TableauRestClient& client() const { return client_; }
  // Signs the client in unless it holds a token already; the sign-in's error is its error.
  void sign_in_once() {
    if (!client_.has_token()) client_.sign_in();
  }

 private:
  // The environment not read yet, and the flag of its one reading; apart, so that a coordinator
  // moves.
  struct Saved {
    std::once_flag read;
    std::function<model::Environment()> load;
  };
  // The environment, once read; safe from several threads.
  model::Environment& current() const;

  std::unique_ptr<Saved> saved_;
  mutable model::Environment environment_;
  std::optional<std::filesystem::path> data_dir_;
  client::TableauRestClient client_;
};

}  // namespace corbel::tableau::read
