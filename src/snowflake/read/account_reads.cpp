// The listing reads of a fetch (users, roles, databases, schemas) and the object read per schema.

#include <iterator>
#include <set>

#include "common/error.hpp"
#include "snowflake/events.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/read/reader.hpp"

namespace corbel::snowflake::read {

using model::filter_included_databases;
using model::filter_included_objects;
using model::filter_included_schemas;
using model::quote_identifier;
using model::SnowflakeDatabase;
using model::SnowflakeObject;
using model::SnowflakeRole;
using model::SnowflakeSchema;
using model::SnowflakeUser;

namespace {

// Continues a listing by name, not by row number: after "T9" this gives LIMIT 10000 FROM 'T9'. The
// name goes in as a quoted string literal, unlike the identifiers elsewhere in the statement.
std::string page_clause(std::string_view after) {
  return " LIMIT " + std::to_string(kShowPageRows) + " FROM " + model::quote_string_literal(after);
}

// Leaves out the objects of kinds the graph does not hold, counting them by kind.
void drop_other_kinds(std::vector<SnowflakeObject>& rows, SkippedRows& skipped) {
  // The count is keyed by the object's own kind text, since ObjectKind::Other alone would merge
  // the different kinds into one.
  std::erase_if(rows, [&](const SnowflakeObject& object) {
    if (object.kind != model::ObjectKind::Other) return false;
    skipped.add(object.other_kind);
    return true;
  });
}

}  // namespace

std::string objects_in_schema_statement(const SnowflakeSchema& schema) {
  return "SHOW OBJECTS IN SCHEMA " + quote_identifier(schema.database_name) + "." +
         quote_identifier(schema.name);
}

std::string objects_in_schema_statement(const SnowflakeSchema& schema, std::string_view after) {
  return objects_in_schema_statement(schema) + page_clause(after);
}

// A null `after` asks for the first page; a pointer keeps that case apart from continuing after a
// given name.
std::string schemas_in_database_statement(const SnowflakeDatabase& database,
                                          const std::string* after) {
  std::string statement = "SHOW SCHEMAS IN DATABASE " + quote_identifier(database.name);
  if (after == nullptr) return statement + " LIMIT " + std::to_string(kShowPageRows);
  return statement + page_clause(*after);
}

void report_skipped_object_kinds(const SkippedRows& skipped, diagnostics::Sink& sink) {
  for (const auto& [kind, count] : skipped.counts()) {
    events::emit(sink, events::ObjectsOfKindSkipped{.kind = kind, .count = count});
  }
}

// A page with fewer than kShowPageRows rows ends the loop. Pages of 10000, 10000 and 37 rows take
// three statements; a listing of exactly 10000 takes a second one that returns nothing. T needs a
// `name` member, as the last row's name is where the next page starts.
template <class T, class Next>
std::vector<T> Reader::query_pages(const std::string& first, Next next) const {
  std::vector<T> rows = query_rows<T>(first);
  std::size_t page = rows.size();
  while (page >= kShowPageRows) {
    const std::string last = rows.back().name;
    auto more = query_rows<T>(next(last));
    page = more.size();
    // A page that ends on the name it was asked to continue from would lead to the same statement
    // again, without end. Throwing gives up the rows gathered so far instead of returning a
    // partial listing.
    if (page > 0 && more.back().name == last) {
      throw Error("the listing did not move on past " + model::quote_string_literal(last) + " (`" +
                  next(last) + "`)");
    }
    rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  }
  return rows;
}

void Reader::get_users(std::vector<SnowflakeUser>& target) const {
  // The assignment runs only once the query has returned, so a failed read leaves the target as it
  // was.
  target =
      with_context("failed to get users", [&] { return query_rows<SnowflakeUser>("SHOW USERS"); });
}

void Reader::get_roles(std::vector<SnowflakeRole>& target) const {
  target =
      with_context("failed to get roles", [&] { return query_rows<SnowflakeRole>("SHOW ROLES"); });
}

void Reader::get_databases(std::vector<SnowflakeDatabase>& target) const {
  auto rows = with_context("failed to get databases",
                           [&] { return query_rows<SnowflakeDatabase>("SHOW DATABASES"); });
  // The filter works on the local list, and the target is replaced after it.
  if (settings_.include) filter_included_databases(rows, settings_.include);
  target = std::move(rows);
}

void Reader::get_schemas(std::vector<SnowflakeSchema>& target) const {
  auto rows = with_context("failed to get schemas", [&] {
    auto listed = query_rows<SnowflakeSchema>("SHOW SCHEMAS IN ACCOUNT");
    if (listed.size() < kShowPageRows) return listed;
    // A full page: the listing is in database order, so every database but the last one listed
    // is whole; the last one may go on, and later ones were not reached. Those are read database
    // by database, page after page.
    const std::string cut = listed.back().database_name;
    // The cut database is read again from its start below, so its rows here must go or they would
    // appear twice. With 6000 schemas of A and then 4000 of B, B's rows are erased, A counts as
    // whole, and B and later databases are read one by one.
    std::erase_if(listed, [&](const SnowflakeSchema& s) { return s.database_name == cut; });
    std::set<std::string> whole;
    for (const auto& schema : listed) whole.insert(schema.database_name);
    // Databases are listed again here because get_databases fills its own list at the same time
    // during a fetch, and that list is already narrowed by the include setting.
    for (const auto& database : query_rows<SnowflakeDatabase>("SHOW DATABASES")) {
      if (whole.contains(database.name)) continue;
      auto more = query_pages<SnowflakeSchema>(
          schemas_in_database_statement(database, nullptr),
          [&](const std::string& last) { return schemas_in_database_statement(database, &last); });
      listed.insert(listed.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
    }
    return listed;
  });
  // Filtering waits until the listing is complete: filtered earlier, a full page could look short
  // and the cut would go unnoticed.
  if (settings_.include) filter_included_schemas(rows, settings_.include);
  target = std::move(rows);
}

void Reader::get_objects_in_schema(const SnowflakeSchema& schema,
                                   const SharedRowsHandle<SnowflakeObject>& target,
                                   const SkippedRowsHandle& skipped) const {
  // Paging must finish before any row is dropped, as the page size and the last name are taken
  // from the unfiltered rows.
  auto rows = with_context("failed to get tables", [&] {
    return query_pages<SnowflakeObject>(
        objects_in_schema_statement(schema),
        [&](const std::string& last) { return objects_in_schema_statement(schema, last); });
  });
  // With a shared counter the caller reports once for all schemas; without one, this call counts
  // and reports for its schema alone.
  if (skipped) {
    drop_other_kinds(rows, *skipped);
  } else {
    SkippedRows own;
    drop_other_kinds(rows, own);
    report_skipped_object_kinds(own, sink_);
  }
  // Other kinds were dropped and counted before this filter, so their counts can include objects
  // outside the include setting.
  if (settings_.include) filter_included_objects(rows, settings_.include);
  target->append(std::move(rows));
}

}  // namespace corbel::snowflake::read
