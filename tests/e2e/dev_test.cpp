// `corbel dev` as a running process: the schema follows the edits of the users and groups files,
// and the process ends cleanly when it is asked to.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/background_process.hpp"
#include "support/project_with_home.hpp"

namespace corbel::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace stdfs = std::filesystem;

constexpr const char* kTarget = "corbel_core::write::config::watcher: ";

class DevCommand : public ProjectWithHome {
 protected:
  void SetUp() override { write_empty_project(); }

  void start_dev() {
    RunOptions options;
    options.cwd = project_.path();
    options.env["HOME"] = home_.path().string();
    dev_ = std::make_unique<BackgroundProcess>(CORBEL_BINARY, std::vector<std::string>{"dev"},
                                               options);
  }

  static std::string user(const std::string& name) {
    return "name: " + name + "\nidentifiers: {}\n";
  }

  std::optional<std::vector<std::string>> listed(const char* which) const {
    const auto path = project_ / ".schema/config.json";
    if (!stdfs::exists(path)) return std::nullopt;
    try {
      return json::parse(read_text(path))["properties"][which]["enum"]
          .get<std::vector<std::string>>();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // Waits up to 10 s for the schema to list exactly `names`.
  bool lists(const char* which, const std::vector<std::string>& names) const {
    return eventually([&] { return listed(which) == names; }, 10s);
  }

  bool logged(const std::string& message) const {
    return eventually([&] { return dev_->err().find(kTarget + message) != std::string::npos; },
                      10s);
  }

  std::unique_ptr<BackgroundProcess> dev_;
};

TEST_F(DevCommand, TheSchemaFollowsEditsRenamesAndDeletionsUntilSigterm) {
  write_text(project_ / "users/alice.yaml", user("alice"));
  write_text(project_ / "groups/groups.yaml", "- name: readers\n");
  start_dev();
  ASSERT_TRUE(lists("users", {"alice"})) << dev_->out() << dev_->err();
  EXPECT_TRUE(lists("groups", {"readers"}));
  EXPECT_TRUE(logged("starting file watcher"));
  const std::string config = read_text(project_ / ".schema/config.json");
  EXPECT_EQ(config.substr(0, 3), "{\r\n");
  EXPECT_EQ(config.back(), '}') << "no final line break";

  write_text(project_ / "users/team/bob.yaml", user("bob"));
  EXPECT_TRUE(lists("users", {"alice", "bob"}));
  EXPECT_TRUE(logged("change detected in \"users/team/bob.yaml\""));
  EXPECT_TRUE(logged("updating schema"));

  // The groups file saved the way editors do: a new file renamed over it.
  write_text(project_ / "groups/groups.yaml.new", "- name: readers\n- name: writers\n");
  stdfs::rename(project_ / "groups/groups.yaml.new", project_ / "groups/groups.yaml");
  EXPECT_TRUE(lists("groups", {"readers", "writers"}));
  EXPECT_TRUE(logged("change detected in \"groups/groups.yaml\""));

  // A syntax error (an edit half typed) keeps the schema of the last groups file that read.
  write_text(project_ / "groups/groups.yaml", "- name: [\n");
  EXPECT_TRUE(logged("unable to parse group config file: "));
  EXPECT_TRUE(lists("groups", {"readers", "writers"}));

  stdfs::rename(project_ / "users/alice.yaml", project_ / "users/team/alicia.yml");
  stdfs::remove(project_ / "users/team/bob.yaml");
  EXPECT_TRUE(lists("users", {"alice"}));
  stdfs::remove(project_ / "users/team/alicia.yml");
  EXPECT_TRUE(lists("users", {}));

  dev_->send_signal(SIGTERM);
  EXPECT_EQ(dev_->wait(10s), 0) << dev_->err();
  EXPECT_EQ(dev_->out(), "") << "the log goes to standard error";
  EXPECT_EQ(dev_->err().find("Error: "), std::string::npos) << dev_->err();
}

TEST_F(DevCommand, SigintEndsItCleanly) {
  write_text(project_ / "users/u.yaml", user("u"));
  start_dev();
  ASSERT_TRUE(lists("users", {"u"})) << dev_->out() << dev_->err();
  dev_->send_signal(SIGINT);
  EXPECT_EQ(dev_->wait(10s), 0) << dev_->err();
}

TEST_F(DevCommand, ABrokenUserFileAtTheStartEndsItWithTheError) {
  write_text(project_ / "users/bad.yaml", "name: [\n");
  start_dev();
  EXPECT_EQ(dev_->wait(20s), 1);
  EXPECT_NE(dev_->err().find("\nError: "), std::string::npos) << dev_->err();
  EXPECT_FALSE(stdfs::exists(project_ / ".schema/config.json"));
}

TEST_F(DevCommand, WithNeitherUsersNorGroupsItWritesTheSchemaOnceAndEnds) {
  start_dev();
  EXPECT_EQ(dev_->wait(20s), 0) << dev_->err();
  EXPECT_EQ(listed("users"), std::vector<std::string>{});
  EXPECT_NE(dev_->err().find(std::string(kTarget) + "unable to parse group config file: "),
            std::string::npos)
      << dev_->err();
}

}  // namespace
}  // namespace corbel::test
