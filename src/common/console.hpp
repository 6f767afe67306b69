#pragma once
// What the user sees on the console: colour, spinners, progress of timed steps and the alternate
// screen.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace corbel::console {

// Whether coloured text carries colour codes; decided once per process from CLICOLOR_FORCE,
// NO_COLOR, CLICOLOR and whether standard output is a terminal.
bool colour_enabled();
// The decision itself, for the given environment values (null: unset) and terminal state.
bool decide_colour(const char* clicolor_force, const char* no_color, const char* clicolor,
                   bool stdout_is_terminal);

std::string green(std::string_view text);
std::string red(std::string_view text);
std::string yellow(std::string_view text);
// `text` wrapped in the SGR sequence for a 24-bit foreground colour, when colouring is on.
std::string rgb(std::string_view text, int r, int g, int b);
std::string italic(std::string_view text);
std::string underline(std::string_view text);

// Writes `line` and a line break to `stream` (standard output or standard error) in one piece and
// flushes it. Lines written from several threads never interleave, and while a spinner is drawn
// its line is cleared first and drawn again below, so that a line never lands on the spinner's.
// Every line the program prints while it may be drawing a spinner goes through here (the log
// events and the progress sink's lines included).
void write_line(std::FILE* stream, std::string_view line);

// A spinner drawn on standard error when it is a terminal, ticking every 120 ms on a thread of
// its own until it is finished. When standard error is not a terminal (a pipe, a CI log), its
// message and its finished message are written there as plain lines instead, once each, so that
// the progress is still seen.
class Spinner {
 public:
  explicit Spinner(std::string message);
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  // Stops the ticker and draws the finished line with `message`; the line stays. A spinner
  // destroyed without it ends its drawn line as it is.
  void finish_with_message(const std::string& message);

 private:
  void draw_locked(const std::string& tick, const std::string& message, bool final_line);
  void run();
  friend void write_line(std::FILE* stream, std::string_view line);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string message_;
  bool finished_ = false;
  bool draw_ = false;
  std::size_t tick_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
  std::thread ticker_;
};

std::unique_ptr<Spinner> new_spinner(const std::string& message);

// Formats a duration as the compact unit text of timed steps: 1.5s, 2ms, 1.234567ms, 999ns.
std::string format_elapsed(std::chrono::nanoseconds elapsed);

// Switches standard output's console to the alternate screen (throws Error on failure) and back.
void enter_alternate_screen();
void leave_alternate_screen();

}  // namespace corbel::console
