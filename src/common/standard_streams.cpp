#include "common/standard_streams.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <iostream>
#include <string>

#include "common/error.hpp"
#include "common/fs.hpp"

namespace corbel::standard_streams {

namespace {

std::atomic<int> output_failure{0};
std::atomic<int> error_failure{0};

std::atomic<int>* failure_of(std::FILE* stream) {
  if (stream == stdout) return &output_failure;
  if (stream == stderr) return &error_failure;
  return nullptr;
}

// The errno of a failed C stream call; EIO when the call left none.
int failed_errno() { return errno != 0 ? errno : EIO; }

}  // namespace

void note_failure(std::FILE* stream, int error) {
  std::atomic<int>* failure = failure_of(stream);
  if (failure == nullptr) return;
  int none = 0;
  failure->compare_exchange_strong(none, error);
}

bool write(std::FILE* stream, std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    note_failure(stream, failed_errno());
    return false;
  }
  return flush(stream);
}

bool flush(std::FILE* stream) {
  errno = 0;
  if (std::fflush(stream) != 0) {
    note_failure(stream, failed_errno());
    return false;
  }
  return true;
}

CheckedCout::Buffer::int_type CheckedCout::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize CheckedCout::Buffer::xsputn(const char* data, std::streamsize count) {
  errno = 0;
  const std::size_t written = std::fwrite(data, 1, static_cast<std::size_t>(count), stdout);
  if (written != static_cast<std::size_t>(count)) note_failure(stdout, failed_errno());
  return static_cast<std::streamsize>(written);
}

int CheckedCout::Buffer::sync() { return flush(stdout) ? 0 : -1; }

CheckedCout::CheckedCout() : previous_(std::cout.rdbuf(&buffer_)) {}

CheckedCout::~CheckedCout() {
  std::cout.flush();
  std::cout.rdbuf(previous_);
}

std::optional<Failure> flush_and_check() {
  std::cout.flush();
  flush(stdout);
  flush(stderr);
  // A write that did not go through here left only the stream's error flag.
  if (std::ferror(stdout)) note_failure(stdout, EIO);
  if (!std::cout.good()) note_failure(stdout, EIO);
  if (std::ferror(stderr)) note_failure(stderr, EIO);
  if (const int error = output_failure.load(); error != 0) {
    return Failure{.standard_output = true, .error = error};
  }
  if (const int error = error_failure.load(); error != 0) {
    return Failure{.standard_output = false, .error = error};
  }
  return std::nullopt;
}

int checked_exit_status(int status) {
  const std::optional<Failure> failure = flush_and_check();
  if (!failure) return status;
  if (failure->error == EPIPE) return 128 + SIGPIPE;
  if (failure->standard_output) {
    std::string text;
    try {
      try {
        throw Error(fs::os_error_text(failure->error));
      } catch (...) {
        std::throw_with_nested(Error("Failed to write to standard output"));
      }
    } catch (...) {
      text = render_error(std::current_exception());
    }
    write(stderr, text);
  }
  return status == 0 ? 1 : status;
}

void reset() {
  output_failure.store(0);
  error_failure.store(0);
  std::clearerr(stdout);
  std::clearerr(stderr);
  std::cout.clear();
}

}  // namespace corbel::standard_streams
