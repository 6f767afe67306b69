// The two phases of a fetch: the four listings together, then the detail reads with a bound on
// how many are in flight.

#include <exception>
#include <functional>
#include <mutex>

#include "common/concurrency.hpp"
#include "common/logging.hpp"
#include "snowflake/connector.hpp"

namespace corbel::snowflake {

namespace {

constexpr std::string_view kTarget = "corbel_snowflake";

using ReadTask = std::function<void()>;

// Logs a failed read with its own message only (the reads log their details themselves).
void log_read_error(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    logging::error(kTarget, "{}", e.what());
  } catch (...) {
    logging::error(kTarget, "unknown error");
  }
}

// Runs every task with at most `limit` in flight, never stopping on a failure, and returns the
// errors in the order in which their reads ended.
std::vector<std::exception_ptr> run_reads(std::size_t limit, std::vector<ReadTask> reads) {
  std::mutex mutex;
  std::vector<std::exception_ptr> errors;
  std::vector<std::function<void()>> tasks;
  tasks.reserve(reads.size());
  for (auto& read : reads) {
    tasks.push_back([&mutex, &errors, read = std::move(read)] {
      try {
        read();
      } catch (...) {
        std::lock_guard lock(mutex);
        errors.push_back(std::current_exception());
      }
    });
  }
  concurrency::run_bounded(limit, std::move(tasks));
  return errors;
}

}  // namespace

SnowflakeCoordinator SnowflakeConnector::fetch_rows() const {
  SnowflakeCoordinator coordinator(*this);

  // Listing phase: each read has its own list; failures are reported in the listing order.
  {
    std::exception_ptr outcomes[kListingReads];
    std::vector<std::function<void()>> listing = {
        [&] {
          try {
            get_databases(coordinator.databases);
          } catch (...) {
            outcomes[0] = std::current_exception();
          }
        },
        [&] {
          try {
            get_schemas(coordinator.schemas);
          } catch (...) {
            outcomes[1] = std::current_exception();
          }
        },
        [&] {
          try {
            get_users(coordinator.users);
          } catch (...) {
            outcomes[2] = std::current_exception();
          }
        },
        [&] {
          try {
            get_roles(coordinator.roles);
          } catch (...) {
            outcomes[3] = std::current_exception();
          }
        },
    };
    concurrency::run_bounded(kListingReads, std::move(listing));
    for (const auto& outcome : outcomes) {
      if (!outcome) continue;
      log_read_error(outcome);
      ++coordinator.failed_reads;
    }
  }

  // Detail phase, in queue order: objects per schema, the account's privilege grants, grants of
  // each role, future grants per schema, then per database.
  auto objects = std::make_shared<SharedRows<SnowflakeObject>>();
  auto standard_grants = std::make_shared<SharedRows<StandardGrant>>();
  auto role_grants = std::make_shared<SharedRows<RoleGrant>>();
  auto future_grants = std::make_shared<SharedRows<FutureGrant>>();
  std::vector<ReadTask> queue;
  queue.reserve(2 * coordinator.schemas.size() + 1 + coordinator.roles.size() +
                coordinator.databases.size());
  for (const auto& schema : coordinator.schemas) {
    queue.push_back([this, &schema, objects] { get_objects_in_schema(schema, objects); });
  }
  queue.push_back([this, standard_grants] { get_standard_grants(standard_grants); });
  for (const auto& role : coordinator.roles) {
    queue.push_back([this, &role, role_grants] { get_grants_of_role(role, role_grants); });
  }
  for (const auto& schema : coordinator.schemas) {
    queue.push_back(
        [this, &schema, future_grants] { get_future_grants_in_schema(schema, future_grants); });
  }
  for (const auto& database : coordinator.databases) {
    queue.push_back([this, &database, future_grants] {
      get_future_grants_in_database(database, future_grants);
    });
  }
  for (const auto& error : run_reads(kDetailReadsInFlight, std::move(queue))) {
    log_read_error(error);
    ++coordinator.failed_reads;
  }

  coordinator.objects = objects->take();
  coordinator.standard_grants = standard_grants->take();
  coordinator.role_grants = role_grants->take();
  coordinator.future_grants = future_grants->take();
  return coordinator;
}

}  // namespace corbel::snowflake
