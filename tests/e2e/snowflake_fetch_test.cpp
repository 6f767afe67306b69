// `corbel fetch` and `corbel subgraph` against a loopback fake of the Snowflake SQL API.
#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/graph/access_graph.hpp"
#include "core/graph/file/graph_file.hpp"
#include "e2e/snowflake_project.hpp"
#include "fakes/snowflake_fake.hpp"

namespace corbel {
namespace {

using namespace core::model;
using namespace core::graph;

using SnowflakeFetch = test::SnowflakeProject;

TEST_F(SnowflakeFetch, FetchSavesTheAccountAndSubgraphShowsTheUsersRoles) {
  auto fetch = corbel({"fetch"});
  ASSERT_EQ(fetch.exit_code, 0) << fetch.out << fetch.err;
  EXPECT_FALSE(fake_.statements().empty());

  auto graph = file::read_graph_file(project_ / ".data/corbel_graph");
  std::optional<NodeId> alice;
  for (const auto& [index, node] : graph.iter_nodes()) {
    if (const auto* user = node.get().get_if<UserAttributes>()) alice = user->id;
  }
  ASSERT_TRUE(alice.has_value());

  auto sub = corbel({"subgraph", "-i", boost::uuids::to_string(*alice), "-d", "2"});
  ASSERT_EQ(sub.exit_code, 0) << sub.err;
  EXPECT_NE(sub.out.find("ANALYST"), std::string::npos) << sub.out;
  EXPECT_NE(sub.out.find("READER"), std::string::npos) << sub.out;
  EXPECT_NE(sub.out.find("MemberOf"), std::string::npos);
}

// The fetch that builds the graph needs no earlier graph: without one, user files are checked
// only by the rules that need no graph, and a tags file naming an asset the last graph lacks does
// not stop it.
TEST_F(SnowflakeFetch, FirstFetchOfAProjectWithUserAndTagFiles) {
  test::write_text(project_ / "groups/groups.yaml", "[]\n");
  test::write_text(project_ / "users/alice.yaml", "name: alice\nidentifiers:\n  sf: ALICE\n");
  test::write_text(project_ / "tags/tags.yaml", "finance:\n  apply_to:\n    - gone\n");
  auto fetch = corbel({"fetch"});
  ASSERT_EQ(fetch.exit_code, 0) << fetch.out << fetch.err;
  auto graph = file::read_graph_file(project_ / ".data/corbel_graph");
  bool configured_name = false;
  for (const auto& [index, node] : graph.iter_nodes()) {
    configured_name = configured_name || node.get().name() == NodeName::user("alice");
  }
  EXPECT_TRUE(configured_name);  // the user file's name, not the e-mail address
  // A second fetch, now over a saved graph, still ignores the tags that name a missing asset.
  auto again = corbel({"fetch"});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  // Commands that read the graph still report the broken tags file.
  auto sub = corbel({"subgraph", "-i", "8c0a5f3e-2b7d-5e0a-9d1c-1234567890ab"});
  EXPECT_NE(sub.err.find("unable to add tags to your environment"), std::string::npos) << sub.err;
}

// A fetch that did not complete leaves the last graph byte for byte as it was and exits 1 naming
// what failed. (Answers that the client retries, such as 500 or a closed port, end the same way
// once the retries are spent; the client's own tests cover them.)
struct FailedFetchCase {
  const char* label;
  std::function<void(test::SnowflakeFake&)> arrange;
  const char* error;             // a part of standard error
  const char* logged = nullptr;  // a part of standard output (the log), when set
};

class FailedFetch : public SnowflakeFetch, public ::testing::WithParamInterface<FailedFetchCase> {};

TEST_P(FailedFetch, KeepsTheLastGraph) {
  auto first = corbel({"fetch"});
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const auto graph_path = project_ / ".data/corbel_graph";
  const std::string before = test::read_text(graph_path);

  GetParam().arrange(fake_);
  auto fetch = corbel({"fetch"});
  EXPECT_EQ(fetch.exit_code, 1) << fetch.out << fetch.err;
  EXPECT_NE(fetch.err.find(GetParam().error), std::string::npos) << fetch.err;
  if (GetParam().logged != nullptr) {
    EXPECT_NE(fetch.err.find(GetParam().logged), std::string::npos) << fetch.err;
  }
  EXPECT_EQ(test::read_text(graph_path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedFetch,
    ::testing::Values(
        FailedFetchCase{"refused_read",
                        [](test::SnowflakeFake& fake) {
                          fake.answer_statements(
                              "account_usage.grants_to_roles",
                              {403, R"({"code":"003001","message":"Insufficient privileges"})"});
                        },
                        "Error: the fetch was incomplete: 1 read of sf failed"},
        FailedFetchCase{"answers_not_json",
                        [](test::SnowflakeFake& fake) {
                          fake.answer_statements("", {200, "<html>"});
                        },
                        "Error: "},
        FailedFetchCase{
            "redirect",
            [](test::SnowflakeFake& fake) {
              fake.answer_statements(
                  "", {302, "", "text/html", {{"Location", "https://sso.elsewhere.test/x"}}});
            },
            "Error: the fetch was incomplete: ",
            "the server answered 302 Found with a redirect to another host "
            "(sso.elsewhere.test), which was not followed (url: http://127.0.0.1:"},
        FailedFetchCase{"wrong_key",
                        [](test::SnowflakeFake& fake) {
                          fake.require_token(test::generate_test_rsa_key().public_pem, "xy12345",
                                             "CORBEL", "SHA256:fp=");
                        },
                        "Error: "}),
    [](const ::testing::TestParamInfo<FailedFetchCase>& info) { return info.param.label; });

}  // namespace
}  // namespace corbel
