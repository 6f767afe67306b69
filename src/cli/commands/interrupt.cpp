#include "cli/commands/interrupt.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "common/error.hpp"
#include "common/fs.hpp"

namespace corbel::cli {

namespace {

// The descriptor the handler writes to, the first signal and what a later one does: a signal
// handler can only reach process-wide state, and only lock-free atomics of it. The descriptor is
// made once and never closed: a handler that loaded it on another thread may write to it after
// its StopOnSignals has ended, and must then reach this descriptor and no other that the process
// has opened since under the same number.
std::atomic<int> signal_fd{-1};
std::atomic<int> first_signal{0};
std::atomic<bool> end_on_second{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
struct sigaction previous_int {};
struct sigaction previous_term {};

extern "C" void on_stop_signal(int signal) {
  const int saved = errno;
  int none = 0;
  if (!first_signal.compare_exchange_strong(none, signal)) {
    if (end_on_second.load()) ::_exit(interrupted_status(signal));
    errno = saved;
    return;
  }
  const std::uint64_t one = 1;
  if (int fd = signal_fd.load(); fd >= 0) {
    [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
  }
  errno = saved;
}

int new_eventfd() {
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) throw Error(fs::os_error_text(errno));
  return fd;
}

// Empties the counter of the non-blocking eventfd `fd`.
void drain(int fd) {
  std::uint64_t count = 0;
  while (::read(fd, &count, sizeof count) > 0) {
  }
}

}  // namespace

int interrupted_status(int signal) { return 128 + signal; }

StopOnSignals::StopOnSignals(SecondSignal second) {
  if (signal_fd.load() < 0) signal_fd.store(new_eventfd());
  const int signalled = signal_fd.load();
  // What a handler of an earlier one wrote late is no signal for this one.
  drain(signalled);
  first_signal.store(0);
  end_on_second.store(second == SecondSignal::EndsAtOnce);
  wake_fd_ = new_eventfd();
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previous_int);
  ::sigaction(SIGTERM, &action, &previous_term);
  listener_ = std::jthread([this, signalled] {
    std::array<pollfd, 2> fds{pollfd{.fd = signalled, .events = POLLIN, .revents = 0},
                              pollfd{.fd = wake_fd_, .events = POLLIN, .revents = 0}};
    for (;;) {
      int ready = ::poll(fds.data(), fds.size(), -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (fds[1].revents & POLLIN)) return;
      if (fds[0].revents & POLLIN) {
        drain(signalled);
        // A handler of an earlier StopOnSignals may write late, after this one began: only a
        // signal noted for this one stops it.
        if (first_signal.load() == 0) continue;
        source_.request_stop();
        return;
      }
    }
  });
}

StopOnSignals::~StopOnSignals() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
  if (listener_.joinable()) listener_.join();
  ::sigaction(SIGINT, &previous_int, nullptr);
  ::sigaction(SIGTERM, &previous_term, nullptr);
  ::close(wake_fd_);
}

int StopOnSignals::signal() const { return first_signal.load(); }

}  // namespace corbel::cli
