#include "core/project/project_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::project {

namespace {

constexpr std::chrono::milliseconds kRetryInterval{100};

// Who holds the lock, as its file says: "pid <n>", or "pid unknown" while the holder has not
// written it yet.
std::string holder_of(int fd) {
  char buffer[32] = {0};
  const ssize_t read = ::pread(fd, buffer, sizeof(buffer) - 1, 0);
  std::string pid = read > 0 ? std::string(buffer, static_cast<std::size_t>(read)) : "";
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  return "pid " + (pid.empty() ? std::string("unknown") : pid);
}

void write_own_pid(int fd) {
  const std::string pid = std::to_string(::getpid()) + "\n";
  // The pid is only a hint for a waiting run: a failure to write it leaves the lock held.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
}

[[noreturn]] void refuse_lock_file(const std::filesystem::path& path, const std::string& why) {
  throw Error("refusing to use " + path.string() + " as the project's lock file: " + why);
}

// Whether the text of an existing lock file is what a run leaves there: nothing, or a pid.
bool holds_a_pid(int fd) {
  char buffer[32] = {0};
  const ssize_t read = ::pread(fd, buffer, sizeof buffer, 0);
  if (read < 0 || static_cast<std::size_t>(read) == sizeof buffer) return false;
  std::string_view text(buffer, static_cast<std::size_t>(read));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Opens the lock file below a real `.data` directory without following a link: a link, anything
// but a regular file, a file of another user or with other names (hard links), or a file that
// holds anything but a pid is refused, so the lock's writes never reach a file it did not make.
int open_lock_file(const std::filesystem::path& project_dir, const std::filesystem::path& path) {
  corbel::fs::ConfinedDir(project_dir).make_dirs_for(path);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    if (errno == ELOOP) refuse_lock_file(path, "it is a symbolic link");
    throw Error("cannot open the project's lock file " + path.string() + ": " +
                std::strerror(errno));
  }
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
  } else if (st.st_uid != ::geteuid()) {
    why = "it belongs to another user";
  } else if (st.st_nlink != 1) {
    why = "it has other names (hard links)";
  } else if (!holds_a_pid(fd)) {
    why = "it holds something else than a process id";
  }
  if (!why.empty()) {
    ::close(fd);
    refuse_lock_file(path, why);
  }
  return fd;
}

}  // namespace

std::filesystem::path lock_file(const std::filesystem::path& project_dir) {
  return data_dir(project_dir) / "corbel.lock";
}

std::optional<ProjectLock> ProjectLock::take(
    const std::filesystem::path& project_dir, std::chrono::milliseconds wait,
    const std::function<void(const std::string&)>& waiting) {
  std::error_code ignored;
  if (!std::filesystem::exists(corbel_config_file(project_dir), ignored)) return std::nullopt;
  const auto path = lock_file(project_dir);
  const int fd = open_lock_file(project_dir, path);
  ProjectLock lock(fd);
  const auto until = std::chrono::steady_clock::now() + wait;
  bool told = false;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      throw Error("cannot lock the project's lock file " + path.string() + ": " +
                  std::strerror(errno));
    }
    if (std::chrono::steady_clock::now() >= until) {
      throw Error("another corbel run (" + holder_of(fd) +
                  ") is still changing this project after " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
                  " seconds; run the command again once it has ended");
    }
    if (!told && waiting) waiting(holder_of(fd));
    told = true;
    std::this_thread::sleep_for(kRetryInterval);
  }
  write_own_pid(fd);
  return lock;
}

ProjectLock::ProjectLock(ProjectLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ProjectLock& ProjectLock::operator=(ProjectLock&& other) noexcept {
  if (this != &other) {
    ProjectLock released(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ProjectLock::~ProjectLock() {
  if (fd_ < 0) return;
  // The file names no holder once the run is over (a run that is killed leaves its pid, which
  // only a run that finds the lock held reads). Closing it releases the lock.
  (void)!::ftruncate(fd_, 0);
  ::close(fd_);
}

}  // namespace corbel::core::project
