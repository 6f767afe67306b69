// The connector: construction against the fake, the saved environment it starts from, its entry
// points, the write batches and the capabilities.
#include "tableau/connector.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "common/error.hpp"
#include "support/background_process.hpp"
#include "support/error_messages.hpp"
#include "support/test_support.hpp"
#include "tableau/client/sign_in_messages.hpp"
#include "tableau/read/environment_store.hpp"
#include "tableau/tableau_events.hpp"
#include "tableau/tableau_fake_site.hpp"

namespace corbel::tableau {

// The fixture below is called Connector.
using TableauConnector = Connector;

namespace {

using client::kInvalidTokenMessage;
using client::kSignInFailedMessage;
using client::replace_sign_in_error;
using write::FutureBatches;
using write::plan_lines;
using write::RequestBatches;
using write::run_future_batches;

using core::connectors::ConnectorConfig;
using fixtures::Events;
using fixtures::tableau_events;

// Fixture shared by the TEST_F cases below. The base supplies the fake site as fake_, and each
// test makes its connector through build. Inside this namespace the plain name Connector means
// this class, so the type under test has to be written TableauConnector.
class Connector : public fixtures::WithTableauFake {
 protected:
  // Without a dir the connector has no saved environment to start from. The connector goes on
  // using the sink after this call returns, so a sink passed here must be declared before the
  // connector and outlive it.
  std::unique_ptr<TableauConnector> build(const core::connectors::CredentialsMap& credentials,
                                          std::optional<std::filesystem::path> dir,
                                          diagnostics::Sink& sink = diagnostics::silent()) const {
    return TableauConnector::new_connector(config_with_keys(), credentials,
                                           ConnectorClient::Default, dir, sink);
  }
  // The first test compares config() with exactly this one key, so an entry added here must be
  // added there too. The connector name passed first does not show up in that map.
  static ConnectorConfig config_with_keys() {
    return ConnectorConfig("tableau", {{"note", nlohmann::json("kept")}});
  }
  // GoogleTest makes a new fixture object per test, so a tableau_env.json written by one test is
  // not seen by another.
  test::TempDir dir_;
};

// Construction sends nothing, so that a command that never talks to the site works without it;
// the first request that needs the token signs in, once.
TEST_F(Connector, ConstructionSendsNothingAndTheFirstFetchSignsInOnce) {
  const auto connector = build(credentials_map(), std::nullopt);
  EXPECT_EQ(connector->config(), (std::map<std::string, nlohmann::json>{{"note", "kept"}}));
  EXPECT_EQ(connector->coordinator().environment(), model::Environment{});
  EXPECT_FALSE(connector->coordinator().client().has_token());
  EXPECT_TRUE(connector->check());
  EXPECT_TRUE(connector->plan_changes({}).empty());
  // This has to stand before the fetches: it covers construction, check() and an empty plan
  // together, and a fetch would add requests of its own.
  EXPECT_TRUE(fake_.requests().empty());

  (void)connector->get_data();
  (void)connector->get_data();
  EXPECT_TRUE(connector->coordinator().client().has_token());
  // Two fetches and one sign-in show that the token from the first fetch is kept and used again by
  // the second.
  EXPECT_EQ(fake_.requests_to("auth/signin").size(), 1u);
}

// Covers a rejected token, a rejected password and credentials that lack a field. Building and
// fetching happen inside the same callable, so a case passes whichever of the two steps raises the
// error.
TEST_F(Connector, SignInFailuresGetTheirMessagesAtTheFirstRequest) {
  auto bad_token = credentials_map();
  bad_token["secret"] = "expired";
  // These are credentials of the other kind, user and password, whose rejection gets a different
  // message from that of a token.
  auto bad_password = to_map(password_credentials());
  bad_password["password"] = "nope";
  auto missing = credentials_map();
  missing.erase("server_name");
  struct Case {
    const char* label;
    core::connectors::CredentialsMap credentials;
    std::string message;
  } cases[] = {
      {"invalid token", bad_token, kInvalidTokenMessage},
      {"wrong password", bad_password, kSignInFailedMessage},
      {"credentials incomplete", missing, "missing field `server_name`"},
  };
  for (const auto& c : cases) {
    const auto chain =
        test::error_messages([&] { (void)build(c.credentials, dir_.path())->get_data(); });
    // Comparing with a list of one checks the whole chain: the message has to stand alone, with no
    // outer context before it and no cause after it.
    EXPECT_EQ(chain, std::vector<std::string>{c.message}) << c.label;
  }
  // A plan with changes needs the sign-in too: its failure ends the plan.
  core::connectors::LocalConnectorDiffs changes;
  // One group to add makes the plan non-empty. An empty plan sends nothing, as the first test
  // shows, and would succeed even with the bad token.
  changes.groups.push_back(
      {.group = "New", .details = core::connectors::LocalGroupDiffDetails::Add{}});
  // The sign-in message arrives bare, unlike an error of the plan generator, which a later test
  // finds wrapped in "Unable to generate plan for Tableau".
  EXPECT_EQ(
      test::error_messages([&] { (void)build(bad_token, dir_.path())->plan_changes(changes); }),
      std::vector<std::string>{kInvalidTokenMessage});
}

// The first text holds both phrases, so it fixes the order of precedence: the token phrase gives
// kInvalidTokenMessage although "Signin Error" is there as well. The last text holds neither and
// must come back word for word.
TEST(ReplaceSignInError, TheTokenPhraseWinsOverSigninErrorAndOthersStayUnchanged) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"x: The personal access token you provided is invalid. Signin Error", kInvalidTokenMessage},
      {"HTTP status client error (401 Unauthorized): {\"summary\":\"Signin Error\"}",
       kSignInFailedMessage},
      {"error sending request for url (https://h/): refused",
       "error sending request for url (https://h/): refused"},
  };
  for (const auto& c : cases) {
    // The function takes and returns an exception_ptr, so the result has to be rethrown before its
    // messages can be read.
    const auto replaced = replace_sign_in_error(std::make_exception_ptr(Error(c.text)));
    EXPECT_EQ(test::error_messages([&] { std::rethrow_exception(replaced); }),
              std::vector<std::string>{c.message});
  }
  // The phrase may sit in a cause: the printed message holds the whole chain.
  std::exception_ptr nested;
  try {
    // The outer message is "signing in" and the phrase is found only in the cause, so a check of
    // the outermost what() alone would miss it.
    with_context("signing in", [] { throw Error("Signin Error"); });
  } catch (...) {
    // The exception_ptr keeps the exception alive after the handler ends, which lets it be
    // examined below.
    nested = std::current_exception();
  }
  // The replacement drops the "signing in" context as well: two messages go in and one comes out.
  EXPECT_EQ(test::error_messages([&] { std::rethrow_exception(replace_sign_in_error(nested)); }),
            std::vector<std::string>{kSignInFailedMessage});
}

