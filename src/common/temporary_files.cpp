#include "common/temporary_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

namespace corbel::temporary_files {

namespace {

// A slot is free, being filled or emptied by its owner, holding a path (of a file, or of a tree)
// that the handler may remove, or being read by a removal, which claims it first so that the
// owner cannot give it up (and another thread write a new path into it) while its path is read.
enum SlotState : int { kFree = 0, kBusy = 1, kHeld = 2, kHeldTree = 3, kRemoving = 4 };

constexpr std::size_t kSlots = 256;
constexpr std::size_t kPathBytes = 4096;

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes]{};
};

std::array<Slot, kSlots>& slots() {
  static std::array<Slot, kSlots> table;
  return table;
}

// The text of the live InterruptNotice; its length is 0 while there is none.
constexpr std::size_t kNoticeBytes = 1024;
char notice_text[kNoticeBytes];
std::atomic<std::size_t> notice_length{0};

// The number of SignalsHeld alive, with kEnding set once a thread has begun to end the process;
// and the signal that came while held (0: none). A fatal signal may be handled on any thread, so
// the one that ends the process claims kEnding first: from then on no other thread can take a
// hold and begin the renames while the handler removes what they would move.
constexpr unsigned kEnding = 1u << 31;
std::atomic<unsigned> holds{0};
std::atomic<int> pending_signal{0};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free);

// Claims the end of the process for this thread: true when no hold is alive and no other thread
// has claimed it.
bool claim_ending() {
  unsigned expected = 0;
  return holds.compare_exchange_strong(expected, kEnding);
}

// What a thread does once another one ends the process: nothing more.
[[noreturn]] void wait_for_the_end() {
  for (;;) ::pause();
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Deepest directory level a tree removal goes to: the trees written are a few levels deep.
constexpr int kTreeDepth = 24;

// Removes the entry `name` of the directory `parent` and, for a directory, everything below it,
// without following a symbolic link; async-signal-safe (no allocation: a stack buffer per level).
// True when the entry is gone.
bool remove_entry(int parent, const char* name, int depth) {
  if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR || depth >= kTreeDepth) return false;
  const int dir = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  // Entries removed while the directory is read may make the reading pass others over: read it
  // again until a pass removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    if (::lseek(dir, 0, SEEK_SET) != 0) break;
    alignas(dirent64) char buffer[2048];
    for (;;) {
      const ssize_t got = ::getdents64(dir, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (remove_entry(dir, entry->d_name, depth + 1)) removed = true;
      }
    }
  }
  ::close(dir);
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// What a fatal signal does once nothing holds it: the tracked files go, then the process ends.
void end_by(int signal) {
  remove_tracked();
  if (const std::size_t length = notice_length.load(); length > 0 && signal != SIGPIPE) {
    write_all(STDERR_FILENO, "\n", 1);
    write_all(STDERR_FILENO, notice_text, length);
    write_all(STDERR_FILENO, "\n", 1);
    ::_exit(128 + signal);
  }
  // End by the same signal, with its default action, as if no handler had been installed.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t unblock;
  ::sigemptyset(&unblock);
  ::sigaddset(&unblock, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal);
}

// Acts on the signal noted while held, unless another thread has already claimed it or a new
// hold was taken meanwhile (whose end acts on it instead).
void end_by_pending() {
  const int signal = pending_signal.exchange(0);
  if (signal == 0) return;
  if (claim_ending()) end_by(signal);
  if ((holds.load() & kEnding) != 0) return;
  int none = 0;
  pending_signal.compare_exchange_strong(none, signal);
  // The new hold may have gone meanwhile: then nobody else acts on it.
  if ((holds.load() & ~kEnding) == 0) end_by_pending();
}

