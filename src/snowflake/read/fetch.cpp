// The two phases of a fetch: the four listings together, then the detail reads with a bound on
// how many are in flight.

#include <exception>
#include <functional>

#include "common/concurrency.hpp"
#include "common/error.hpp"
#include "common/http/transport_error.hpp"
#include "snowflake/events.hpp"
#include "snowflake/read/reader.hpp"
#include "snowflake/read/vanished_objects.hpp"

namespace corbel::snowflake::read {

namespace {

// Says a failed read with its own message only (the reads say their details themselves).
void report_read_error(const std::exception_ptr& error, diagnostics::Sink& sink) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    events::emit(sink, events::ReadFailed{.error = e.what()});
  } catch (...) {
    events::emit(sink, events::ReadFailed{.error = std::nullopt});
  }
}

// Whether a read failed because no exchange with the account could be made: no connection, or a
// TLS handshake or certificate check that failed. A time-out or a cut-off answer is not counted:
// the account was there.
bool read_never_reached_account(const std::exception_ptr& error) {
  const auto transport = find_in_chain<http::TransportError>(error);
  return transport && (transport->kind() == http::TransportErrorKind::Connect ||
                       transport->kind() == http::TransportErrorKind::Tls ||
                       transport->kind() == http::TransportErrorKind::InvalidUrl);
}

// Runs every read with at most `limit` in flight, never stopping on a failure, then says and
// counts the failed ones in read order. When a read could not reach the account, the phase ends
// with that read's error.
void run_reads(std::size_t limit, std::vector<std::function<void()>> reads,
               model::FetchedRows& fetched, diagnostics::Sink& sink) {
  for (const auto& outcome : concurrency::run_all_bounded(limit, std::move(reads))) {
    if (outcome.ok()) continue;
    report_read_error(outcome.error, sink);
    ++fetched.failed_reads;
    if (!fetched.unreachable && read_never_reached_account(outcome.error)) {
      fetched.unreachable = outcome.error;
    }
  }
  if (fetched.unreachable) std::rethrow_exception(fetched.unreachable);
}

}  // namespace

model::FetchedRows Reader::fetch_rows() const {
  model::FetchedRows fetched(settings_);

  // Listing phase: each read has its own list; failures are reported in the listing order.
  run_reads(kListingReads,
            {
                [&] { get_databases(fetched.databases); },
                [&] { get_schemas(fetched.schemas); },
                [&] { get_users(fetched.users); },
                [&] { get_roles(fetched.roles); },
            },
            fetched, sink_);

  // Detail phase, in queue order: objects per schema, the account's privilege grants, grants of
  // each role, future grants per schema, then per database.
  auto objects = std::make_shared<SharedRows<model::SnowflakeObject>>();
  auto standard_grants = std::make_shared<SharedRows<model::StandardGrant>>();
  auto role_grants = std::make_shared<SharedRows<model::RoleGrant>>();
  auto future_grants = std::make_shared<SharedRows<model::FutureGrant>>();
  auto skipped_kinds = std::make_shared<SkippedRows>();
  // A schema, role or database dropped since the listing: its read is refused as missing.
  auto vanished = std::make_shared<VanishedObjects>();
  std::vector<std::function<void()>> queue;
  queue.reserve(2 * fetched.schemas.size() + 1 + fetched.roles.size() + fetched.databases.size());
  for (const auto& schema : fetched.schemas) {
    queue.push_back([this, &schema, objects, skipped_kinds, vanished] {
      unless_vanished(*vanished, VanishedKind::Schema, VanishedObjects::schema_key(schema),
                      [&] { get_objects_in_schema(schema, objects, skipped_kinds); });
    });
  }
  queue.push_back([this, standard_grants] { get_standard_grants(standard_grants); });
  for (const auto& role : fetched.roles) {
    queue.push_back([this, &role, role_grants, vanished] {
      unless_vanished(*vanished, VanishedKind::Role, role.name,
                      [&] { get_grants_of_role(role, role_grants); });
    });
  }
  for (const auto& schema : fetched.schemas) {
    queue.push_back([this, &schema, future_grants, vanished] {
      unless_vanished(*vanished, VanishedKind::Schema, VanishedObjects::schema_key(schema),
                      [&] { get_future_grants_in_schema(schema, future_grants); });
    });
  }
  for (const auto& database : fetched.databases) {
    queue.push_back([this, &database, future_grants, vanished] {
      unless_vanished(*vanished, VanishedKind::Database, database.name,
                      [&] { get_future_grants_in_database(database, future_grants); });
    });
  }
  run_reads(kDetailReadsInFlight, std::move(queue), fetched, sink_);
  report_skipped_object_kinds(*skipped_kinds, sink_);

  fetched.objects = objects->take();
  fetched.standard_grants = standard_grants->take();
  fetched.role_grants = role_grants->take();
  fetched.future_grants = future_grants->take();
  vanished->leave_out(fetched, sink_);
  return fetched;
}

}  // namespace corbel::snowflake::read
