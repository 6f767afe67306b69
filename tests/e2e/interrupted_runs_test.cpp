// Runs ended at different moments, by Ctrl-C in a terminal or by a killed process, leave every
// project file as it was or as the run meant it, never a half, and no temporary file behind;
// an interrupted fetch says what it kept.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/snowflake_project.hpp"
#include "support/pty_session.hpp"

namespace corbel {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Every regular file of the project (the lock file aside, which each run rewrites), by its path
// relative to the project, with its content.
using Files = std::map<std::string, std::string>;

class InterruptedRuns : public test::SnowflakeProject {
 protected:
  // An account of `users` users, each a member of one of 20 roles, and `tables` tables spread
  // over 3 databases of 5 schemas, each readable by one role.
  static test::FakeAccount large_account(int users, int tables) {
    test::FakeAccount account;
    for (int r = 0; r < 20; ++r) account.roles.push_back("ROLE_" + std::to_string(r));
    for (int u = 0; u < users; ++u) {
      const std::string name = "USER_" + std::to_string(u);
      const std::string email = "user" + std::to_string(u) + "@example.com";
      account.users.push_back({name, "First", "Last", email, name, name, false});
      account.role_grants.push_back({"ROLE_" + std::to_string(u % 20), "USER", name});
    }
    for (int d = 0; d < 3; ++d) {
      const std::string db = "DB_" + std::to_string(d);
      account.databases.push_back(db);
      for (int s = 0; s < 5; ++s) account.schemas.push_back({db, "S_" + std::to_string(s)});
    }
    for (int t = 0; t < tables; ++t) {
      const std::string db = "DB_" + std::to_string(t % 3);
      const std::string schema = "S_" + std::to_string((t / 3) % 5);
      const std::string name = "T_" + std::to_string(t);
      account.objects.push_back({db, schema, name, "TABLE"});
      account.grants.push_back(
          {"SELECT", "TABLE", db, schema, name, "ROLE_" + std::to_string(t % 20)});
    }
    return account;
  }

  std::unique_ptr<test::PtySession> in_terminal(const std::vector<std::string>& args) const {
    test::RunOptions options;
    options.cwd = project_.path();
    options.env["HOME"] = home_.path().string();
    return std::make_unique<test::PtySession>(args, options);
  }

  Files files() const {
    Files found;
    for (auto it = stdfs::recursive_directory_iterator(project_.path());
         it != stdfs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file() || it->path().filename() == "corbel.lock") continue;
      found.emplace(it->path().lexically_relative(project_.path()).string(),
                    test::read_text(it->path()));
    }
    return found;
  }

  // The files of `all` under users/, assets/ and groups/.
  static Files tree_of(const Files& all) {
    Files tree;
    for (const auto& [path, text] : all) {
      if (path.starts_with("users/") || path.starts_with("assets/") ||
          path.starts_with("groups/")) {
        tree.emplace(path, text);
      }
    }
    return tree;
  }

  // Puts users/, assets/ and groups/ back to `tree`.
  void restore_tree(const Files& tree) const {
    for (const char* dir : {"users", "assets", "groups"}) stdfs::remove_all(project_ / dir);
    for (const auto& [path, text] : tree) write(path, text);
  }

  // Entries anywhere in the project of a temporary name: ".<name>.tmp<pid>-<n>".
  std::vector<std::string> temporary_entries() const {
    std::vector<std::string> found;
    for (auto it = stdfs::recursive_directory_iterator(project_.path());
         it != stdfs::recursive_directory_iterator(); ++it) {
      if (it->path().filename().string().find(".tmp") != std::string::npos) {
        found.push_back(it->path().lexically_relative(project_.path()).string());
      }
    }
    return found;
  }

  // Waits (polling every millisecond, at most a minute) until `condition` holds.
  static bool soon(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // The directory bootstrap (or, with "refresh", a fetch's refresh) writes its new files in, when
  // there is one.
  std::optional<stdfs::path> staging_dir(const std::string& run = "bootstrap") const {
    std::error_code ec;
    for (stdfs::directory_iterator it(project_ / ".data", ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->path().filename().string().starts_with("." + run + ".tmp")) return it->path();
    }
    return std::nullopt;
  }

  // The first few paths where `tree` differs from `want`, for a failure's message.
  static std::string difference(const Files& tree, const Files& want) {
    std::string out;
    int shown = 0;
    for (const auto& [path, text] : want) {
      auto it = tree.find(path);
      if (it == tree.end() || it->second != text) {
        out += (it == tree.end() ? " missing " : " changed ") + path + ";";
        if (++shown == 5) return out;
      }
    }
    for (const auto& [path, text] : tree) {
      if (!want.contains(path)) {
        out += " extra " + path + ";";
        if (++shown == 5) return out;
      }
    }
    return out;
  }

  static std::size_t files_below(const stdfs::path& dir) {
    std::size_t count = 0;
    std::error_code ec;
    for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec)) ++count;
    }
    return count;
  }

  static constexpr const char* kFetchKept =
      "The fetch was interrupted; the last good graph is kept.";
  static constexpr const char* kAfterApply =
      "The fetch was interrupted; the last good graph is kept. The platforms have changed with "
      "the apply since it was saved: run `corbel fetch` to bring the graph up to date.";
};

