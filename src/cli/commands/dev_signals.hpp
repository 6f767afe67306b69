#pragma once
// Ending a long-running command on SIGINT or SIGTERM: while a StopOnSignals lives, either signal
// requests a stop on its source instead of killing the process, so the command can stop its
// threads and return normally. Destroying it puts the previous signal handling back.

#include <stop_token>
#include <thread>

namespace corbel::cli {

class StopOnSignals {
 public:
  StopOnSignals();
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  int wake_fd_ = -1;
  std::jthread listener_;
};

}  // namespace corbel::cli
