/*
 * Exercises reading, replacing and swapping of files on real temporary directories, and compares
 * contents, modes and exact error texts. Expected failures go through error_of, which turns a
 * thrown corbel::Error into its message so that a table of cases can hold it. The swap_in tests
 * hand a fake rename to RenameCallForTests; it keeps its script and its call counter in static
 * fields, which have to be set before each swap.
 */
#include "common/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/error.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::fs {
namespace {

using test::TempDir;

// While alive, keeps opening `fifo` for writing and closing it again, so that a reader that
// blocked on it is let go (and sees an empty file) instead of hanging the test.
class FifoRescue {
 public:
  // The first open comes after two seconds, later than the one-second limit of the test using this
  // class. A read that blocks is therefore let go and still fails for being slow.
  explicit FifoRescue(std::filesystem::path fifo)
      : thread_([this, fifo = std::move(fifo)] {
          std::this_thread::sleep_for(std::chrono::seconds(2));
          while (!stop_) {
            // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody has it open
            // for reading, so this thread cannot hang itself. When the open succeeds, the close
            // gives the reader its end of file.
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~FifoRescue() {
    // The flag must be set before the join, or the loop would not end. A sleep is not cut short,
    // so destruction can take up to the two seconds of the first one.
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_ so that it is initialised before the thread that reads it starts.
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// Catches only corbel::Error; another exception type escapes and fails the test. A body that
// returns normally gives "no error", which cannot be mistaken for the system messages expected
// here.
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
  // A relative link target is resolved from the directory of the link, so "fifo" names the FIFO
  // beside it.
  std::filesystem::create_symlink("fifo", dir / "link-to-fifo");
  std::filesystem::create_directories(dir / "dir");
  // Created after `dir` and therefore destroyed first, so the thread has ended before the
  // directory object goes away.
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
    // open_regular_file hands the descriptor to its caller, who must close it. In these cases it
    // throws first, and close is not reached.
    EXPECT_EQ(error_of([&] { ::close(open_regular_file(c.path)); }), c.error) << c.path;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << c.path;
  }
}

TEST(ReadFile, RegularFilesAndLinksToThemAreReadWhole) {
  TempDir dir;
  std::string big(200000, 'x');
  // A zero byte in the middle shows that the content is handled by length and not as a C string.
  big[123456] = '\0';
  test::write_text(dir / "file", big);
  std::filesystem::create_symlink("file", dir / "link");
  EXPECT_EQ(read_file(dir / "file"), big);
  EXPECT_EQ(read_file(dir / "link"), big);
  // The descriptor handed out reads in blocking mode.
  int fd = open_regular_file(dir / "file");
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  // Close-on-exec keeps the descriptor from being inherited by a program the process starts.
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
}

TEST(ReadFileBelow, LinksOutOfTheRootAreRefusedNeverFollowed) {
  TempDir dir;
  const auto root = dir / "project";
  const auto outside = dir / "outside";
  std::filesystem::create_directories(root / "groups");
  std::filesystem::create_directories(root / "shared");
  std::filesystem::create_directories(outside / "groups");
  test::write_text(outside / "secret", "SECRET");
  test::write_text(outside / "groups/groups.yaml", "SECRET");
  test::write_text(root / "shared/groups.yaml", "inside");
  test::write_text(root / "plain.yaml", "plain");
  // The links differ in how they leave the root: by an absolute target, by a relative one that
  // climbs two levels, and by a linked directory in the middle of the path. Two others stay
  // inside, one of them absolute, so the form of the target does not decide; where it ends does.
  std::filesystem::create_symlink(outside / "secret", root / "groups/direct.yaml");
  std::filesystem::create_symlink("../shared/groups.yaml", root / "groups/inside.yaml");
  std::filesystem::create_symlink("../../outside/secret", root / "groups/relative.yaml");
  std::filesystem::create_symlink(outside / "groups", root / "linked");
  std::filesystem::create_symlink(root / "shared", root / "also-shared");
  std::filesystem::create_symlink("missing", root / "dangling.yaml");
  std::filesystem::create_symlink("/dev/null", root / "device.yaml");
  // The error names the root with its links resolved, but the file as the caller spelled it.
  const std::string real_root = std::filesystem::canonical(root).string();
  // `read_or_error` is either the content or the message, so one comparison covers both outcomes.
  // The dangling link gives the plain system error. The device is refused for lying outside the
  // root, not for its type. The last two paths are not below the root even as written, and get a
  // message of their own that names the root as given.
  struct Case {
    std::filesystem::path path;
    std::string read_or_error;
  } cases[] = {
      {root / "plain.yaml", "plain"},
      {root / "groups/inside.yaml", "inside"},
      {root / "also-shared/groups.yaml", "inside"},
      {root / "groups/direct.yaml", "refusing to read " + (root / "groups/direct.yaml").string() +
                                        ": a symbolic link leads out of " + real_root},
      {root / "groups/relative.yaml", "refusing to read " +
                                          (root / "groups/relative.yaml").string() +
                                          ": a symbolic link leads out of " + real_root},
      {root / "linked/groups.yaml", "refusing to read " + (root / "linked/groups.yaml").string() +
                                        ": a symbolic link leads out of " + real_root},
      {root / "dangling.yaml", "No such file or directory (os error 2)"},
      {root / "device.yaml", "refusing to read " + (root / "device.yaml").string() +
                                 ": a symbolic link leads out of " + real_root},
      {root / "groups", "Is a directory (os error 21)"},
      {root / "missing.yaml", "No such file or directory (os error 2)"},
      {dir / "outside/secret",
       (dir / "outside/secret").string() + " is not a path below " + root.string()},
      {root / "../outside/secret",
       (root / "../outside/secret").string() + " is not a path below " + root.string()},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = read_file_below(root, c.path);
    } catch (const corbel::Error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.read_or_error) << c.path;
  }
}

TEST(ReadFileBelow, RelativePathsAreTakenFromTheWorkingDirectory) {
  TempDir dir;
  TempDir outside;
  test::write_text(dir / "groups/groups.yaml", "groups");
  test::write_text(outside / "secret", "SECRET");
  std::filesystem::create_symlink(outside / "secret", dir / "groups/linked.yaml");
  // Changes the working directory while it lives, and is declared after `dir` so that it is
  // destroyed before it.
  test::ScopedWorkingDirectory cwd(dir.path());
  // An empty root and "." both stand for the working directory.
  EXPECT_EQ(read_file_below("", "groups/groups.yaml"), "groups");
  EXPECT_EQ(read_file_below(".", "groups/groups.yaml"), "groups");
  EXPECT_EQ(error_of([] { read_file_below("", "groups/linked.yaml"); }),
            "refusing to read groups/linked.yaml: a symbolic link leads out of " +
                std::filesystem::canonical(dir.path()).string());
}

TEST(ReplaceFileContent, KeepsModeOwnerAndGroup) {
  TempDir dir;
  const auto file = dir / "config.yaml";
  test::write_text(file, "old");
  // chmod sets the mode regardless of the umask, so the starting point is exactly 0640.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // Giving a file to another owner takes privileges, so a foreign owner is tried only as root;
  // otherwise the ids of the process are expected.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  replace_file_content(file, "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(test::read_text(file), "new");
  // The mask removes the file type from st_mode but keeps the set-id and sticky bits, so one of
  // those appearing would fail too.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, root ? 65534u : ::geteuid());
  EXPECT_EQ(st.st_gid, root ? 65534u : ::getegid());
}

TEST(WriteFileAtomic, ReplacesWholeWithEitherDurabilityAndLeavesNoTemporaryFile) {
  for (const Durability durability : {Durability::Synced, Durability::Deferred}) {
    TempDir dir;
    // "sub" does not exist yet, so the first write also has to create the parent directory; the
    // second replaces an existing file.
    const auto path = dir / "sub/file.yaml";
    write_file_atomic(path, "old\n", std::nullopt, durability);
    write_file_atomic(path, "new\n", std::nullopt, durability);
    EXPECT_EQ(read_file(path), "new\n");
    // A leftover temporary file would show up as a second entry or under another name.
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

// A file system without the exchange in one step, whose plain renames fail as a case says: the
// n-th plain rename fails with refused[n - 1] when that is not 0.
struct RefusingFileSystem {
  // Static because the rename call is passed as a plain function pointer, which has no object to
  // keep state in.
  static inline std::vector<int> refused;
  static inline std::size_t plain = 0;
  static int rename(const char* from, const char* to, unsigned int flags) {
    // A call with flags is refused and not counted, so `refused` lines up with the plain renames
    // alone.
    if (flags != 0) {
      errno = EINVAL;
      return -1;
    }
    // Counts from zero, and refused calls count too. With {0, EXDEV} the first rename goes
    // through, the second fails, and the third passes because it lies beyond the list.
    const std::size_t n = plain++;
    if (n < refused.size() && refused[n] != 0) {
      errno = refused[n];
      return -1;
    }
    return ::rename(from, to);
  }
};

// Without the exchange, the old tree goes aside beside its place and comes back when the new one
// cannot follow; when it cannot come back either it is kept where it is, outside the staged tree
// that is removed, and the error says where.
TEST(SwapIn, WithoutTheExchangeTheOldTreeIsNeverLost) {
  struct Case {
    const char* label;
    std::vector<int> refused;
    // The error, with "<users>" and "<staged>" for those paths; empty for none.
    std::string error;
    const char* users_holds;  // the file now in users/
    bool kept_aside;          // the old tree is at users.old afterwards
  };
  // The plain renames come in a fixed order: users to users.old, then the staged tree to users.
  // The third depends on the second: after a failure it moves users.old back, and after a success
  // it moves users.old into the staged tree. EIO in third place therefore means a different loss
  // of cleanup in the last two cases.
  const std::vector<Case> cases = {
      {"every rename succeeds", {}, "", "new.yaml", false},
      {"the new tree cannot follow; the old one is put back",
       {0, EXDEV},
       "<users>: " + os_error_text(EXDEV),
       "old.yaml",
       false},
      {"the new tree cannot follow, nor the old one go back",
       {0, EXDEV, EIO},
       "<users>: " + os_error_text(EXDEV) + "; putting it back failed too (" + os_error_text(EIO) +
           "): what was there is kept at <users>.old",
       "",
       true},
      {"the old tree cannot go into the staged tree",
       {0, 0, EIO},
       "<users> is replaced, but what was there is kept at <users>.old: " + os_error_text(EIO),
       "new.yaml",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const auto users = dir / "users";
    test::write_text(users / "old.yaml", "old");
    std::string error;
    {
      // The inner scope ends before the checks, so they see what is left once `staged` has been
      // destroyed. `refusing` is declared later and is therefore destroyed before it.
      const StagingDir staged(dir / ".data", "bootstrap");
      test::write_text(staged.root() / "users" / "new.yaml", "new");
      RefusingFileSystem::refused = c.refused;
      RefusingFileSystem::plain = 0;
      const RenameCallForTests refusing(&RefusingFileSystem::rename);
      error = error_of([&] { swap_in(staged.root() / "users", users); });
      // The table writes success as an empty string.
      if (error == "no error") error.clear();
    }
    std::string expected = c.error;
    // Replaces each placeholder by the real path, since a message can name it twice; 7 is the
    // length of "<users>".
    for (auto at = expected.find("<users>"); at != std::string::npos;
         at = expected.find("<users>")) {
      expected.replace(at, 7, users.string());
    }
    EXPECT_EQ(error, expected);
    // An empty name in the table means that users/ must not exist at all. Otherwise it must hold
    // exactly one file, which shows that the two trees were not merged.
    if (*c.users_holds != 0) {
      EXPECT_TRUE(std::filesystem::is_regular_file(users / c.users_holds));
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(users),
                              std::filesystem::directory_iterator()),
                1);
    } else {
      EXPECT_FALSE(std::filesystem::exists(users));
    }
    if (c.kept_aside) {
      EXPECT_EQ(test::read_text(dir / "users.old" / "old.yaml"), "old");
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "users.old"));
    }
  }
}

// The name aside passes over what is already there, which stays as it was.
TEST(SwapIn, TheNameAsideIsAFreeOne) {
  TempDir dir;
  test::write_text(dir / "groups.yaml", "old");
  test::write_text(dir / "groups.yaml.old", "a file of the user's");
  test::write_text(dir / "staged" / "groups.yaml", "new");
  // The old file goes aside, the new one is refused, and so is the way back, which leaves the old
  // file under the name chosen for it. ".old" is taken, so that name is ".old2".
  RefusingFileSystem::refused = {0, EXDEV, EIO};
  RefusingFileSystem::plain = 0;
  const RenameCallForTests refusing(&RefusingFileSystem::rename);
  EXPECT_EQ(error_of([&] { swap_in(dir / "staged" / "groups.yaml", dir / "groups.yaml"); }),
            (dir / "groups.yaml").string() + ": " + os_error_text(EXDEV) +
                "; putting it back failed too (" + os_error_text(EIO) +
                "): what was there is kept at " + (dir / "groups.yaml.old2").string());
  EXPECT_EQ(test::read_text(dir / "groups.yaml.old"), "a file of the user's");
  EXPECT_EQ(test::read_text(dir / "groups.yaml.old2"), "old");
}

}  // namespace
}  // namespace corbel::fs