// Ctrl-C during `bootstrap -n -o` of a large project, before the new files are written, while they
// are, and once half are: the project holds all its old files or all the new ones, and nothing
// of the run is left behind.
TEST_F(InterruptedRuns, AnInterruptedBootstrapLeavesTheOldFilesOrTheNewOnes) {
  constexpr int kUsers = 150;
  constexpr int kTables = 450;
  fake_.set_account(large_account(kUsers, kTables));
  fake_.set_show_row_cap(0);
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  auto r = corbel({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Files made = tree_of(files());
  ASSERT_GT(made.size(), static_cast<std::size_t>(kUsers + kTables));
  // The old files: the bootstrapped ones edited by hand, and one more of a person's own.
  Files old_tree;
  for (const auto& [path, text] : made) old_tree.emplace(path, text + "# edited\n");
  old_tree.emplace("users/someone.yaml", "name: someone@example.com\n");
  restore_tree(old_tree);
  r = corbel({"bootstrap", "-n", "-o"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Files new_tree = tree_of(files());
  ASSERT_EQ(new_tree, made);
  restore_tree(old_tree);

  // How far the run has got: the new files written beside the old ones, or (where the old ones
  // are taken away first) the files in place no longer the old ones.
  const auto in_place = [&] {
    return files_below(project_ / "users") + files_below(project_ / "assets") +
           files_below(project_ / "groups");
  };
  const struct {
    const char* label;
    bool while_written;
    std::function<bool()> moment;
  } moments[] = {
      {"at the start", false, [] { return true; }},
      {"once the new files are begun", true,
       [&] { return staging_dir().has_value() || in_place() != old_tree.size(); }},
      {"once half the new files are written", true,
       [&] {
         const auto dir = staging_dir();
         if (dir) return files_below(*dir) > made.size() / 2;
         const std::size_t count = in_place();
         return count != old_tree.size() && count > made.size() / 2;
       }},
  };
  for (const auto& m : moments) {
    auto session = in_terminal({"bootstrap", "-n", "-o"});
    ASSERT_TRUE(soon(m.moment)) << m.label << session->output();
    session->send("\x03");
    const int status = session->wait_exit();
    const Files tree = tree_of(files());
    EXPECT_TRUE(tree == old_tree || tree == new_tree)
        << m.label << ": " << tree.size() << " files, of " << old_tree.size() << " old and "
        << new_tree.size() << " new; from the old:" << difference(tree, old_tree)
        << " from the new:" << difference(tree, new_tree);
    if (m.while_written) {
      // Interrupted while the new files were written: none of them is in place yet.
      EXPECT_EQ(status, 128 + SIGINT) << m.label << session->output();
      EXPECT_TRUE(tree == old_tree) << m.label;
    }
    EXPECT_EQ(temporary_entries(), std::vector<std::string>{}) << m.label;
    restore_tree(old_tree);
  }
}

// Ctrl-C during a fetch whose refresh adds many user and asset files to a bootstrapped project,
// before the refresh begins, once it has, and once half its new files are written: the project
// holds all its old files or all the new ones, and nothing of the run is left behind.
TEST_F(InterruptedRuns, AnInterruptedRefreshLeavesTheOldFilesOrTheNewOnes) {
  fake_.set_account(large_account(150, 450));
  fake_.set_show_row_cap(0);
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  auto r = corbel({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Files old_tree = tree_of(files());
  const std::string old_graph = read(".data/corbel_graph");
  const auto restore = [&] {
    restore_tree(old_tree);
    write(".data/corbel_graph", old_graph);
  };
  // The platform doubles: the next fetch's refresh writes a file for each new user and table.
  fake_.set_account(large_account(300, 900));
  r = corbel({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Files new_tree = tree_of(files());
  ASSERT_GE(new_tree.size(), old_tree.size() + 150 + 450);
  restore();

  const std::size_t halfway = old_tree.size() + (new_tree.size() - old_tree.size()) / 2;
  const auto in_place = [&] {
    return files_below(project_ / "users") + files_below(project_ / "assets") +
           files_below(project_ / "groups");
  };
  const struct {
    const char* label;
    std::function<bool()> moment;
  } moments[] = {
      {"at the start", [] { return true; }},
      {"once the refresh is begun",
       [&] { return staging_dir("refresh").has_value() || in_place() != old_tree.size(); }},
      {"once half the new files are written",
       [&] {
         const auto dir = staging_dir("refresh");
         if (dir) return files_below(*dir) > halfway;
         const std::size_t count = in_place();
         return count != old_tree.size() && count > halfway;
       }},
  };
  for (const auto& m : moments) {
    auto session = in_terminal({"fetch"});
    ASSERT_TRUE(soon(m.moment)) << m.label << session->output();
    session->send("\x03");
    session->wait_exit();
    const Files tree = tree_of(files());
    EXPECT_TRUE(tree == old_tree || tree == new_tree)
        << m.label << ": " << tree.size() << " files, of " << old_tree.size() << " old and "
        << new_tree.size() << " new; from the old:" << difference(tree, old_tree)
        << " from the new:" << difference(tree, new_tree);
    EXPECT_EQ(temporary_entries(), std::vector<std::string>{}) << m.label;
    restore();
  }
}

// Ctrl-C while the fetch reads the platform, at three of its reads: the run says that the last
// good graph is kept, ends with 130, and every file is as it was.
TEST_F(InterruptedRuns, AnInterruptedFetchSaysSoAndKeepsTheLastGraph) {
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  auto r = corbel({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Files before = files();
  ASSERT_TRUE(before.contains(".data/corbel_graph"));
  // What the next fetch would find: a new user and role.
  auto account = small_account();
  account.users.push_back({"BOB", "Bob", "Roe", "bob@example.com", "BOB", "Bob", false});
  account.roles.push_back("AUDITOR");
  account.role_grants.push_back({"AUDITOR", "USER", "BOB"});
  fake_.set_account(account);

  for (const char* read : {"SHOW USERS", "SHOW GRANTS OF ROLE", "SHOW OBJECTS IN SCHEMA"}) {
    fake_.hold_statements(read);
    auto session = in_terminal({"fetch"});
    ASSERT_TRUE(soon([&] { return fake_.held() > 0; })) << read << session->output();
    session->send("\x03");
    EXPECT_TRUE(session->expect(kFetchKept)) << read;
    EXPECT_EQ(session->wait_exit(), 130) << read << session->output();
    fake_.release_held();
    EXPECT_TRUE(files() == before) << read;
    EXPECT_EQ(temporary_entries(), std::vector<std::string>{}) << read;
  }
}

// Ctrl-C during the fetch that follows an apply: the changes were made, so the run says that the
// graph no longer shows the platforms and how to bring it up to date.
TEST_F(InterruptedRuns, AnInterruptedFetchAfterAnApplySaysThePlatformsChanged) {
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  auto r = corbel({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  write("groups/groups.yaml", read("groups/groups.yaml") + "- name: sf::AUDITOR\n");
  const std::string graph = read(".data/corbel_graph");
  fake_.reset_records();
  fake_.hold_statements("SHOW USERS");
  auto session = in_terminal({"apply", "-n"});
  ASSERT_TRUE(soon([&] { return fake_.held() > 0; })) << session->output();
  session->send("\x03");
  EXPECT_TRUE(session->expect(kAfterApply));
  EXPECT_EQ(session->wait_exit(), 130) << session->output();
  fake_.release_held();
  EXPECT_THAT(session->output(), HasSubstr("=> succeeded"));
  EXPECT_THAT(fake_.statements(), ::testing::Contains(HasSubstr("CREATE ROLE \"AUDITOR\"")));
  EXPECT_EQ(read(".data/corbel_graph"), graph);
  EXPECT_EQ(temporary_entries(), std::vector<std::string>{});
}

// A run killed outright (SIGKILL) removes nothing; the next run that holds the project lock
// removes what it left, and says so, while a file of a writer still running stays.
TEST_F(InterruptedRuns, TheNextLockedRunRemovesWhatAKilledRunLeft) {
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  // What a killed run leaves: temporary files whose writer's pid no longer runs.
  const pid_t killed = ::fork();
  if (killed == 0) ::_exit(0);
  ::waitpid(killed, nullptr, 0);
  const std::string dead = std::to_string(killed);
  const std::string live = std::to_string(::getpid());
  write(".data/.corbel_graph.tmp" + dead + "-1", std::string(1 << 16, 'g'));
  write("users/.alice.yaml.tmp" + dead + "-2", "name: half");
  write(".data/.corbel_graph.tmp" + live + "-3", "still written");

  const auto r = corbel({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(temporary_entries(), std::vector<std::string>{".data/.corbel_graph.tmp" + live + "-3"});
  EXPECT_THAT(r.err, HasSubstr(".data/.corbel_graph.tmp" + dead +
                               "-1, left behind by an earlier run that was ended"));
}

}  // namespace
}  // namespace corbel