// The steps share one directory and one sink, so their order matters: no file, then a good file,
// then a damaged one written over it. The sink has to be still empty when the damaged file is
// read, or the counts at the end would be off.
TEST_F(Connector, TheInitialEnvironmentComesFromTheDataDirectory) {
  EXPECT_EQ(TableauConnector::initial_environment(std::nullopt), model::Environment{});

  // No file yet: empty, and nothing to report.
  test::RecordingSink said;
  EXPECT_EQ(TableauConnector::initial_environment(dir_.path(), said), model::Environment{});
  EXPECT_TRUE(said.events.empty());

  model::Environment saved;
  saved.groups.emplace("g1", model::Group{.id = "g1", .name = "Finance", .includes = {}});
  // Saving and loading must give an equal environment, which ties the written format to the
  // reader.
  read::TEST_save_environment(saved, dir_.path());
  EXPECT_EQ(TableauConnector::initial_environment(dir_.path(), said), saved);
  EXPECT_TRUE(said.events.empty());

  // A damaged file: empty, said with the file and the reason.
  test::write_text(dir_ / "tableau_env.json", "{\"users\": [");
  // The good environment saved before is gone from the result: a file that fails to parse gives an
  // empty environment, not the last good one, and does not throw.
  EXPECT_EQ(TableauConnector::initial_environment(dir_.path(), said), model::Environment{});
  const auto ignored = tableau_events<events::SavedEnvironmentIgnored>(said);
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_EQ(ignored[0].path, (dir_ / "tableau_env.json").string());
  // Just the start is compared, because the rest of the text is the parser's own wording.
  EXPECT_TRUE(ignored[0].error.starts_with("parsing environment: ")) << ignored[0].error;
  // Counts Tableau events of all kinds, so the damaged file is reported once and nothing else is
  // said beside it.
  EXPECT_EQ(tableau_events(said).size(), 1u);
}

