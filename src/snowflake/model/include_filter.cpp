#include "snowflake/model/include_filter.hpp"

#include <algorithm>

#include "common/text/split.hpp"

namespace corbel::snowflake::model {

IncludeSet expand_include(const std::vector<std::string>& entries) {
  IncludeSet out;
  for (const auto& entry : entries) {
    const auto parts = text::split(entry, '.');
    std::string prefix;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (k > 0) prefix += ".";
      prefix += parts[k];
      out.insert(prefix);
    }
  }
  return out;
}

bool is_included(const std::optional<IncludeSet>& include, std::string_view key) {
  if (!include) return true;
  return std::any_of(include->begin(), include->end(), [&](const std::string& entry) {
    if (!entry.empty() && entry.back() == '*') {
      return key.starts_with(std::string_view(entry).substr(0, entry.size() - 1));
    }
    return entry == key;
  });
}

void filter_included_databases(std::vector<SnowflakeDatabase>& databases,
                               const std::optional<IncludeSet>& include) {
  std::erase_if(databases,
                [&](const SnowflakeDatabase& d) { return !is_included(include, d.name); });
}

void filter_included_schemas(std::vector<SnowflakeSchema>& schemas,
                             const std::optional<IncludeSet>& include) {
  std::erase_if(schemas, [&](const SnowflakeSchema& s) {
    return !is_included(include, s.database_name + "." + s.name);
  });
}

void filter_included_objects(std::vector<SnowflakeObject>& objects,
                             const std::optional<IncludeSet>& include) {
  std::erase_if(objects, [&](const SnowflakeObject& o) {
    return !is_included(include, o.database_name + "." + o.schema_name + "." + o.name);
  });
}

}  // namespace corbel::snowflake::model
