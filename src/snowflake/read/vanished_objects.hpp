#pragma once
// Objects that an account listed and then dropped before their detail read: a CI job drops a
// schema, an administrator a role, while a fetch runs. The detail read of such an object is
// refused as "does not exist or not authorized" (ObjectGone); the fetch leaves the object out of
// the graph, with what refers to it, and says so once per kind, instead of failing.
//
//   auto vanished = std::make_shared<VanishedObjects>();
//   ... unless_vanished(*vanished, VanishedKind::Schema, key, [&] { read the schema });
//   vanished->leave_out(fetched, sink);   // after the detail phase: prunes and says so

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "snowflake/events.hpp"
#include "snowflake/model/fetched_rows.hpp"
#include "snowflake/read/reader.hpp"

namespace corbel::snowflake::read {

using VanishedKind = events::VanishedKind;

class VanishedObjects {
 public:
  // `name` is the database's or role's name; for a schema, schema_key(schema).
  void add(VanishedKind kind, const std::string& name);
  bool empty() const;

  // Removes the vanished objects from the fetched rows, with their schemas and objects (for a
  // database), their objects (for a schema), the grants the account usage view still lists on
  // them or to them (it lags behind the account), their future grants and role grants. Says one
  // events::ObjectsVanished per kind (databases, schemas, roles): the names, and the count of
  // privilege grants left out with them. A schema within a vanished database is not named.
  void leave_out(model::FetchedRows& fetched, diagnostics::Sink& sink) const;

  static std::string schema_key(const model::SnowflakeSchema& schema);

 private:
  mutable std::mutex mutex_;
  std::set<std::string> databases_;
  std::set<std::string> schemas_;  // schema_key
  std::set<std::string> roles_;
};

using VanishedObjectsHandle = std::shared_ptr<VanishedObjects>;

// Runs `read`; a read that failed with ObjectGone anywhere in its chain records `name` as
// vanished instead of failing. Every other failure is rethrown as it is.
template <class Read>
void unless_vanished(VanishedObjects& vanished, VanishedKind kind, const std::string& name,
                     Read&& read) {
  try {
    read();
  } catch (...) {
    if (!find_in_chain<ObjectGone>(std::current_exception())) throw;
    vanished.add(kind, name);
  }
}

}  // namespace corbel::snowflake::read