// What the connector's reading of its saved site, fetch and apply say goes to the sink it was
// built with. The saved site is read when first needed (here by the apply), so a command that never
// needs it neither reads it nor warns of it.
TEST_F(Connector, SaysWhatItDoesToTheSinkItWasBuiltWith) {
  // The second role is one the connector does not know, which makes the fetch skip carol and
  // report her, while alice passes without an event.
  fake_.site()->users = {test::tableau_user_item("u1", "alice", "Viewer"),
                         test::tableau_user_item("u2", "carol", "GalacticEmperor")};
  test::write_text(dir_ / "tableau_env.json", "not json");
  test::RecordingSink said;
  const auto connector = build(credentials_map(), dir_.path(), said);
  // The damaged file is already in place, so the missing event shows that building the connector
  // did not read it.
  EXPECT_TRUE(tableau_events<events::SavedEnvironmentIgnored>(said).empty());

  // Makes the site refuse the group creation, so that the apply has a failed write to report.
  fake_.control({.method = "POST", .route = "groups", .status = 409, .body = "{}"});
  core::connectors::LocalConnectorDiffs diffs;
  diffs.groups.push_back(
      {.group = "Audit", .details = core::connectors::LocalGroupDiffDetails::Add{.member_of = {}}});
  core::connectors::ApplyProgress progress;
  // A refused write is counted in the result and not thrown, so the caller has to look at failed.
  EXPECT_EQ(connector->apply_changes(diffs, progress).failed, 1u);
  EXPECT_EQ(tableau_events<events::SavedEnvironmentIgnored>(said).size(), 1u);
  const auto failed = tableau_events<events::WriteFailed>(said);
  ASSERT_EQ(failed.size(), 1u);
  // The request line is the method and the path without the host, so it does not depend on the
  // server the fake runs on.
  EXPECT_EQ(failed[0].request_line,
            std::optional<std::string>("POST /api/3.16/sites/site-1/groups"));
  EXPECT_TRUE(failed[0].error.starts_with("HTTP error (409 Conflict)")) << failed[0].error;

  (void)connector->get_data();
  EXPECT_EQ(tableau_events<events::UserSkipped>(said),
            (std::vector<events::UserSkipped>{
                {.name = "carol", .id = "u2", .site_role = "GalacticEmperor"}}));
  // The count is still one after the fetch: the saved site was read a single time, by the apply,
  // and the fetch neither read it again nor repeated the warning.
  EXPECT_EQ(tableau_events<events::SavedEnvironmentIgnored>(said).size(), 1u);
}

// A fetch replaces the saved site without reading it.
TEST_F(Connector, AFetchDoesNotReadTheSavedSite) {
  fake_.site()->users = {test::tableau_user_item("u1", "alice", "Viewer")};
  // The damaged file serves as a probe: reading it would leave a SavedEnvironmentIgnored event, so
  // the absence of that event proves that it was not read.
  test::write_text(dir_ / "tableau_env.json", "not json");
  test::RecordingSink said;
  const auto connector = build(credentials_map(), dir_.path(), said);
  (void)connector->get_data();
  core::connectors::ApplyProgress progress;
  // The apply follows the fetch on the same connector, so the environment just fetched is in place
  // and the file is not needed.
  EXPECT_EQ(connector->apply_changes({}, progress).failed, 0u);
  EXPECT_TRUE(tableau_events<events::SavedEnvironmentIgnored>(said).empty());
}

