#include "snowflake/read/vanished_objects.hpp"

#include <algorithm>
#include <vector>

namespace corbel::snowflake::read {

namespace {

// The key of a schema from a database and a schema name; the unit separator cannot occur in a
// name the account lists.
std::string key_of(const std::string& database, const std::string& schema) {
  return database + '\x1f' + schema;
}

// The names of a vanished object: a database's or role's name, a schema's database and name.
events::ObjectPath path_of(VanishedKind kind, const std::string& name) {
  if (kind != VanishedKind::Schema) return {name};
  const auto cut = name.find('\x1f');
  return {name.substr(0, cut), name.substr(cut + 1)};
}

// The database a privilege grant is on or within.
const std::string& grant_database(const model::StandardGrant& grant) {
  return grant.GRANTED_ON == "DATABASE" ? grant.NAME : grant.TABLE_CATALOG;
}

// The schema key a privilege grant is on or within; empty for a database grant.
std::string grant_schema_key(const model::StandardGrant& grant) {
  if (grant.GRANTED_ON == "DATABASE") return {};
  if (grant.GRANTED_ON == "SCHEMA") return key_of(grant.TABLE_CATALOG, grant.NAME);
  return key_of(grant.TABLE_CATALOG, grant.TABLE_SCHEMA);
}

void report_vanished(VanishedKind kind, const std::set<std::string>& names, std::size_t grants,
                     diagnostics::Sink& sink) {
  if (names.empty()) return;
  events::ObjectsVanished event{.kind = kind, .names = {}, .grants = grants};
  event.names.reserve(names.size());
  for (const auto& name : names) event.names.push_back(path_of(kind, name));
  events::emit(sink, std::move(event));
}

}  // namespace

std::string VanishedObjects::schema_key(const model::SnowflakeSchema& schema) {
  return key_of(schema.database_name, schema.name);
}

void VanishedObjects::add(VanishedKind kind, const std::string& name) {
  std::lock_guard lock(mutex_);
  switch (kind) {
    case VanishedKind::Database:
      databases_.insert(name);
      break;
    case VanishedKind::Schema:
      schemas_.insert(name);
      break;
    case VanishedKind::Role:
      roles_.insert(name);
      break;
  }
}

bool VanishedObjects::empty() const {
  std::lock_guard lock(mutex_);
  return databases_.empty() && schemas_.empty() && roles_.empty();
}

void VanishedObjects::leave_out(model::FetchedRows& c, diagnostics::Sink& sink) const {
  std::lock_guard lock(mutex_);
  if (databases_.empty() && schemas_.empty() && roles_.empty()) return;
  // A schema of a vanished database is gone with it; it is counted with the database.
  auto schema_gone = [&](const std::string& database, const std::string& schema) {
    return databases_.contains(database) || schemas_.contains(key_of(database, schema));
  };
  std::erase_if(c.databases, [&](const auto& d) { return databases_.contains(d.name); });
  std::erase_if(c.schemas, [&](const auto& s) { return schema_gone(s.database_name, s.name); });
  std::erase_if(c.objects,
                [&](const auto& o) { return schema_gone(o.database_name, o.schema_name); });
  std::erase_if(c.roles, [&](const auto& r) { return roles_.contains(r.name); });

  std::size_t database_grants = 0;
  std::size_t schema_grants = 0;
  std::size_t role_grants = 0;
  std::erase_if(c.standard_grants, [&](const model::StandardGrant& grant) {
    if (databases_.contains(grant_database(grant))) return ++database_grants, true;
    if (schemas_.contains(grant_schema_key(grant))) return ++schema_grants, true;
    if (roles_.contains(grant.GRANTEE_NAME)) return ++role_grants, true;
    return false;
  });
  std::erase_if(c.role_grants, [&](const model::RoleGrant& grant) {
    return roles_.contains(grant.role) ||
           (grant.granted_to == "ROLE" && roles_.contains(grant.grantee_name));
  });
  std::erase_if(c.future_grants, [&](const model::FutureGrant& grant) {
    return roles_.contains(grant.grantee_name);
  });

  // A schema within a vanished database is not named on its own.
  std::set<std::string> schemas;
  for (const auto& key : schemas_) {
    if (!databases_.contains(key.substr(0, key.find('\x1f')))) schemas.insert(key);
  }
  report_vanished(VanishedKind::Database, databases_, database_grants, sink);
  report_vanished(VanishedKind::Schema, schemas, schema_grants, sink);
  report_vanished(VanishedKind::Role, roles_, role_grants, sink);
}

}  // namespace corbel::snowflake::read
