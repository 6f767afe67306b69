// What the commands print, through the built binary against the loopback fakes: no raw platform
// answers and no debugging lines by default, progress lines that follow the log level and show
// outside a terminal, commands that work with the Tableau server out of reach, and platform
// failures that say which connector and which setting to check.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "core/model/node_name.hpp"
#include "e2e/three_connector_project.hpp"
#include "support/background_process.hpp"
#include "support/captured_output.hpp"
#include "support/test_support.hpp"

namespace corbel {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSecret = "output-secret";

// The Snowflake connector "sf" and the Tableau connector "tab", both on their fakes.
class OutputAndOffline : public test::ThreeConnectorProject {
 protected:
  void SetUp() override {
    ThreeConnectorProject::SetUp();
    tableau_.accept_token("ci", kSecret);
    {
      auto site = tableau_.site();
      site->projects = {test::tableau_project_item("p1", "Finance")};
    }
    write_snowflake_and_tableau(kSecret);
  }

  test::ProcessResult run(std::vector<std::string> args,
                          std::map<std::string, std::string> env = {}) {
    env.emplace("SSL_CERT_FILE", tableau_.ca_bundle_path().string());
    return corbel(std::move(args), std::move(env));
  }

  // Points "tab" at a port where nothing listens.
  void make_tableau_unreachable() {
    auto credentials = nlohmann::json::parse(test::read_text(credentials_path()));
    credentials["tab"]["server_name"] = "127.0.0.1:1";
    write_credentials(credentials.dump());
  }

  static std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }

  static std::string alice_id() {
    return boost::uuids::to_string(
        core::model::node_id_for(core::model::NodeName::user("alice@example.com")));
  }
};

// The raw privilege answer, the source-position lines and the timed steps are debug events:
// absent by default, shown on standard error with -l debug.
TEST_F(OutputAndOffline, FetchAndApplyShowNoRawAnswerAndNoSourcePathByDefault) {
  const auto fetch = run({"fetch"});
  ASSERT_EQ(fetch.exit_code, 0) << fetch.err;
  const auto apply_ready = run({"bootstrap", "-n"});
  ASSERT_EQ(apply_ready.exit_code, 0) << apply_ready.err;
  edit("users/alice@example.com.yaml", "  - sf::ANALYST\n", "  - sf::READER\n");
  const auto apply = run({"apply"});
  ASSERT_EQ(apply.exit_code, 0) << apply.out << apply.err;
  EXPECT_THAT(apply.out, HasSubstr("Fetching updated state\n"));
  for (const auto* result : {&fetch, &apply}) {
    for (const char* leftover : {"result (first 30,000 chars)", "[src/", "&data.groups.len()"}) {
      EXPECT_THAT(result->out, Not(HasSubstr(leftover))) << result->out;
      EXPECT_THAT(result->err, Not(HasSubstr(leftover))) << result->err;
    }
    // The timed steps are debug events: not shown by default.
    EXPECT_THAT(result->out + result->err, Not(HasSubstr("new graph: starting\n")));
  }

  // With -l debug they come on standard error with the log; standard output holds no answer.
  const auto debug = run({"-l", "debug", "fetch"});
  ASSERT_EQ(debug.exit_code, 0) << debug.err;
  EXPECT_EQ(debug.out, "");
  EXPECT_THAT(debug.err, HasSubstr(" debug corbel_snowflake: result (first 30,000 chars): {"));
  EXPECT_THAT(debug.err,
              HasSubstr(" debug corbel_core::progress: [src/core/graph/build/graph_build.cpp:"));
  EXPECT_THAT(debug.err, HasSubstr("] &data.groups.len() = "));
  EXPECT_THAT(debug.err, HasSubstr("new graph: starting\n"));
}