TEST_F(Connector, GetDataFetchesStagesTheEnvironmentAndGivesThePrefix) {
  fake_.site()->users = {test::tableau_user_item("u1", "alice", "Viewer")};
  const auto connector = build(credentials_map(), dir_ / "tab");
  const auto data = connector->get_data();
  // The prefix is the scheme, the server name, an at sign and the name of the site, here "sales",
  // and not the site's id.
  EXPECT_EQ(data.cual_prefix,
            std::optional<std::string>("tableau://" + fake_.server_name() + "@sales"));
  EXPECT_TRUE(data.tags.empty());
  EXPECT_TRUE(data.asset_references.empty());
  EXPECT_EQ(connector->coordinator().environment().users.count("u1"), 1u);
  // The environment file is staged for the project's fetch to write; nothing is written yet.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tab/tableau_env.json"));
  ASSERT_EQ(data.staged_files.size(), 1u);
  EXPECT_EQ(data.staged_files[0].path, dir_ / "tab/tableau_env.json");
  // Stands in for the project's fetch: it writes the staged content to the staged path, and the
  // load below then has to give back the environment that the connector holds in memory.
  test::write_text(data.staged_files[0].path, data.staged_files[0].content);
  EXPECT_EQ(read::load_environment(dir_ / "tab"), connector->coordinator().environment());
  ASSERT_EQ(data.users.size(), 1u);
  // The record carries the Tableau id "u1" as its name, not the login "alice". Group members and
  // effective permissions refer to users by that same id.
  EXPECT_EQ(data.users[0].name, "u1");
}

// Follows one grant through the records: group g1 may read workbook w1 and user u1 is a member of
// g1, so u1 must end up with Read on the workbook through the group.
TEST_F(Connector, GetDataGivesTheSitesRecords) {
  {
    // The handle lives in its own block, so it is gone before the connector sends its requests.
    auto site = fake_.site();
    site->users = {test::tableau_user_item("u1", "alice", "Viewer")};
    site->groups = {test::tableau_group_item("g1", "Finance")};
    site->group_members = {{"g1", {"u1"}}};
    site->projects = {test::tableau_project_item("p1", "Finance")};
    site->workbooks = {test::tableau_workbook_item("w1", "Rev", "p1")};
    site->views = {test::tableau_view_item("v1", "Summary", "p1", "w1")};
    // Permissions are keyed by kind and id, here "workbooks/w1". The project and the view get no
    // entry, which is why a single policy is expected below.
    site->permissions = {{"workbooks/w1", nlohmann::json::array({test::tableau_grantee_entry(
                                              "group", "g1", {{"Read", "Allow"}})})}};
  }
  const auto connector = build(credentials_map(), std::nullopt);
  const auto data = connector->get_data();
  const std::string prefix = "tableau://" + fake_.server_name() + "@sales";
  ASSERT_EQ(data.groups.size(), 1u);
  EXPECT_EQ(data.groups[0].includes_users, std::set<std::string>{"u1"});
  // The three are the project, the workbook and the view.
  ASSERT_EQ(data.assets.size(), 3u);
  ASSERT_EQ(data.policies.size(), 1u);
  // An asset is named by its path of display names and its type, so w1 in project p1 becomes
  // "/Finance/Rev?type=workbook" after the prefix.
  EXPECT_EQ(data.policies[0].governs_assets,
            std::set<std::string>{prefix + "/Finance/Rev?type=workbook"});
  // The policy names the group "Finance" by its name, while the group lists its users by id.
  EXPECT_EQ(data.policies[0].granted_to_groups, std::set<std::string>{"Finance"});
  const auto& read = data.effective_permissions.at("u1").at(
      core::model::cual::Cual(prefix + "/Finance/Rev?type=workbook"));
  // The user has no grant of their own, so the single reason has to name the group through which
  // the right comes.
  EXPECT_EQ(read.find("Read")->reasons,
            std::vector<std::string>{"Permission set explicitly on group Finance."});
}

