#include "common/http/url_encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corbel::http {
namespace {

TEST(EncodePathSegment, KeepsUnreservedAndEncodesEverythingElse) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"../etc/passwd", "..%2Fetc%2Fpasswd"},
      {"x?y#z", "x%3Fy%23z"},
      {"100%", "100%25"},
      {"a+b&c=d", "a%2Bb%26c%3Dd"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {std::string("nul\0byte", 8), "nul%00byte"},
      {"(default)", "%28default%29"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_path_segment(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace corbel::http
