/*
 * Sends usage events through publish_usage to a local fake document store and inspects the
 * requests that arrive. A call first respects an opt-out in the configuration, then builds the
 * invocation with a user id read from or created in a file, and finally posts the encoded
 * document. The tests cover each stage failing as well as succeeding, and the defaults that a
 * build supplies. Temporary home directories keep the real user id file out of it.
 */
#include "cli/usage_stats/publish.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/usage_stats/invocation.hpp"
#include "common/error.hpp"
#include "common/http/transport_error.hpp"
#include "fakes/doc_store_fake.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::cli::usage_stats {
namespace {

using namespace std::chrono_literals;
using core::project::CorbelConfig;

// Ends in a slash and names the same collection as the fixture's settings(), so the two have to
// change together.
constexpr const char* kDevPath =
    "/v1/projects/corbel-cli-telemetry/databases/(default)/documents/corbel_dev_telemetry/";

// Starts from a new configuration and sets just the two values that publishing is tested against:
// the consent flag and the project id.
CorbelConfig config_with(bool allow, std::string project_id = "proj-7") {
  auto config = CorbelConfig::new_config();
  config.allow_anonymous_usage_statistics = allow;
  config.project_id = std::move(project_id);
  return config;
}

class PublishTest : public ::testing::Test {
 protected:
  // Naming the user id file explicitly keeps these tests away from the default under HOME. The
  // fake is created anew for each test, so request counts start at zero.
  PublishSettings settings() const {
    PublishSettings s;
    s.base_url = fake_.base_url();
    s.collection = "corbel_dev_telemetry";
    s.user_id_file = home_ / ".corbel/uid";
    return s;
  }

  test::TempDir home_;
  test::DocStoreFake fake_;
};

TEST_F(PublishTest, PostsTheDocumentToTheCollection) {
  // Written before publishing, so the existing id is used instead of a new one. Its line break is
  // sent too: the file's content is not trimmed.
  test::write_text(home_ / ".corbel/uid", "user-1\n");
  publish_usage(InvokedFetch{{"snowflake", "snowflake"}}, config_with(true), settings());
  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, kDevPath);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // An empty result means the header was absent: the request carries no credentials and does not
  // name its client.
  EXPECT_EQ(r.header("Authorization"), std::nullopt);
  EXPECT_EQ(r.header("User-Agent"), std::nullopt);

  // Checked on the raw body because nlohmann::json sorts object keys, so the parsed form could not
  // show that "created" comes first.
  EXPECT_TRUE(r.body.starts_with(R"({"fields": {"created": {"timestampValue": ")")) << r.body;
  auto fields = nlohmann::json::parse(r.body)["fields"];
  EXPECT_EQ(fields["user_id"]["stringValue"], "user-1\n");
  EXPECT_EQ(fields["project_id"]["stringValue"], "proj-7");
  EXPECT_EQ(fields["corbel_version"]["stringValue"], "0.1.0");
  EXPECT_EQ(fields["platform"]["stringValue"], "linux");
  // Taken from the build rather than written out, since the same test runs in builds of either
  // environment.
  EXPECT_EQ(fields["environment"]["stringValue"], environment_name(build_environment()));
  auto event = fields["event"]["mapValue"]["fields"];
  EXPECT_EQ(event["name"]["stringValue"], "invoked_fetch");
  EXPECT_EQ(
      event["properties"]["mapValue"]["fields"]["connector_types"]["arrayValue"]["values"],
      nlohmann::json::parse(R"([{"stringValue": "snowflake"}, {"stringValue": "snowflake"}])"));
}

// Having no configuration is not an opt-out: the event still goes out, with an empty connector
// list.
TEST_F(PublishTest, WithoutConfigurationTheEventIsSentWithNullProjectId) {
  publish_usage(InvokedFetch{}, std::nullopt, settings());
  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  auto fields = nlohmann::json::parse(requests[0].body)["fields"];
  EXPECT_TRUE(fields["project_id"]["nullValue"].is_null());
  EXPECT_TRUE(fields["project_id"].contains("nullValue"));
  EXPECT_EQ(fields["event"]["mapValue"]["fields"]["properties"]["mapValue"]["fields"]
                  ["connector_types"]["arrayValue"]["values"],
            nlohmann::json::array());
  // The new user id file holds the id that was sent.
  EXPECT_EQ(fields["user_id"]["stringValue"], test::read_text(home_ / ".corbel/uid"));
}

// The opt-out takes effect before the user id is looked up, so not even the .corbel directory is
// created.
TEST_F(PublishTest, OptOutSendsNothingAndLeavesTheUserIdFileAlone) {
  publish_usage(InvokedDev{}, config_with(false), settings());
  EXPECT_TRUE(fake_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(home_ / ".corbel"));
}

// Error statuses do not throw, and the total of seven requests for seven statuses shows that none
// of them is retried.
TEST_F(PublishTest, AnyHttpAnswerCountsAsSuccess) {
  for (int status : {200, 201, 400, 403, 404, 500, 503}) {
    fake_.set_status(status);
    EXPECT_NO_THROW(publish_usage(InvokedDev{}, config_with(true), settings())) << status;
  }
  EXPECT_EQ(fake_.requests().size(), 7u);
}

// The fake would answer only after 20 seconds, so returning in under 6 proves that the client gave
// up by itself and did not wait for the reply.
TEST_F(PublishTest, SlowEndpointIsGivenUpAfterTheTimeOut) {
  fake_.set_delay(20s);
  auto start = std::chrono::steady_clock::now();
  try {
    publish_usage(InvokedDev{}, config_with(true), settings());
    FAIL() << "expected a time-out";
  } catch (const http::TransportError& e) {
    EXPECT_EQ(e.kind(), http::TransportErrorKind::Timeout);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
}

TEST_F(PublishTest, FailedInvocationIsReportedWithContextAndNothingIsSent) {
  // A regular file cannot have entries below it, so creating the user id file under
  // "plain-file/sub" has to fail.
  test::write_text(home_ / "plain-file", "x");
  auto s = settings();
  s.user_id_file = home_ / "plain-file/sub/uid";
  try {
    publish_usage(InvokedDev{}, std::nullopt, s);
    FAIL();
  } catch (const std::exception& e) {
    auto chain = error_chain(e);
    // The chain runs from the outermost message inwards. At least two entries are required before
    // indexing; the underlying cause may follow them.
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], "Creating anonymous usage statistics invocation.");
    EXPECT_EQ(chain[1], "Getting user id");
  }
  EXPECT_TRUE(fake_.requests().empty());
}