extern "C" void on_fatal_signal(int signal) {
  const int saved = errno;
  for (;;) {
    const unsigned now = holds.load();
    if ((now & kEnding) != 0) break;  // another thread is ending the process
    if (now == 0) {
      if (claim_ending()) end_by(signal);
      continue;
    }
    int none = 0;
    pending_signal.compare_exchange_strong(none, signal);
    // The last hold may have gone between the two loads: then nobody else acts on it.
    if (holds.load() == 0) end_by_pending();
    break;
  }
  errno = saved;
}

std::size_t track_as(const std::filesystem::path& path, SlotState held) {
  const std::string& text = path.native();
  if (text.size() >= kPathBytes) return kUntracked;
  auto& table = slots();
  for (std::size_t i = 0; i < table.size(); ++i) {
    int expected = kFree;
    if (!table[i].state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) {
      continue;
    }
    std::memcpy(table[i].path, text.c_str(), text.size() + 1);
    table[i].state.store(held, std::memory_order_release);
    return i;
  }
  return kUntracked;
}

void set_notice(std::string_view text) {
  notice_length.store(0);
  const std::size_t length = std::min(text.size(), kNoticeBytes);
  std::memcpy(notice_text, text.data(), length);
  notice_length.store(length);
}

constexpr std::string_view kTemporaryMark = ".tmp";

}  // namespace

std::string temporary_name(std::string_view base) {
  // Seeded once per thread: a random device opened per file costs more than writing a small file
  // on some machines.
  thread_local std::mt19937 engine{std::random_device{}()};
  return "." + std::string(base) + std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" +
         std::to_string(engine());
}

bool left_by_ended_process(std::string_view file_name) {
  if (file_name.size() < 2 || file_name.front() != '.') return false;
  const std::size_t mark = file_name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark < 2) return false;
  const std::string_view rest = file_name.substr(mark + kTemporaryMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return false;
  const auto all_digits = [](std::string_view digits) {
    return digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!all_digits(rest.substr(0, dash)) || !all_digits(rest.substr(dash + 1))) return false;
  pid_t pid = 0;
  const auto [end, failed] = std::from_chars(rest.data(), rest.data() + dash, pid);
  if (failed != std::errc() || pid <= 0 || pid == ::getpid()) return false;
  // A process of another user answers EPERM: it runs.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::size_t track(const std::filesystem::path& path) { return track_as(path, kHeld); }

std::size_t track_tree(const std::filesystem::path& path) { return track_as(path, kHeldTree); }

void untrack(std::size_t slot) {
  if (slot >= kSlots) return;
  std::atomic<int>& state = slots()[slot].state;
  // A removal reading the slot's path gives it back in a moment: wait for it.
  for (int now = state.load(std::memory_order_acquire);;) {
    if (now == kRemoving) {
      ::sched_yield();
      now = state.load(std::memory_order_acquire);
      continue;
    }
    if (state.compare_exchange_weak(now, kFree, std::memory_order_acq_rel)) return;
  }
}

void remove_tracked() noexcept {
  for (auto& slot : slots()) {
    int state = slot.state.load(std::memory_order_acquire);
    if (state != kHeld && state != kHeldTree) continue;
    if (!slot.state.compare_exchange_strong(state, kRemoving, std::memory_order_acq_rel)) continue;
    if (state == kHeld) ::unlink(slot.path);
    if (state == kHeldTree) remove_entry(AT_FDCWD, slot.path, 0);
    slot.state.store(state, std::memory_order_release);
  }
}

void remove_on_fatal_signals() {
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  ::sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaddset(&action.sa_mask, signal);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}

InterruptNotice::InterruptNotice(std::string_view text) { set_notice(text); }
InterruptNotice::~InterruptNotice() { notice_length.store(0); }
void InterruptNotice::replace(std::string_view text) { set_notice(text); }

SignalsHeld::SignalsHeld() {
  unsigned now = holds.load();
  do {
    if ((now & kEnding) != 0) wait_for_the_end();
  } while (!holds.compare_exchange_weak(now, now + 1));
}
SignalsHeld::~SignalsHeld() {
  if (holds.fetch_sub(1) == 1) end_by_pending();
}

}  // namespace corbel::temporary_files
