#pragma once
// A child process that runs while the test goes on: started with the same minimal environment as
// run_process, its standard output and error collected in files that the test can read at any
// time, signalled and waited for with a bound. A child still running when the object goes away
// is killed and reaped.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace corbel::test {

class BackgroundProcess {
 public:
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                    const RunOptions& options);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  void send_signal(int signal) const;
  // The exit status (128 + signal number for a child ended by a signal), or -1 when the child is
  // still running after `limit`.
  int wait(std::chrono::milliseconds limit);
  bool running();

  // Everything written so far.
  std::string out() const;
  std::string err() const;

 private:
  TempDir output_dir_;
  pid_t pid_ = -1;
  int exit_code_ = -1;
  bool reaped_ = false;
};

// Polls `condition` every 20 ms until it holds or `limit` has passed; returns its last value.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace corbel::test
