#include "snowflake/client/credentials.hpp"

#include <fmt/format.h>

#include <type_traits>

#include "common/text/json_quote.hpp"

namespace corbel::snowflake::client {

std::string diagnostic_text(const SnowflakeCredentials& c) {
  std::string out = "SnowflakeCredentials {\n";
  fields::for_each_field(fields::table_of<SnowflakeCredentials>, [&](const auto& field) {
    const auto& value = c.*field.member;
    std::string shown;
    if constexpr (std::is_same_v<std::decay_t<decltype(field.codec)>, Secret>) {
      shown = text::json_quote(kRedactedPrivateKey);
    } else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
      shown = text::json_quote(value);
    } else {
      shown = value ? text::json_quote(*value) : std::string("None");
    }
    out += fmt::format("    {}: {},\n", field.info.name, shown);
  });
  out += "}";
  return out;
}

}  // namespace corbel::snowflake::client
