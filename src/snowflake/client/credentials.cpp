#include "snowflake/client/credentials.hpp"

#include <fmt/format.h>

#include "common/text/json_quote.hpp"

namespace corbel::snowflake::client {

std::string diagnostic_text(const SnowflakeCredentials& c) {
  std::string out = "SnowflakeCredentials {\n";
  auto field = [&](const char* name, const std::string& quoted) {
    out += fmt::format("    {}: {},\n", name, quoted);
  };
  field("account", text::json_quote(c.account));
  field("role", text::json_quote(c.role));
  field("user", text::json_quote(c.user));
  field("warehouse", text::json_quote(c.warehouse));
  field("private_key", text::json_quote(kRedactedPrivateKey));
  field("public_key_fp", text::json_quote(c.public_key_fp));
  field("url", c.url ? text::json_quote(*c.url) : std::string("None"));
  out += "}";
  return out;
}

}  // namespace corbel::snowflake::client
