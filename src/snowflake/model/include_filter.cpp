/*
 * Decides which databases, schemas and objects a connector keeps. Each include entry is parsed
 * into names, and every leading part of it becomes a pattern of its own, so the containers above
 * an included object pass the filter too. Both forms of is_included end in the same matching code,
 * and the list filters erase whatever it rejects.
 */
#include "snowflake/model/include_filter.hpp"

#include <algorithm>
#include <span>

#include "common/error.hpp"
#include "common/text/json_quote.hpp"

namespace corbel::snowflake::model {

namespace {

// One name of an entry, and whether it ended in "*" outside quotes (the "*" taken off).
struct EntryName {
  std::string name;
  bool star = false;
};

// Reads one name per turn and stops at the dot or the end after it. The result has at least one
// name: an empty entry gives one empty name, and "A." gives A and an empty name.
std::vector<EntryName> entry_names(std::string_view entry) {
  const auto fail = [&](std::string_view what) {
    throw Error("include entry " + text::json_quote(entry) + ": " + std::string(what));
  };
  std::vector<EntryName> names;
  std::size_t i = 0;
  while (true) {
    EntryName part;
    if (i < entry.size() && entry[i] == '"') {
      bool closed = false;
      for (++i; i < entry.size(); ++i) {
        if (entry[i] != '"') {
          part.name.push_back(entry[i]);
        } else if (i + 1 < entry.size() && entry[i + 1] == '"') {
          // A doubled quote inside quotes stands for one quote and does not end the name: "a""b"
          // is read as a"b.
          part.name.push_back('"');
          ++i;
        } else {
          closed = true;
          ++i;
          break;
        }
      }
      if (!closed) fail("the double quote that opens a name is not closed; end the name with \"");
      if (i < entry.size() && entry[i] != '.') {
        fail("a quoted name ends at its closing quote; put a \".\" before the next name");
      }
    } else {
      const auto dot = entry.find('.', i);
      const auto end = dot == std::string_view::npos ? entry.size() : dot;
      part.name = std::string(entry.substr(i, end - i));
      // Only the unquoted branch sets the star, so "A*" in quotes stays a literal name. A single
      // "*" is taken off: A** becomes the prefix A*.
      part.star = part.name.ends_with('*');
      if (part.star) part.name.pop_back();
      i = end;
    }
    names.push_back(std::move(part));
    if (i >= entry.size()) break;
    ++i;  // the dot
  }
  return names;
}

// Expects a pattern with at least one name, which expand_include guarantees by adding a name to
// each pattern it stores.
bool matches(const IncludePattern& pattern, std::span<const std::string_view> names) {
  const std::size_t count = pattern.names.size();
  // A prefix pattern also accepts longer paths: SALES.PUB* takes SALES.PUBLIC.ORDERS. Without a
  // prefix the lengths must be equal, so the pattern SALES takes the database but not
  // SALES.PUBLIC.
  if (names.size() < count || (!pattern.prefix && names.size() != count)) return false;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (names[i] != pattern.names[i]) return false;
  }
  const std::string_view last = names[count - 1];
  return pattern.prefix ? last.starts_with(pattern.names.back()) : last == pattern.names.back();
}

bool included(const std::optional<IncludeSet>& include, std::span<const std::string_view> names) {
  if (!include) return true;
  return std::any_of(include->begin(), include->end(),
                     [&](const IncludePattern& pattern) { return matches(pattern, names); });
}

}  // namespace

IncludeSet expand_include(const std::vector<std::string>& entries) {
  IncludeSet out;
  for (const auto& entry : entries) {
    const std::vector<EntryName> names = entry_names(entry);
    IncludePattern leading;
    for (const auto& name : names) {
      // A "*" inside an entry is part of a name; only the last name of a pattern matches by it.
      IncludePattern pattern = leading;
      pattern.names.push_back(name.name);
      pattern.prefix = name.star;
      out.insert(pattern);
      // The star is put back for the longer patterns, where it is plain text: A*.B gives the
      // prefix A and the exact names "A*", B.
      leading.names.push_back(name.star ? name.name + "*" : name.name);
    }
  }
  return out;
}

bool is_included(const std::optional<IncludeSet>& include, const std::vector<std::string>& names) {
  // The views borrow from `names`, which outlives the call.
  const std::vector<std::string_view> views(names.begin(), names.end());
  return included(include, views);
}

bool is_included(const std::optional<IncludeSet>& include,
                 std::initializer_list<std::string_view> names) {
  return included(include, std::span(names.begin(), names.size()));
}

void filter_included_databases(std::vector<SnowflakeDatabase>& databases,
                               const std::optional<IncludeSet>& include) {
  std::erase_if(databases,
                [&](const SnowflakeDatabase& d) { return !is_included(include, {d.name}); });
}

void filter_included_schemas(std::vector<SnowflakeSchema>& schemas,
                             const std::optional<IncludeSet>& include) {
  std::erase_if(schemas, [&](const SnowflakeSchema& s) {
    return !is_included(include, {s.database_name, s.name});
  });
}

void filter_included_objects(std::vector<SnowflakeObject>& objects,
                             const std::optional<IncludeSet>& include) {
  std::erase_if(objects, [&](const SnowflakeObject& o) {
    return !is_included(include, {o.database_name, o.schema_name, o.name});
  });
}

}  // namespace corbel::snowflake::model