// Each connector keeps the cual prefix of its own server and site, so two Tableau connectors
// of one project never name their assets under the same prefix.
TEST_F(Connector, TwoConnectorsKeepTheirOwnPrefixes) {
  test::TableauFake other;
  other.set_site("ops", "site-2");
  // Both sites accept the same token, so the two connectors differ in server and site name alone.
  other.accept_token(fixtures::kTokenName, fixtures::kTokenSecret);
  // Both certificates in one bundle.
  test::write_text(dir_ / "bundle.pem", test::read_text(fake_.ca_bundle_path()) +
                                            test::read_text(other.ca_bundle_path()));
  // The variable names one file, yet the two fakes have separate certificates, hence the joined
  // bundle. It has to be set before the connectors open their connections.
  test::ScopedEnv bundle("SSL_CERT_FILE", (dir_ / "bundle.pem").string());
  auto second_credentials = credentials_map();
  second_credentials["server_name"] = other.server_name();
  second_credentials["site_name"] = "ops";
  // Both connectors are built before either fetches. If the prefix were shared between them, the
  // second would replace the first one's and the first expectation would fail.
  const auto first = build(credentials_map(), std::nullopt);
  const auto second = build(second_credentials, std::nullopt);
  EXPECT_EQ(first->get_data().cual_prefix,
            std::optional<std::string>("tableau://" + fake_.server_name() + "@sales"));
  EXPECT_EQ(second->get_data().cual_prefix,
            std::optional<std::string>("tableau://" + other.server_name() + "@ops"));
}

// A plan without some of the site's changes would pass for the whole plan: the generator's error
// ends it, with its cause.
TEST_F(Connector, PlanFailsWithTheGeneratorErrorAndApplySendsNothing) {
  const auto connector = build(credentials_map(), std::nullopt);
  // Clears the record so that the request counts at the end cover just the plan and the apply.
  fake_.reset_records();
  core::connectors::LocalConnectorDiffs nested;
  // A new group that is itself a member of "A" is a nested group, which the generator rejects for
  // Tableau.
  nested.groups.push_back(
      {.group = "New",
       .details = core::connectors::LocalGroupDiffDetails::Add{.member_of = {"A"}}});
  std::vector<std::string> chain;
  try {
    (void)connector->plan_changes(nested);
  } catch (const std::exception& e) {
    chain = error_chain(e);
  }
  // The plan adds its own context above the cause. The apply below throws the cause bare, so the
  // two are checked in different ways.
  EXPECT_EQ(chain, (std::vector<std::string>{"Unable to generate plan for Tableau",
                                             "tableau does not support nested groups"}));
  std::string message;
  core::connectors::ApplyProgress progress;
  try {
    (void)connector->apply_changes(nested, progress);
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "tableau does not support nested groups");
  // The sign-in alone: changes need the site's id.
  EXPECT_EQ(fake_.requests().size(), 1u);
  // The plan and the apply together made one sign-in: the second call reused what the first one
  // got, and neither sent a write.
  EXPECT_EQ(fake_.requests_to("auth/signin").size(), 1u);
}

TEST_F(Connector, EmptyDiffsPlanNothingAndApplyCountsNothing) {
  const auto connector = build(credentials_map(), std::nullopt);
  fake_.reset_records();
  EXPECT_TRUE(connector->plan_changes({}).empty());
  core::connectors::ApplyProgress progress;
  const auto result = connector->apply_changes({}, progress);
  // Both lines are given even when nothing ran, so a reader of the summary can count on two lines.
  EXPECT_EQ(result.summary, "0 successful requests\n0 failed requests");
  EXPECT_EQ(result.failed, 0u);
  EXPECT_TRUE(fake_.requests().empty());
}

// Extending joins lists of the same name and keeps the order: first becomes a1, b1. The lists left
// empty on one side check that nothing moves over into a neighbouring list.
TEST(Batches, ExtendAppendsListByList) {
  RequestBatches a{.first = {http::Request::get("a1")},
                   .second = {},
                   .third = {http::Request::get("a3")},
                   .last = {http::Request::get("a4")}};
  a.extend({.first = {http::Request::get("b1")},
            .second = {http::Request::get("b2")},
            .third = {},
            .last = {http::Request::get("b4")}});
  auto urls = [](const std::vector<http::Request>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.url);
    return out;
  };
  EXPECT_EQ(urls(a.first), (std::vector<std::string>{"a1", "b1"}));
  EXPECT_EQ(urls(a.second), (std::vector<std::string>{"b2"}));
  EXPECT_EQ(urls(a.third), (std::vector<std::string>{"a3"}));
  EXPECT_EQ(urls(a.last), (std::vector<std::string>{"a4", "b4"}));

  std::vector<std::string> ran;
  // These batches hold callables instead of requests, and each one leaves its name in ran when it
  // is called.
  FutureBatches f{.first = {[&] { ran.push_back("a1"); }}, .second = {}, .third = {}};
  f.extend({.first = {[&] { ran.push_back("b1"); }},
            .second = {[&] { ran.push_back("b2"); }},
            .third = {}});
  EXPECT_EQ(f.first.size(), 2u);
  EXPECT_EQ(f.second.size(), 1u);
  for (auto& op : f.first) op();
  // Only the two called in the loop are there: extending ran nothing by itself, and b2 was joined
  // but not called.
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1"}));
}

