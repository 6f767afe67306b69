#include "cli/render/project_text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace corbel::cli::render {
namespace {

// The `cd` line of the closing hint, without its tab and prompt.
std::string cd_command(const std::string& project_name) {
  const std::string text = project_created_text(project_name);
  const std::string prompt = "\t$ ";
  const auto start = text.find(prompt + "cd ");
  if (start == std::string::npos) return {};
  const auto end = text.find('\n', start);
  return text.substr(start + prompt.size(), end - start - prompt.size());
}

// The closing hint's `cd` line, pasted into a shell, enters the new project's directory whatever
// its name holds.
TEST(ProjectCreatedText, TheCdHintWorksInAShellForEveryName) {
  struct Case {
    std::string name;
    std::string command;
  };
  const std::vector<Case> cases = {
      {"demo", "cd demo"},
      {"my project", "cd 'my project'"},
      {"Bob's data", "cd 'Bob'\\''s data'"},
      {"a$HOME;b", "cd 'a$HOME;b'"},
      {"stars*and`ticks`", "cd 'stars*and`ticks`'"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cd_command(c.name), c.command);
    std::filesystem::create_directory(dir / c.name);
    test::RunOptions options;
    options.cwd = dir.path();
    options.env = {{"HOME", dir.path().string()}};
    const auto r = test::run_process("/bin/sh", {"-c", cd_command(c.name) + " && pwd"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, (dir / c.name).string() + "\n");
  }
}

}  // namespace
}  // namespace corbel::cli::render
