#pragma once
// The built binary run on a pseudo-terminal, driven like a person at a keyboard:
//
//   PtySession s({"new"}, {.cwd = dir, .env = {{"HOME", home}}});
//   s.expect("Project Name");      // waits until the text appears after the last match
//   s.send("myproj\r");
//   EXPECT_EQ(s.wait_exit(), 0);
//
// Every wait is bounded (default 60 s); a text that does not appear fails the test with what the
// terminal showed.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace corbel::test {

class PtySession {
 public:
  PtySession(const std::vector<std::string>& args, const RunOptions& options);
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession();

  // Waits for `text` in the output after the previous match; false (with a test failure) when it
  // does not come in time or the program ends first.
  bool expect(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60));
  void send(const std::string& keys);
  // Waits for the program to end (reading its output) and returns its exit status, or 128 + the
  // signal number.
  int wait_exit(std::chrono::seconds limit = std::chrono::seconds(60));
  const std::string& output() const { return output_; }

 private:
  // Reads what is available within `wait`; false at the end of the output.
  bool read_some(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
  std::size_t seen_ = 0;
  int status_ = -1;
};

}  // namespace corbel::test