// The batches are filled from last to first, so the expected order can come only from the lists
// themselves and not from the order of insertion.
TEST(Batches, PlanLinesFollowTheListsInOrder) {
  RequestBatches batches;
  batches.last.push_back(
      http::Request::del("https://srv/api/3.16/sites/s/groups/g1?pageSize=1000"));
  batches.third.push_back(
      http::Request::del("https://srv/api/3.16/sites/s/groups/g1/users/u1?pageSize=1000"));
  auto post = http::Request::post("https://srv/api/3.16/sites/s/groups?pageSize=1000");
  post.json({{"group", {{"name", "g"}}}});
  batches.first.push_back(post);
  // A request with a body is shown with "body:" and the JSON indented by two spaces. One without a
  // body is its method and address followed by a line break.
  EXPECT_EQ(
      plan_lines(batches),
      (std::vector<std::string>{
          "POST https://srv/api/3.16/sites/s/groups?pageSize=1000\nbody:\n{\n  \"group\": {\n    "
          "\"name\": \"g\"\n  }\n}",
          "DELETE https://srv/api/3.16/sites/s/groups/g1/users/u1?pageSize=1000\n",
          "DELETE https://srv/api/3.16/sites/s/groups/g1?pageSize=1000\n"}));
  EXPECT_TRUE(plan_lines(RequestBatches{}).empty());
}

// Checks four rules at once: at most 50 writes run at a time, a list starts after the one before
// it has ended, a failure does not stop the lists that follow, and failures are counted and said.
TEST(RunFutureBatches, RunsListAfterListCountsAndSaysFailures) {
  std::atomic<int> in_flight{0};
  std::atomic<int> peak{0};
  std::atomic<int> first_done{0};
  std::atomic<bool> second_started_early{false};
  auto slow = [&](bool fail) {
    // fail is a parameter that ends when slow returns, so it is copied. The counters are locals of
    // the test, which outlive the run, and can be held by reference.
    return [&, fail] {
      const int now = ++in_flight;
      int seen = peak.load();
      // Raises peak to now unless another thread has already stored more. A failed exchange loads
      // the current value into seen, so the loop ends as soon as peak is at least now.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      // Hold on until the limit has been reached once (or a second has passed), so that the
      // peak shows the bound rather than how fast threads start.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (peak.load() < 50 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Both counters are updated before the throw, so the failing write is also counted as
      // finished. Otherwise first_done would stop at 119 and the second list would seem to have
      // started early.
      --in_flight;
      ++first_done;
      if (fail) throw Error("group exists");
    };
  };
  FutureBatches batches;
  // The write with index 7 is the one that fails: 119 successes and 1 failure from this list.
  for (int i = 0; i < 120; ++i) batches.first.push_back(slow(i == 7));
  batches.second.push_back([&] {
    if (first_done.load() != 120) second_started_early = true;
    throw Error("second list failed");
  });
  // Runs although both earlier lists had a failure. With it the totals are 119 + 1 = 120 successes
  // and 1 + 1 = 2 failures.
  batches.third.push_back([] {});
  test::RecordingSink said;
  const auto outcome = run_future_batches(std::move(batches), said);
  EXPECT_EQ(outcome.failed, 2u);
  EXPECT_EQ(outcome.summary, "120 successful requests\n2 failed requests");
  // The exact value holds in both directions: more would break the limit, and fewer would mean
  // that 120 waiting writes did not fill it.
  EXPECT_EQ(peak.load(), 50);
  EXPECT_FALSE(second_started_early.load());
  // Neither sent a request: each is said by its error alone, list by list.
  EXPECT_EQ(
      tableau_events(said),
      (Events{events::WriteFailed{.request_line = std::nullopt, .error = "group exists"},
              events::WriteFailed{.request_line = std::nullopt, .error = "second list failed"}}));
  EXPECT_EQ(run_future_batches({}).summary, "0 successful requests\n0 failed requests");
}

