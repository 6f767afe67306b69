#pragma once
// Ending a long-running command on SIGINT or SIGTERM: while a StopOnSignals lives, either signal
// requests a stop on its source instead of killing the process, so the command can stop its
// threads and return normally. Destroying it puts the previous signal handling back.
//
//   StopOnSignals signals(SecondSignal::EndsAtOnce);
//   run_until(signals.token());
//   if (signals.signal() != 0) return interrupted_status(signals.signal());
//
// One StopOnSignals lives at a time.

#include <exception>
#include <stop_token>
#include <thread>

namespace corbel::cli {

// What a signal after the first one does: nothing more, or end the process at once with that
// signal's status (128 + its number), for a user who does not want to wait for the command to
// wind down.
enum class SecondSignal { Ignored, EndsAtOnce };

class StopOnSignals {
 public:
  explicit StopOnSignals(SecondSignal second = SecondSignal::Ignored);
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  // The first signal that arrived (SIGINT or SIGTERM), or 0.
  int signal() const;

 private:
  std::stop_source source_;
  int wake_fd_ = -1;
  std::jthread listener_;
};

// The exit status of a command that ended because of `signal`: 128 + its number (130 for
// SIGINT, 143 for SIGTERM), as the shell reports a process that the signal ended.
int interrupted_status(int signal);

// Thrown by a command that a signal stopped, once it has reported what it did: the front end
// prints nothing more and ends with the signal's status.
class Interrupted : public std::exception {
 public:
  explicit Interrupted(int signal) : signal_(signal) {}
  int status() const { return interrupted_status(signal_); }
  const char* what() const noexcept override { return "interrupted"; }

 private:
  int signal_;
};

}  // namespace corbel::cli