// Outside a terminal no spinner is drawn: its texts are plain lines on standard error, once each;
// below info level they are all that is printed.
TEST_F(OutputAndOffline, ProgressLinesOutsideATerminalAndQuietLevels) {
  const auto fetch = run({"fetch"});
  ASSERT_EQ(fetch.exit_code, 0) << fetch.err;
  for (const char* connector : {"sf", "tab"}) {
    const std::string start = std::string("Fetching ") + connector + " data\n";
    EXPECT_EQ(count_of(fetch.err, start), 1u) << fetch.err;
    EXPECT_TRUE(std::regex_search(fetch.err, std::regex(std::string("\nFetching ") + connector +
                                                        R"( data took \d+\.\d seconds\n)")))
        << fetch.err;
  }
  EXPECT_EQ(count_of(fetch.err, "Creating access graph\n"), 1u) << fetch.err;
  EXPECT_TRUE(
      std::regex_search(fetch.err, std::regex(R"(\nAccess graph created in \d+\.\d seconds\n$)")))
      << fetch.err;

  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"-l warn", {"-l", "warn", "fetch"}, {}},
      {"-l error", {"-l", "error", "fetch"}, {}},
      {"-l off", {"-l", "off", "fetch"}, {}},
      {"CORBEL_LOG=off", {"fetch"}, {{"CORBEL_LOG", "off"}}},
  };
  const std::regex result_line(
      R"((Fetching (sf|tab) data|Fetching (sf|tab) data took \d+\.\d seconds|Creating access graph|Access graph created in \d+\.\d seconds))");
  for (const auto& c : cases) {
    const auto quiet = run(c.args, c.env);
    ASSERT_EQ(quiet.exit_code, 0) << c.label << ": " << quiet.err;
    EXPECT_EQ(quiet.out, "") << c.label;
    const auto lines = test::lines_of(quiet.err);
    EXPECT_EQ(lines.size(), 6u) << c.label << ": " << quiet.err;
    for (const auto& line : lines) {
      EXPECT_TRUE(std::regex_match(line, result_line)) << c.label << ": " << line;
    }
  }
}

// Only the fetch needs the Tableau server: every command that sends it nothing works without it,
// and the fetch names the connector and the setting that points at the server.
TEST_F(OutputAndOffline, CommandsThatSendNothingWorkWithTheTableauServerOutOfReach) {
  ASSERT_EQ(run({"fetch"}).exit_code, 0);
  ASSERT_EQ(run({"bootstrap", "-n"}).exit_code, 0);
  edit("users/alice@example.com.yaml", "  - sf::ANALYST\n", "  - sf::READER\n");
  make_tableau_unreachable();

  const auto diff = run({"diff"});
  EXPECT_EQ(diff.exit_code, 0) << diff.err;
  EXPECT_THAT(diff.out, HasSubstr("- sf::ANALYST"));
  const auto plan = run({"plan"});
  EXPECT_EQ(plan.exit_code, 0) << plan.err;
  EXPECT_THAT(plan.out, HasSubstr("REVOKE ROLE \"ANALYST\" FROM USER \"ALICE\";"));
  const auto subgraph = run({"subgraph", "-i", alice_id(), "-d", "1"});
  EXPECT_EQ(subgraph.exit_code, 0) << subgraph.err;
  EXPECT_EQ(subgraph.out.rfind("digraph", 0), 0u) << subgraph.out;
  const auto rename = run({"rename", "group", "sf::READER", "sf::READERS"});
  EXPECT_EQ(rename.exit_code, 0) << rename.err;
  EXPECT_THAT(read("groups/groups.yaml"), HasSubstr("sf::READERS"));
  const auto remove = run({"remove", "group", "sf::READERS"});
  EXPECT_EQ(remove.exit_code, 0) << remove.err;
  EXPECT_THAT(read("groups/groups.yaml"), Not(HasSubstr("sf::READERS")));

  test::RunOptions options;
  options.cwd = project_.path();
  options.env = {{"HOME", home_.path().string()}, {"BROWSER", "true"}};
  test::BackgroundProcess explore(CORBEL_BINARY, {"explore"}, options);
  EXPECT_TRUE(test::eventually(
      [&] { return explore.err().find("Serving Corbel explore on") != std::string::npos; }, 60s))
      << explore.out() << explore.err();
  explore.send_signal(SIGTERM);
  explore.wait(20s);
  // The watcher writes the schema when it starts; a failed project load would end it at once.
  std::filesystem::remove(project_ / ".schema/config.json");
  test::BackgroundProcess dev(CORBEL_BINARY, {"dev"}, options);
  EXPECT_TRUE(test::eventually(
      [&] { return std::filesystem::exists(project_ / ".schema/config.json") || !dev.running(); },
      30s));
  EXPECT_TRUE(dev.running()) << dev.out() << dev.err();
  dev.send_signal(SIGTERM);
  dev.wait(20s);

  const auto fetch = run({"fetch"});
  EXPECT_EQ(fetch.exit_code, 1);
  EXPECT_THAT(fetch.err,
              HasSubstr("Error: could not read the connector tab; the last graph was kept\n"));
  EXPECT_THAT(fetch.err,
              HasSubstr("    0: could not reach the platform of connector tab: check `server_name` "
                        "of tab in " +
                        credentials_path().string() + "\n"));
  EXPECT_THAT(fetch.err, HasSubstr("https://127.0.0.1:1/api/3.16/auth/signin"));
  EXPECT_THAT(fetch.err, Not(HasSubstr("SSL_CERT_FILE")));
}