// The last list (group deletions) runs only when every write before it succeeded; otherwise each
// of its writes is withheld: shown as not sent, said and counted as failed.
TEST(RunFutureBatches, TheLastListRunsOnlyWhenEveryWriteBeforeItSucceeded) {
  using Ending = core::connectors::ApplyProgress::Ending;
  // The same batches run twice, and what differs is whether the write in the third list throws.
  // The second list stays empty in both runs.
  for (const bool earlier_fails : {false, true}) {
    std::atomic<int> deleted{0};
    FutureBatches batches;
    batches.first.push_back([] {});
    batches.third.push_back([earlier_fails] {
      if (earlier_fails) throw Error("permission refused");
    });
    for (const char* group : {"g1", "g2"}) {
      write::FutureRequest deletion([&] { ++deleted; });
      // This text identifies the write to the progress callback and in the WriteWithheld event, so
      // a deletion that was never sent can still be named.
      deletion.shown = std::string("DELETE groups/") + group;
      batches.last.push_back(std::move(deletion));
    }
    std::vector<std::pair<std::string, Ending>> told;
    // The empty first argument is a stop token that can never ask for a stop, so what is withheld
    // here is due to the failure alone.
    core::connectors::ApplyProgress progress(
        {}, [&](const std::string& text, Ending ending, const std::string&) {
          told.emplace_back(text, ending);
        });
    test::RecordingSink said;
    const auto outcome = run_future_batches(std::move(batches), progress, said);
    if (!earlier_fails) {
      EXPECT_EQ(deleted.load(), 2);
      // One write from the first list, one from the third and two deletions make four.
      EXPECT_EQ(outcome.summary, "4 successful requests\n0 failed requests");
      EXPECT_TRUE(said.events.empty());
      continue;
    }
    EXPECT_EQ(deleted.load(), 0);
    // The first list's write succeeded. The refused one and the two withheld deletions give 1 + 2
    // = 3 failures, although just one of them was tried.
    EXPECT_EQ(outcome.summary, "1 successful requests\n3 failed requests");
    EXPECT_EQ(outcome.failed, 3u);
    ASSERT_EQ(told.size(), 4u);
    // Entries 0 and 1 belong to the writes of the first and third lists, so the withheld deletions
    // come after them, in the order of their list.
    EXPECT_EQ(told[2], std::make_pair(std::string("DELETE groups/g1"), Ending::NotSent));
    EXPECT_EQ(told[3], std::make_pair(std::string("DELETE groups/g2"), Ending::NotSent));
    EXPECT_EQ(
        tableau_events(said),
        (Events{events::WriteFailed{.request_line = std::nullopt, .error = "permission refused"},
                events::WriteWithheld{.shown = "DELETE groups/g1"},
                events::WriteWithheld{.shown = "DELETE groups/g2"}}));
  }
}

