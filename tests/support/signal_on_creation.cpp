/*
 * Forks a child that arms a directory watch and runs the writer, and whose exit status tells how
 * far it got: 3 or 4 when the set-up failed, 6 when the writer threw, 5 when it returned.
 */
#include "support/signal_on_creation.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/temporary_files.hpp"

namespace corbel::test {

int signalled_on_creation(const std::filesystem::path& dir, int signal,
                          const std::function<void()>& write) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Installed before the watch is armed, so the handler is in place when the signal comes.
    temporary_files::remove_on_fatal_signals();
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, dir.c_str(), IN_CREATE) < 0) ::_exit(3);
    // Signal-driven: the kernel sends `signal` to the child as the event is queued.
    if (::fcntl(watch, F_SETOWN, ::getpid()) != 0 || ::fcntl(watch, F_SETSIG, signal) != 0 ||
        ::fcntl(watch, F_SETFL, ::fcntl(watch, F_GETFL) | O_ASYNC) != 0) {
      ::_exit(4);
    }
    try {
      write();
    } catch (...) {
      ::_exit(6);
    }
    ::_exit(5);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // This is the raw wait status, to be read with WIFSIGNALED or WEXITSTATUS.
  return status;
}

}  // namespace corbel::test
