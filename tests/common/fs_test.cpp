#include "common/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "common/error.hpp"
#include "support/test_support.hpp"

namespace corbel::fs {
namespace {

using test::TempDir;

// While alive, keeps opening `fifo` for writing and closing it again, so that a reader that
// blocked on it is let go (and sees an empty file) instead of hanging the test.
class FifoRescue {
 public:
  explicit FifoRescue(std::filesystem::path fifo)
      : thread_([this, fifo = std::move(fifo)] {
          std::this_thread::sleep_for(std::chrono::seconds(2));
          while (!stop_) {
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~FifoRescue() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

std::string error_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const corbel::Error& e) {
    return e.what();
  }
  return "no error";
}

TEST(ReadFile, OnlyRegularFilesAreRead) {
  TempDir dir;
  auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("fifo", dir / "link-to-fifo");
  std::filesystem::create_directories(dir / "dir");
  FifoRescue rescue(fifo);
  struct Case {
    std::filesystem::path path;
    std::string error;
  } cases[] = {
      {fifo, "not a regular file (a FIFO)"},
      {dir / "link-to-fifo", "not a regular file (a FIFO)"},
      {dir / "dir", "Is a directory (os error 21)"},
      {"/dev/null", "not a regular file (a character device)"},
      {dir / "missing", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of([&] { read_file(c.path); }), c.error) << c.path;
    EXPECT_EQ(error_of([&] { ::close(open_regular_file(c.path)); }), c.error) << c.path;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << c.path;
  }
}

TEST(ReadFile, RegularFilesAndLinksToThemAreReadWhole) {
  TempDir dir;
  std::string big(200000, 'x');
  big[123456] = '\0';
  test::write_text(dir / "file", big);
  std::filesystem::create_symlink("file", dir / "link");
  EXPECT_EQ(read_file(dir / "file"), big);
  EXPECT_EQ(read_file(dir / "link"), big);
  // The descriptor handed out reads in blocking mode.
  int fd = open_regular_file(dir / "file");
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
}

TEST(WriteFileAtomic, ReplacesWholeWithEitherDurabilityAndLeavesNoTemporaryFile) {
  for (const Durability durability : {Durability::Synced, Durability::Deferred}) {
    TempDir dir;
    const auto path = dir / "sub/file.yaml";
    write_file_atomic(path, "old\n", std::nullopt, durability);
    write_file_atomic(path, "new\n", std::nullopt, durability);
    EXPECT_EQ(read_file(path), "new\n");
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "sub")) {
      EXPECT_EQ(entry.path().filename(), "file.yaml");
      ++entries;
    }
    EXPECT_EQ(entries, 1u);
    // A directory in the way is refused and stays as it was.
    std::filesystem::create_directories(dir / "taken");
    EXPECT_EQ(error_of([&] { write_file_atomic(dir / "taken", "x", std::nullopt, durability); }),
              "Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
    EXPECT_NO_THROW(sync_file_system(dir.path()));
  }
}

TEST(SyncFileSystem, AMissingDirectoryIsTheSystemsError) {
  TempDir dir;
  EXPECT_EQ(error_of([&] { sync_file_system(dir / "missing"); }),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corbel::fs
