// Reading a record of texts from a map of key to text by its field table: every field takes its
// key's value, keys outside the table are skipped, and the required fields without a key are
// named in table order, all of them.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/fields/fields.hpp"
#include "common/fields/text_map_reader.hpp"

namespace corbel::fields {
namespace text_map_sample {

struct Login {
  std::string host{};
  std::string user{};
  std::optional<std::string> port{};
  std::string key{};
  bool operator==(const Login&) const = default;
};

constexpr auto record_fields(std::type_identity<Login>) {
  return fields("struct Login", field("host", &Login::host), field("user", &Login::user),
                optional_field("port", &Login::port), field("key", &Login::key));
}

}  // namespace text_map_sample

namespace {

using text_map_sample::Login;

TEST(TextMapRecords, FieldsTakeTheirKeysAndMissingOnesAreListedInTableOrder) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> map;
    Login read;
    std::vector<std::string_view> missing;
  };
  const std::vector<Case> cases = {
      {"all keys and an unknown one",
       {{"key", "k"}, {"port", "5"}, {"user", "u"}, {"host", "h"}, {"other", "x"}},
       {"h", "u", "5", "k"},
       {}},
      {"optional key absent",
       {{"host", "h"}, {"user", "u"}, {"key", "k"}},
       {"h", "u", {}, "k"},
       {}},
      {"empty values are values", {{"host", ""}, {"user", ""}, {"key", ""}}, {}, {}},
      {"required keys absent", {{"user", "u"}, {"port", "1"}}, {"", "u", "1", ""}, {"host", "key"}},
      {"nothing", {}, {}, {"host", "user", "key"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string_view> missing;
    EXPECT_EQ(read_text_map<Login>(c.map, missing), c.read);
    EXPECT_EQ(missing, c.missing);
  }
}

}  // namespace
}  // namespace corbel::fields
