#pragma once
// Checked writes to standard output and standard error. A write that fails (a full disk behind
// `corbel plan > plan.txt`, a pipe whose reader is gone) is noted for its stream, so that the
// end of the run can tell a command whose answer was lost from one that succeeded.
//
//   standard_streams::CheckedCout checked;                  // std::cout's failures noted
//   standard_streams::write(stdout, text);                  // C stream writes through here
//   ...
//
//   return standard_streams::checked_exit_status(status);
//
// Only the first failure of each stream is kept; noting is lock-free, so any thread may write.

#include <cstdio>
#include <optional>
#include <streambuf>
#include <string_view>

namespace corbel::standard_streams {

// Writes `bytes` to `stream` and flushes it; false (the failure noted) when not all of it went.
bool write(std::FILE* stream, std::string_view bytes);

// Flushes `stream`; false (the failure noted) when buffered bytes could not be written.
bool flush(std::FILE* stream);

// Notes that a write to `stream` failed with `error` (an errno value), unless one is noted.
void note_failure(std::FILE* stream, int error);

// While one lives, std::cout writes straight to the C stream stdout (no buffer of its own, so the
// order with the C stream's writes is kept, as with the standard synchronised stream) and notes
// a write that fails.
class CheckedCout {
 public:
  CheckedCout();
  ~CheckedCout();
  CheckedCout(const CheckedCout&) = delete;
  CheckedCout& operator=(const CheckedCout&) = delete;

 private:
  class Buffer : public std::streambuf {
   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;
  };
  Buffer buffer_;
  std::streambuf* previous_;
};

struct Failure {
  bool standard_output;  // else standard error
  int error;             // errno value
};

// Flushes std::cout, standard output and standard error, then returns the first noted failure of
// standard output, else of standard error. A stream left in error by a write that did not go
// through here counts too (with EIO when its reason is not known).
std::optional<Failure> flush_and_check();

// The exit status of a run that would end with `status`, once its output is flushed: `status`
// when every write went; otherwise quietly 128 + SIGPIPE when a stream's reader was gone (as a
// process that SIGPIPE ends reports it), else at least 1, with the reason on standard error when
// it was standard output that failed.
int checked_exit_status(int status);

// Forgets every noted failure and clears the streams' error flags (for a run after a run in one
// process, as tests do).
void reset();

}  // namespace corbel::standard_streams