// A command whose answer could not be written has failed: to a full disk it exits 1 and says why
// on standard error. A reader that went away (`| head`) is no failure to report: the command
// ends quietly with the status of a process that SIGPIPE ended (141), also when the signal is
// blocked and the write answers EPIPE instead.
TEST_F(OutputAndOffline, AnAnswerThatCannotBeWrittenFailsTheCommand) {
  ASSERT_EQ(run({"fetch"}).exit_code, 0);
  ASSERT_EQ(run({"bootstrap", "-n"}).exit_code, 0);
  edit("users/alice@example.com.yaml", "  - sf::ANALYST\n", "  - sf::READER\n");
  ASSERT_THAT(run({"plan"}).out, HasSubstr("REVOKE ROLE \"ANALYST\" FROM USER \"ALICE\";"));

  const auto with_output = [&](const std::vector<std::string>& args, auto&& set_up) {
    test::RunOptions options;
    options.cwd = project_.path();
    options.env = {{"HOME", home_.path().string()},
                   {"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}};
    set_up(options);
    return test::run_corbel(args, options);
  };
  const std::vector<std::vector<std::string>> commands = {{"--help"}, {"help"}, {"diff"}, {"plan"}};
  for (const auto& args : commands) {
    const std::string label = args.front();
    const auto full = with_output(args, [](test::RunOptions& o) { o.stdout_path = "/dev/full"; });
    EXPECT_EQ(full.exit_code, 1) << label << ": " << full.err;
    EXPECT_THAT(full.err, HasSubstr("Error: Failed to write to standard output\n\nCaused by:\n"
                                    "    No space left on device (os error 28)\n"))
        << label;

    const auto gone = with_output(args, [](test::RunOptions& o) { o.stdout_reader_gone = true; });
    EXPECT_EQ(gone.exit_code, 128 + SIGPIPE) << label << ": " << gone.err;
    EXPECT_EQ(test::without_log_lines(gone.err), "") << label;

    const auto blocked = with_output(args, [](test::RunOptions& o) {
      o.stdout_reader_gone = true;
      o.blocked_signals = {SIGPIPE};
    });
    EXPECT_EQ(blocked.exit_code, 128 + SIGPIPE) << label << ": " << blocked.err;
    EXPECT_EQ(test::without_log_lines(blocked.err), "") << label;
  }
}

// diff, plan and subgraph work from the saved graph and the project files: without the credentials
// file, with one that does not read, or with no entry for a connector, they answer exactly as with
// the credentials. Only a plan whose changes need a connector's platform (a Tableau site's id comes
// from its sign-in) or one of its credentials (a dropped Snowflake role is first given to the
// connector's role) reads them, and without them fails naming that connector and the file.
TEST_F(OutputAndOffline, CommandsOfTheSavedGraphReadCredentialsOnlyWhereAConnectorNeedsThem) {
  ASSERT_EQ(run({"fetch"}).exit_code, 0);
  ASSERT_EQ(run({"bootstrap", "-n"}).exit_code, 0);
  edit("users/alice@example.com.yaml", "  - sf::ANALYST\n", "  - sf::READER\n");
  const std::string credentials = test::read_text(credentials_path());
  const auto credentials_without = [&](const char* connector) {
    auto parsed = nlohmann::json::parse(credentials);
    parsed.erase(connector);
    return parsed.dump();
  };
  const std::string missing_file = "unable to find " + credentials_path().string() +
                                   " - you can set this up by running "
                                   "`corbel new`\n";
  const auto missing_entry = [&](const std::string& connector) {
    return "unable to find a connector called " + connector + " in " + credentials_path().string() +
           "\n";
  };
  struct State {
    const char* label;
    std::function<void()> set_up;
    // What a connector whose plan needs its credentials is told, by connector.
    std::function<std::string(const std::string&)> refusal;
  };
  const std::vector<State> without = {
      {"no credentials file", [&] { std::filesystem::remove(credentials_path()); },
       [&](const std::string&) { return missing_file; }},
      {"a credentials file that does not read", [&] { write_credentials("sf: [\n"); },
       [&](const std::string&) { return missing_file; }},
      {"no entry for either connector", [&] { write_credentials("{}\n"); }, missing_entry},
      {"an entry for sf only", [&] { write_credentials(credentials_without("tab")); },
       [&](const std::string& connector) {
         return connector == "tab" ? missing_entry(connector) : std::string();
       }},
      {"an entry for tab only", [&] { write_credentials(credentials_without("sf")); },
       [&](const std::string& connector) {
         return connector == "sf" ? missing_entry(connector) : std::string();
       }},
  };
  const auto restore = [&] { write_credentials(credentials); };

  // Changes that need no credential: every command answers as with the credentials file.
  const std::vector<std::vector<std::string>> commands = {
      {"diff"}, {"plan"}, {"subgraph", "-i", alice_id(), "-d", "1"}};
  std::vector<test::ProcessResult> with;
  for (const auto& command : commands) {
    with.push_back(run(command));
    ASSERT_EQ(with.back().exit_code, 0) << command[0] << ": " << with.back().err;
  }
  EXPECT_THAT(with[1].out, HasSubstr("REVOKE ROLE \"ANALYST\" FROM USER \"ALICE\";"));
  for (const auto& state : without) {
    state.set_up();
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const auto result = run(commands[i]);
      EXPECT_EQ(result.exit_code, 0) << state.label << ", " << commands[i][0] << ": " << result.err;
      EXPECT_EQ(result.out, with[i].out) << state.label << ", " << commands[i][0];
    }
    restore();
  }
  edit("users/alice@example.com.yaml", "  - sf::READER\n", "  - sf::ANALYST\n");

  // Changes that need a connector's credentials: only that connector's plan reads them.
  const std::string groups = read("groups/groups.yaml");
  struct Change {
    const char* label;
    std::string connector;
    std::function<void()> make;
    // In the plan made with the credentials.
    std::string planned;
  };
  const std::vector<Change> changes = {
      {"a Tableau group to create", "tab",
       [&] { write("groups/groups.yaml", groups + "- name: tab::Audit\n"); },
       "POST " + std::string("https://") + tableau_.server_name() + "/api/3.16/sites/"},
      {"a Snowflake role to drop", "sf",
       [&] {
         ASSERT_EQ(run({"remove", "group", "sf::READER"}).exit_code, 0);
       },
       "GRANT OWNERSHIP ON ROLE \"READER\" TO \"CORBEL_ADMIN\";"},
  };
  for (const auto& change : changes) {
    restore();
    write("groups/groups.yaml", groups);
    change.make();
    const auto planned = run({"plan"});
    ASSERT_EQ(planned.exit_code, 0) << change.label << ": " << planned.err;
    EXPECT_THAT(planned.out, HasSubstr(change.planned)) << change.label << ": " << planned.out;
    const auto diff = run({"diff"});
    for (const auto& state : without) {
      state.set_up();
      const std::string refusal = state.refusal(change.connector);
      const auto plan = run({"plan"});
      if (refusal.empty()) {
        EXPECT_EQ(plan.exit_code, 0) << change.label << ", " << state.label << ": " << plan.err;
        EXPECT_EQ(plan.out, planned.out) << change.label << ", " << state.label;
      } else {
        EXPECT_EQ(plan.exit_code, 1) << change.label << ", " << state.label;
        EXPECT_THAT(plan.err, HasSubstr("Error: could not plan the changes of the connector " +
                                        change.connector + "\n"))
            << change.label << ", " << state.label << ": " << plan.err;
        EXPECT_THAT(plan.err, HasSubstr("    0: the connector " + change.connector +
                                        " needs its credentials\n    1: " + refusal))
            << change.label << ", " << state.label << ": " << plan.err;
      }
      EXPECT_EQ(plan.err.find(kSecret), std::string::npos) << change.label << ", " << state.label;
      const auto offline_diff = run({"diff"});
      EXPECT_EQ(offline_diff.exit_code, 0) << change.label << ", " << state.label;
      EXPECT_EQ(offline_diff.out, diff.out) << change.label << ", " << state.label;
      restore();
    }
  }
}

// A certificate the machine does not trust: the error names the CA-bundle setting.
TEST_F(OutputAndOffline, AnUntrustedCertificateNamesTheCaBundleSetting) {
  const auto fetch = corbel({"fetch"});
  EXPECT_EQ(fetch.exit_code, 1);
  EXPECT_THAT(fetch.err,
              HasSubstr("Error: could not read the connector tab; the last graph was kept\n"));
  EXPECT_THAT(fetch.err,
              HasSubstr("    0: could not reach the platform of connector tab: check `server_name` "
                        "of tab in " +
                        credentials_path().string() +
                        "; the server's certificate must be trusted by the system's CA store or "
                        "by the CA bundle file that SSL_CERT_FILE names\n"));
}

// A Snowflake account whose certificate the machine does not trust (an HTTPS server of the test
// CA, reached without SSL_CERT_FILE): the fetch ends naming the connector, its `url` setting and
// the CA-bundle setting, and the last graph stays.
TEST_F(OutputAndOffline, AnUntrustedSnowflakeAccountNamesItsUrlSetting) {
  ASSERT_EQ(run({"fetch"}).exit_code, 0);
  const auto graph_path = project_ / ".data/corbel_graph";
  const std::string before = test::read_text(graph_path);
  auto credentials = nlohmann::json::parse(test::read_text(credentials_path()));
  credentials["sf"]["url"] = "https://" + tableau_.server_name() + "/api/v2/statements";
  write_credentials(credentials.dump());

  const auto fetch = corbel({"fetch"});
  EXPECT_EQ(fetch.exit_code, 1);
  EXPECT_THAT(fetch.err,
              HasSubstr("Error: could not read the connector sf; the last graph was kept\n"));
  EXPECT_THAT(fetch.err, HasSubstr("    0: could not reach the platform of connector sf: check "
                                   "`url` of sf in " +
                                   credentials_path().string() +
                                   "; the server's certificate must be trusted by the system's CA "
                                   "store or by the CA bundle file that SSL_CERT_FILE names\n"));
  EXPECT_EQ(test::read_text(graph_path), before);
}

// Each command opens the project once: a command that reads the platforms or sends them changes
// builds every connector once, however many fetches it runs (apply fetches before and after its
// changes); a command that works from the saved graph builds a connector only when an operation
// needs the platform or a credential, which a project without drift never does.
TEST_F(OutputAndOffline, EachCommandBuildsEachConnectorOnce) {
  ASSERT_EQ(run({"fetch"}).exit_code, 0);
  ASSERT_EQ(run({"bootstrap", "-n"}).exit_code, 0);
  const struct {
    std::vector<std::string> args;
    std::size_t builds;
  } cases[] = {
      {{"fetch"}, 1},
      {{"diff", "-f"}, 1},
      {{"plan", "-f"}, 1},
      {{"apply"}, 1},
      {{"apply", "-n"}, 1},
      {{"bootstrap", "--overwrite"}, 1},
      {{"diff"}, 0},
      {{"plan"}, 0},
      {{"subgraph", "-i", alice_id(), "-d", "1"}, 0},
      {{"rename", "group", "sf::READER", "sf::READERS"}, 1},
      {{"rename", "group", "sf::READERS", "sf::READER"}, 1},
  };
  for (const auto& c : cases) {
    const std::string command = ::testing::PrintToString(c.args);
    const auto r = run(c.args, {{"CORBEL_LOG", "debug"}});
    ASSERT_EQ(r.exit_code, 0) << command << "\n" << r.err;
    for (const auto& [name, type] :
         std::map<std::string, std::string>{{"sf", "snowflake"}, {"tab", "tableau"}}) {
      EXPECT_EQ(count_of(r.out + r.err, "building the connector " + name + " of type " + type),
                c.builds)
          << command << ", " << name;
    }
  }
}

}  // namespace
}  // namespace corbel
