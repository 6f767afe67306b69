#include "common/temporary_files.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace corbel::temporary_files {

namespace {

// A slot is free, being filled or emptied by its owner, or holding a path the handler may remove.
enum SlotState : int { kFree = 0, kBusy = 1, kHeld = 2 };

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

extern "C" void on_fatal_signal(int signal) {
  const int saved = errno;
  remove_tracked();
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
  errno = saved;
}

}  // namespace

std::size_t track(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.size() >= kPathBytes) return kUntracked;
  auto& table = slots();
  for (std::size_t i = 0; i < table.size(); ++i) {
    int expected = kFree;
    if (!table[i].state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) {
      continue;
    }
    std::memcpy(table[i].path, text.c_str(), text.size() + 1);
    table[i].state.store(kHeld, std::memory_order_release);
    return i;
  }
  return kUntracked;
}

void untrack(std::size_t slot) {
  if (slot >= kSlots) return;
  slots()[slot].state.store(kFree, std::memory_order_release);
}

void remove_tracked() noexcept {
  for (auto& slot : slots()) {
    if (slot.state.load(std::memory_order_acquire) == kHeld) ::unlink(slot.path);
  }
}

void remove_on_fatal_signals() {
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  ::sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaddset(&action.sa_mask, signal);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}

}  // namespace corbel::temporary_files