TEST(PublishFailures, UnreachableEndpointFailsWithTheClientsError) {
  std::string dead;
  {
    // The fake exists only inside this block. Its address is kept, and once it is destroyed
    // nothing of the test answers there any more.
    test::DocStoreFake gone;
    dead = gone.base_url();
  }
  test::TempDir home;
  PublishSettings s;
  s.base_url = dead;
  s.collection = "corbel_dev_telemetry";
  s.user_id_file = home / "uid";
  EXPECT_THROW(publish_usage(InvokedDev{}, std::nullopt, s), http::TransportError);
}

// base_url is left unset here, and that is reported as an ordinary Error with its own message,
// before any address is tried.
TEST(PublishFailures, BuildWithoutEndpointFailsSoftly) {
  test::TempDir home;
  PublishSettings s;
  s.collection = "corbel_dev_telemetry";
  s.user_id_file = home / "uid";
  try {
    publish_usage(InvokedDev{}, std::nullopt, s);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "no usage statistics endpoint is configured in this build");
  }
}

TEST(PublishSettingsOfTheBuild, DocumentsUrlAndCollection) {
  EXPECT_EQ(documents_url("https://store.example", "corbel_telemetry"),
            "https://store.example/v1/projects/corbel-cli-telemetry/databases/(default)/documents/"
            "corbel_telemetry/");
  // A base that already ends in a slash must not produce a double one.
  EXPECT_EQ(documents_url("http://127.0.0.1:9/", "c"),
            "http://127.0.0.1:9/v1/projects/corbel-cli-telemetry/databases/(default)/documents/c/");
  auto s = build_publish_settings();
  EXPECT_EQ(s.collection, build_collection());
  EXPECT_EQ(build_collection(), build_environment() == RuntimeEnvironment::Prod
                                    ? "corbel_telemetry"
                                    : "corbel_dev_telemetry");
  // Left empty on purpose in the build's settings: publishing then falls back to the file under
  // HOME, as the next test shows.
  EXPECT_EQ(s.user_id_file, std::nullopt);
}

// The default user id file lives in the home directory.
TEST(PublishDefaultUserIdFile, IsCreatedUnderHome) {
  test::TempDir home;
  test::DocStoreFake fake;
  {
    // HOME points to the temporary directory only while publishing runs; the checks afterwards use
    // the path directly.
    test::ScopedEnv home_variable("HOME", home.path().string());
    PublishSettings s;
    s.base_url = fake.base_url();
    s.collection = "corbel_dev_telemetry";
    EXPECT_NO_THROW(publish_usage(InvokedDev{}, std::nullopt, s));
  }
  ASSERT_TRUE(std::filesystem::exists(home / ".corbel/uid"));
  EXPECT_EQ(test::read_text(home / ".corbel/uid").size(), 36u);
  struct stat st {};
  ASSERT_EQ(::stat((home / ".corbel").c_str(), &st), 0);
  // The mask removes the file type bits from st_mode. What remains must be access for the owner
  // alone, because the directory is created by the publishing call itself.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(fake.requests().size(), 1u);
}

}  // namespace
}  // namespace corbel::cli::usage_stats