TEST(RunFutureBatches, AStopStartsNoFurtherWriteAndNoFurtherList) {
  std::stop_source stop;
  // The run learns of the stop through the token held by progress, and the writes below watch the
  // same source.
  core::connectors::ApplyProgress progress(stop.get_token());
  std::atomic<int> running{0};
  std::atomic<bool> second_ran{false};
  FutureBatches batches;
  // Each write of the first list lasts until the stop.
  for (int i = 0; i < 60; ++i) {
    // With 60 writes and room for 50 at a time, ten are still waiting when the stop comes.
    batches.first.push_back([&] {
      ++running;
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  batches.second.push_back([&] { second_ran = true; });
  core::connectors::ApplyResult outcome;
  // The run blocks until its writes end, and they end on the stop, so it needs a thread of its own
  // for the test to be able to request that stop.
  std::jthread applying(
      [&] { outcome = run_future_batches(std::move(batches), progress, diagnostics::silent()); });
  // The stop must wait until all 50 places are taken, or fewer writes would have started and the
  // counts below would not hold. If the wait runs out, the test still goes on to the stop, so the
  // thread can finish.
  EXPECT_TRUE(test::eventually([&] { return running.load() == 50; }, std::chrono::seconds(30)));
  stop.request_stop();
  // outcome is written by the other thread, so it may be read only after this join.
  applying.join();
  // The 50 in flight ran to their end; the other ten and the second list were never started.
  EXPECT_EQ(running.load(), 50);
  EXPECT_FALSE(second_ran.load());
  // Writes that were never started count neither as successes nor as failures.
  EXPECT_EQ(outcome.summary, "50 successful requests\n0 failed requests");
  // planned covers both lists, 60 + 1 = 61, and the 11 that were not sent show as the difference
  // from sent.
  EXPECT_EQ(progress.counts(), (core::connectors::ApplyProgress::Counts{
                                   .planned = 61, .sent = 50, .succeeded = 50, .failed = 0}));
}

TEST(Capabilities, TableauReadsAndWritesGroupsFlatAndListsItsAssetCapabilities) {
  const auto capabilities = tableau_capabilities();
  using core::connectors::ReadCapability;
  using core::connectors::WriteCapability;
  EXPECT_EQ(capabilities.read, (std::unordered_set<ReadCapability>{
                                   ReadCapability::users(), ReadCapability::groups(),
                                   ReadCapability::assets(), ReadCapability::policies(true)}));
  // groups(false) goes with the refusal of nested groups tested above, and group_writing() turns
  // it into Flat.
  EXPECT_EQ(capabilities.write,
            (std::unordered_set<WriteCapability>{WriteCapability::groups(false),
                                                 WriteCapability::policies(true)}));
  EXPECT_EQ(capabilities.group_writing(), core::connectors::GroupWriting::Flat);
  // The privilege texts policies carry: "Allow" or "Deny" and a capability of the kind.
  const std::map<std::string, std::size_t> sizes = {
      {"workbook", 34}, {"lens", 10},   {"datasource", 22}, {"flow", 16},
      {"metric", 10},   {"project", 6}, {"view", 22}};
  // Comparing the number of types first catches a type that is missing from the table, which the
  // loop by itself would pass over.
  ASSERT_EQ(capabilities.asset_privileges.size(), sizes.size());
  for (const auto& [type, size] : sizes) {
    // Each capability gives two texts, one with Allow and one with Deny, so the sizes are even:
    // the project's 3 capabilities make 6. A capability added to a kind raises its number by two.
    EXPECT_EQ(capabilities.asset_privileges.at(type).size(), size) << type;
  }
  EXPECT_EQ(capabilities.asset_privileges.at("metric"), capabilities.asset_privileges.at("lens"));
  EXPECT_EQ(capabilities.asset_privileges.at("project"),
            (std::unordered_set<std::string>{"AllowRead", "DenyRead", "AllowWrite", "DenyWrite",
                                             "AllowProjectLeader", "DenyProjectLeader"}));
  // Tableau's own mark on nested projects is refused with what to grant instead.
  ASSERT_EQ(capabilities.refused_privileges.size(), 2u);
  // The mark is refused in both its Allow and its Deny form, and neither is in the project's list
  // of privileges above.
  for (const char* mark : {"AllowInheritedProjectLeader", "DenyInheritedProjectLeader"}) {
    ASSERT_TRUE(capabilities.refused_privileges.contains(mark)) << mark;
    EXPECT_THAT(capabilities.refused_privileges.at(mark),
                ::testing::HasSubstr("grant `AllowProjectLeader` on the parent project instead"));
  }
  // Sizes alone would not notice one name swapped for another, so these lines check single names,
  // including one that views must not have.
  EXPECT_EQ(capabilities.asset_privileges.at("view").count("AllowExportXml"), 0u);
  EXPECT_EQ(capabilities.asset_privileges.at("flow").count("DenyWebAuthoringForFlows"), 1u);
  EXPECT_EQ(capabilities.asset_privileges.at("workbook").count("AllowExtractRefresh"), 1u);
  EXPECT_EQ(capabilities.asset_privileges.at("datasource").count("DenyVizqlDataApiAccess"), 1u);
  EXPECT_EQ(capabilities.asset_privileges.at("datasource").count("AllowPulseMetricDefine"), 1u);
}

}  // namespace
}  // namespace corbel::tableau
