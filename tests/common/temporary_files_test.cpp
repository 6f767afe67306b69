// Temporary files of replaced files do not outlive the process: a signal that ends it while a
// file is being written (SIGINT, SIGTERM, SIGHUP, or SIGPIPE from a closed output) removes them,
// and the process still ends by that signal.

#include "common/temporary_files.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "support/test_support.hpp"

namespace corbel {
namespace {

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(TemporaryFiles, AFatalSignalWhileAFileIsWrittenRemovesItsTemporaryFile) {
  struct Case {
    const char* label;
    int signal;
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGPIPE", SIGPIPE}};
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::filesystem::path target = dir.path() / "corbel_graph";
    fs::write_file_atomic(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      temporary_files::remove_on_fatal_signals();
      fs::AtomicFileWriter writer(target);
      writer.write("half of the new");
      if (c.signal == SIGPIPE) {
        // What `corbel plan -f | head -1` meets: a write to a pipe whose reader is gone.
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(3);
        ::close(ends[0]);
        [[maybe_unused]] const auto written = ::write(ends[1], "x", 1);
      } else {
        ::raise(c.signal);
      }
      ::_exit(2);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.label << ": status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.label;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"corbel_graph"}) << c.label;
    EXPECT_EQ(test::read_text(target), "old") << c.label;
  }
}

// A file renamed into place or given up is no longer tracked: the handler never removes a name
// that another file may have taken since.
TEST(TemporaryFiles, FinishedWritesAreForgotten) {
  test::TempDir dir;
  const std::filesystem::path target = dir.path() / "file";
  {
    fs::AtomicFileWriter writer(target);
    writer.write("new");
    writer.commit();
  }
  { fs::AtomicFileWriter abandoned(target); }
  const std::filesystem::path stranger = dir.path() / ".file.tmp0";
  test::write_text(stranger, "not ours");
  const auto slot = temporary_files::track(dir.path() / "tracked");
  test::write_text(dir.path() / "tracked", "ours");
  temporary_files::remove_tracked();
  temporary_files::untrack(slot);
  EXPECT_TRUE(std::filesystem::exists(stranger));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "tracked"));
  EXPECT_EQ(test::read_text(target), "new");
}

}  // namespace
}  // namespace corbel
