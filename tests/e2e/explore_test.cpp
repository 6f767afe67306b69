// `corbel explore` through the built binary: a project fetched from the loopback Snowflake fake,
// served on the first free port from 3000, asked over HTTP, then stopped.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <regex>

#include "explore_process.hpp"
#include "snowflake_project.hpp"
#include "support/background_process.hpp"

namespace corbel {
namespace {

using namespace std::chrono_literals;
using test::BackgroundProcess;

class ExploreCommand : public test::SnowflakeProject {
 protected:
  std::unique_ptr<BackgroundProcess> start(std::vector<std::string> args) {
    return test::start_explore(project_.path(), home_.path(), std::move(args));
  }
  static int serving_port(BackgroundProcess& process) {
    return test::explore_serving_port(process);
  }
};

TEST_F(ExploreCommand, ServesTheFetchedGraphOnTheFirstFreePorts) {
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  auto first = start({});
  const int port = serving_port(*first);
  ASSERT_GE(port, 3000) << first->out() << first->err();

  httplib::Client client("127.0.0.1", port);
  auto users = client.Get("/api/users");
  ASSERT_TRUE(users);
  EXPECT_EQ(users->status, 200);
  EXPECT_NE(users->body.find(R"({"User":{"name":{"User":"alice@example.com"})"), std::string::npos)
      << users->body;
  auto last = client.Get("/api/last_fetch");
  ASSERT_TRUE(last);
  EXPECT_NE(last->body.find(R"({"last_fetch_timestamp":)"), std::string::npos);
  EXPECT_EQ(last->body.find(R"(:0})"), std::string::npos) << last->body;

  // A second server does not share the port: it moves on to another one.
  auto second = start({});
  const int other = serving_port(*second);
  EXPECT_NE(other, port) << second->out() << second->err();
  httplib::Client other_client("127.0.0.1", other);
  auto groups = other_client.Get("/api/groups");
  ASSERT_TRUE(groups);
  EXPECT_NE(groups->body.find("ANALYST"), std::string::npos) << groups->body;
  EXPECT_EQ(client.Get("/api/groups")->body, groups->body);

  // The server runs until it is ended from outside.
  EXPECT_TRUE(first->running());
  first->send_signal(SIGTERM);
  EXPECT_EQ(first->wait(10s), 128 + SIGTERM);
}

TEST_F(ExploreCommand, FetchFirstThenServeAtTheBindAddress) {
  auto process = start({"--fetch", "-b", "127.0.0.1:0"});
  ASSERT_TRUE(test::eventually(
      [&] {
        return process->err().find("Binding to 127.0.0.1:0") != std::string::npos ||
               !process->running();
      },
      60s));
  // The port that port 0 was given is logged, and the API answers there.
  const int port = serving_port(*process);
  // The log goes to standard error.
  const std::string log = process->err();
  EXPECT_NE(log.find("corbel_lib: Fetching all data first."), std::string::npos) << log;
  EXPECT_NE(log.find("corbel_explore: Binding to 127.0.0.1:0"), std::string::npos) << log;
  ASSERT_NE(port, 0) << log;
  EXPECT_TRUE(process->running()) << process->err();
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(5);
  auto r = c.Get("/api/last_fetch");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(std::filesystem::exists(project_ / ".data/corbel_graph"));
}

TEST_F(ExploreCommand, ErrorsEndTheCommand) {
  auto no_graph = corbel({"explore"}, {{"BROWSER", "true"}});
  EXPECT_EQ(no_graph.exit_code, 1);
  EXPECT_EQ(test::without_log_lines(no_graph.err),
            "Error: unable to find an existing access graph; try running `corbel fetch`\n");

  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  auto bad = corbel({"explore", "-b", "not an address"}, {{"BROWSER", "true"}});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(
      test::without_log_lines(bad.err).rfind("Error: invalid bind address \"not an address\"", 0),
      0u)
      << bad.err;

  // An address that this machine does not have cannot be bound.
  auto unbindable = corbel({"explore", "-b", "192.0.2.1:8080"}, {{"BROWSER", "true"}});
  EXPECT_EQ(unbindable.exit_code, 1);
  EXPECT_EQ(
      test::without_log_lines(unbindable.err).rfind("Error: error binding to 192.0.2.1:8080: ", 0),
      0u)
      << unbindable.err;
}

}  // namespace
}  // namespace corbel
