#pragma once
// One run at a time changes a project: the commands that write to the project or its platforms
// hold an exclusive lock on the file .data/corbel.lock (flock), which the kernel releases when
// the process ends, however it ends. The holder writes its process id into the file, so that a
// run that finds the project locked can name it, and empties it when it lets go.
//
//   auto lock = ProjectLock::take(project_dir, 30s, [](const std::string& holder) { ... });
//   ... // the lock is released when `lock` goes

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace corbel::core::project {

// <project_dir>/.data/corbel.lock.
std::filesystem::path lock_file(const std::filesystem::path& project_dir);

class ProjectLock {
 public:
  // Takes the lock of the project at `project_dir`, making .data and the lock file when they are
  // missing. None when the directory holds no project configuration: there is nothing to lock,
  // and the command says so itself. While another run holds the lock, `waiting` is told once,
  // with the holder ("pid 1234"), and the lock is tried again until `wait` has passed; then it
  // throws "another corbel run (<holder>) is still changing this project after <n> seconds; run
  // the command again once it has ended". Throws when the lock file cannot be opened, and refuses
  // ("refusing to use <path> as the project's lock file: <why>") a .data or lock file that is a
  // symbolic link, and a lock file that is not a regular file of this user with one name holding
  // nothing but a process id: the lock never writes to a file it did not make.
  static std::optional<ProjectLock> take(const std::filesystem::path& project_dir,
                                         std::chrono::milliseconds wait,
                                         const std::function<void(const std::string&)>& waiting);

  ProjectLock(ProjectLock&& other) noexcept;
  ProjectLock& operator=(ProjectLock&& other) noexcept;
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;
  ~ProjectLock();

 private:
  explicit ProjectLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace corbel::core::project
