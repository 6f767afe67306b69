/*
 * Decides whether text is coloured, draws a spinner on standard error from a background thread,
 * prints lines around it, formats durations and switches the alternate screen. One process-wide
 * mutex guards the pointer to the drawn spinner, and each spinner has its own mutex for its state;
 * code needing both takes the process-wide one first. A printed line clears the spinner, writes
 * itself and redraws the spinner under both locks. Finishing or destroying a spinner unregisters
 * it, sets the finished flag, wakes the ticker and joins it once the locks are released.
 */
#include "common/console.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "common/standard_streams.hpp"

namespace corbel::console {

// The checks run in order of precedence: CLICOLOR_FORCE with any value but "0" wins even over
// NO_COLOR, and NO_COLOR counts when merely set, even to an empty value. CLICOLOR can only turn
// colour off: with "1" a terminal is still needed.
bool decide_colour(const char* clicolor_force, const char* no_color, const char* clicolor,
                   bool stdout_is_terminal) {
  if (clicolor_force && std::string_view(clicolor_force) != "0") return true;
  if (no_color) return false;
  bool clicolor_allows = !clicolor || std::string_view(clicolor) != "0";
  return clicolor_allows && stdout_is_terminal;
}

bool colour_enabled() {
  static const bool enabled = decide_colour(std::getenv("CLICOLOR_FORCE"), std::getenv("NO_COLOR"),
                                            std::getenv("CLICOLOR"), ::isatty(1) == 1);
  return enabled;
}

static std::string paint(std::string_view code, std::string_view text) {
  if (!colour_enabled()) return std::string(text);
  return fmt::format("\x1b[{}m{}\x1b[0m", code, text);
}

std::string green(std::string_view text) { return paint("32", text); }
std::string red(std::string_view text) { return paint("31", text); }
std::string yellow(std::string_view text) { return paint("33", text); }
std::string rgb(std::string_view text, int r, int g, int b) {
  return paint(fmt::format("38;2;{};{};{}", r, g, b), text);
}
std::string italic(std::string_view text) { return paint("3", text); }
std::string underline(std::string_view text) { return paint("4", text); }

namespace {

constexpr const char* kTicks[] = {"▹▹▹▹▹", "▸▹▹▹▹", "▹▸▹▹▹", "▹▹▸▹▹", "▹▹▹▸▹", "▹▹▹▹▸", "▪▪▪▪▪"};
// The seventh frame is left out of the running cycle, because it marks a finished spinner.
constexpr std::size_t kRunningTicks = 6;
constexpr auto kTickInterval = std::chrono::milliseconds(120);
constexpr auto kMinRedraw = std::chrono::milliseconds(50);  // at most 20 redraws a second

// The spinner's colour follows the colour rule applied to standard error, where it is drawn.
std::string green_tick(const char* tick) {
  static const bool colour = decide_colour(std::getenv("CLICOLOR_FORCE"), std::getenv("NO_COLOR"),
                                           std::getenv("CLICOLOR"), ::isatty(2) == 1);
  return colour ? fmt::format("\x1b[32m{}\x1b[0m", tick) : std::string(tick);
}

// Taken before a spinner's own mutex: the order of the two is always this one.
std::mutex& console_lines_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The spinner drawn at the moment, if any; guarded by console_lines_mutex.
Spinner*& drawn_spinner() {
  static Spinner* spinner = nullptr;
  return spinner;
}

void write_whole(std::FILE* stream, std::string_view text) {
  standard_streams::write(stream, text);
}

}  // namespace

void write_line(std::FILE* stream, std::string_view line) {
  std::string text(line);
  text += '\n';
  std::lock_guard lines(console_lines_mutex());
  Spinner* spinner = drawn_spinner();
  if (spinner == nullptr) {
    // What the standard streams of C++ hold goes out first, so the order of lines is kept.
    std::cout.flush();
    write_whole(stream, text);
    return;
  }
  // Held through clear, write and redraw, so the ticker cannot draw between them.
  std::lock_guard lock(spinner->mutex_);
  std::cout.flush();
  write_whole(stderr, "\r\x1b[2K");
  write_whole(stream, text);
  spinner->draw_locked(kTicks[spinner->tick_], spinner->message_, false);
}

Spinner::Spinner(std::string message) : message_(std::move(message)) {
  draw_ = ::isatty(2) == 1;
  if (draw_) {
    std::lock_guard lines(console_lines_mutex());
    std::lock_guard lock(mutex_);
    draw_locked(kTicks[0], message_, false);
    drawn_spinner() = this;
  } else {
    // write_line takes the console mutex itself, so it must not be held here.
    write_line(stderr, message_);
  }
  ticker_ = std::thread([this] { run(); });
}

Spinner::~Spinner() {
  {
    std::lock_guard lines(console_lines_mutex());
    // Unregistering before the spinner goes away keeps write_line from following a dangling
    // pointer.
    if (drawn_spinner() == this) drawn_spinner() = nullptr;
    std::lock_guard lock(mutex_);
    // Left unfinished (an error on its way): its line stays, ended, so that what is printed next
    // starts a line of its own.
    if (draw_ && !finished_) write_whole(stderr, "\n");
    finished_ = true;
  }
  // Both locks are released by now: the ticker needs mutex_ to wake and leave its loop, so joining
  // while holding it would deadlock.
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void Spinner::run() {
  std::unique_lock lock(mutex_);
  while (!finished_) {
    // Waiting releases mutex_, which lets write_line and finish_with_message in; the predicate
    // ends the wait early once finished_ is set and ignores spurious wake-ups.
    if (wake_.wait_for(lock, kTickInterval, [this] { return finished_; })) break;
    tick_ = (tick_ + 1) % kRunningTicks;
    // A redraw by write_line also sets last_draw_, so a tick within 50 ms of one advances the
    // frame without drawing it.
    if (draw_ && std::chrono::steady_clock::now() - last_draw_ >= kMinRedraw) {
      draw_locked(kTicks[tick_], message_, false);
    }
  }
}

// The caller must hold mutex_, since this updates last_draw_. Returning to the first column and
// erasing the line lets each frame replace the one before.
void Spinner::draw_locked(const std::string& tick, const std::string& message, bool final_line) {
  std::string line = "\r\x1b[2K" + green_tick(tick.c_str()) + " " + message;
  if (final_line) line += "\n";
  standard_streams::write(stderr, line);
  last_draw_ = std::chrono::steady_clock::now();
}

void Spinner::finish_with_message(const std::string& message) {
  {
    std::lock_guard lines(console_lines_mutex());
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    if (drawn_spinner() == this) drawn_spinner() = nullptr;
    if (draw_) {
      draw_locked(kTicks[6], message, true);
    } else {
      write_whole(stderr, message + "\n");
    }
  }
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

std::unique_ptr<Spinner> new_spinner(const std::string& message) {
  return std::make_unique<Spinner>(message);
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  using u64 = unsigned long long;
  // Negative durations count as zero and print as "0ns".
  u64 ns = elapsed.count() < 0 ? 0 : static_cast<u64>(elapsed.count());
  struct Unit {
    u64 size;
    int digits;
    const char* name;
  };
  const Unit units[] = {{1000000000ULL, 9, "s"}, {1000000ULL, 6, "ms"}, {1000ULL, 3, "µs"}};
  for (const auto& u : units) {
    if (ns >= u.size) {
      u64 whole = ns / u.size;
      u64 rest = ns % u.size;
      std::string out = std::to_string(whole);
      if (rest != 0) {
        // Zero padding keeps the place value: 1050000 ns gives 1 whole ms and a rest of 50000,
        // padded to "050000" and trimmed to "05", so the result is "1.05ms".
        std::string frac = fmt::format("{:0{}}", rest, u.digits);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out += "." + frac;
      }
      return out + u.name;
    }
  }
  return std::to_string(ns) + "ns";
}

namespace {

bool console_accepts_ansi() {
  static const bool accepts = [] {
    const char* term = std::getenv("TERM");
    return term && std::string_view(term) != "dumb";
  }();
  return accepts;
}

void write_stdout(std::string_view bytes) {
  std::cout.flush();
  std::size_t off = 0;
  while (off < bytes.size()) {
    // A write may accept only part of the bytes, so the loop goes on from off; an interrupted call
    // is retried.
    ssize_t n = ::write(1, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      standard_streams::note_failure(stdout, errno);
      throw Error(fs::os_error_text(errno));
    }
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace

void enter_alternate_screen() {
  // Without ANSI support there is no screen-buffer interface on this platform; only flush.
  if (console_accepts_ansi()) write_stdout("\x1b[?1049h");
  std::cout.flush();
}

void leave_alternate_screen() {
  try {
    if (console_accepts_ansi()) write_stdout("\x1b[?1049l");
  } catch (const std::exception&) {
    // Nothing to report to the caller, which goes on writing the project files.
  }
  std::cout.flush();
}

}  // namespace corbel::console
