// The plan text of REST requests: method and path, then the body with sorted keys.

#include "tableau/write/plan_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corbel::tableau::write {
namespace {

// Compares the whole plan text of a request, so that a stray space or newline fails a case. The
// first line keeps the method and the URL's path and drops scheme, host, query and fragment. A
// body is parsed as JSON and printed again with two-space indents and sorted keys, which makes the
// text independent of the order in which the body was built.
struct PlanCase {
  std::string name;
  http::Request request;
  std::string text;
};

TEST(RequestPlanText, Cases) {
  const std::string site = "https://tab.example.com/api/3.16/sites/s1";
  const std::vector<PlanCase> cases = {
      {"DeleteWithoutBody", http::Request::del(site + "/groups/g1/users/u1?pageSize=1000"),
       "DELETE /api/3.16/sites/s1/groups/g1/users/u1\n"},
      {"CreateGroup",
       http::Request::post(site + "/groups?pageSize=1000")
           .json(nlohmann::json{{"group", {{"name", "Analysts"}}}}),
       "POST /api/3.16/sites/s1/groups\nbody:\n{\n  \"group\": {\n    \"name\": \"Analysts\"\n  "
       "}\n}"},
      {"KeysSortedArraysKept",
       http::Request::put(site + "/workbooks/w%201/permissions#frag")
           .with_body(
               R"({"permissions": {"granteeCapabilities": [{"user": {"id": "u"}, "capabilities": {"capability": [{"name": "Read", "mode": "Allow"}, {"name": "Write", "mode": "Deny"}]}}]}})"),
       "PUT /api/3.16/sites/s1/workbooks/w%201/permissions\n"
       "body:\n"
       "{\n"
       "  \"permissions\": {\n"
       "    \"granteeCapabilities\": [\n"
       "      {\n"
       "        \"capabilities\": {\n"
       "          \"capability\": [\n"
       "            {\n"
       "              \"mode\": \"Allow\",\n"
       "              \"name\": \"Read\"\n"
       "            },\n"
       "            {\n"
       "              \"mode\": \"Deny\",\n"
       "              \"name\": \"Write\"\n"
       "            }\n"
       "          ]\n"
       "        },\n"
       "        \"user\": {\n"
       "          \"id\": \"u\"\n"
       "        }\n"
       "      }\n"
       "    ]\n"
       "  }\n"
       "}"},
      {"BodyNotJson", http::Request::post(site + "/x").with_body("not json"),
       "POST /api/3.16/sites/s1/x\nbody:\nnull"},
      {"EmptyObject", http::Request::post(site + "/x").with_body("{}"),
       "POST /api/3.16/sites/s1/x\nbody:\n{}"},
      {"ScalarsAndEscapes",
       http::Request::post(site + "/x")
           .with_body("{\"b\": [1, 2.5, true, null, []], \"a\": \"q\\\"\\\\\\u0001\xC3\xA9\"}"),
       "POST /api/3.16/sites/s1/x\nbody:\n{\n  \"a\": \"q\\\"\\\\\\u0001\xC3\xA9\",\n  \"b\": [\n"
       "    1,\n    2.5,\n    true,\n    null,\n    []\n  ]\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(request_plan_text(c.request), c.text);
  }
}

}  // namespace
}  // namespace corbel::tableau::write
