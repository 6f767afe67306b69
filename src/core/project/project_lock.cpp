#include "core/project/project_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "common/error.hpp"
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
  std::filesystem::create_directories(data_dir(project_dir), ignored);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw Error("cannot open the project's lock file " + path.string() + ": " +
                std::strerror(errno));
  }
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
