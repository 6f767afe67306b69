#pragma once
// Reading a record whose fields are texts from a map of key to text by its field table
// (fields.hpp), as a connector reads its entry of the credentials file:
//
//   std::vector<std::string_view> missing;
//   auto creds = fields::read_text_map<SnowflakeCredentials>(entry, missing);
//
// Each field takes the value under its key; keys outside the table are skipped. A required field
// without its key keeps its default and is named in `missing`, in table order, so that the
// caller can report them all at once in its own words. A member is a text or an optional text.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/fields/fields.hpp"

namespace corbel::fields {

template <HasFields T>
T read_text_map(const std::map<std::string, std::string>& map,
                std::vector<std::string_view>& missing) {
  T out{};
  for_each_field(table_of<T>, [&](const auto& field) {
    using Member = std::decay_t<decltype(out.*field.member)>;
    static_assert(
        std::is_same_v<Member, std::string> || std::is_same_v<Member, std::optional<std::string>>,
        "a record read from a text map holds texts");
    const auto found = map.find(std::string(field.info.name));
    if (found != map.end()) {
      out.*field.member = found->second;
    } else if (field.info.required) {
      missing.push_back(field.info.name);
    }
  });
  return out;
}

}  // namespace corbel::fields
