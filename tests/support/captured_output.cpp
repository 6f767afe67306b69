#include "support/captured_output.hpp"

#include <cstdio>
#include <sstream>

#include "common/logging.hpp"

namespace corbel::test {

std::string captured_stdout(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  body();
  return ::testing::internal::GetCapturedStdout();
}

std::string captured_stderr(const std::function<void()>& body) {
  ::testing::internal::CaptureStderr();
  body();
  std::fflush(stderr);
  return ::testing::internal::GetCapturedStderr();
}

std::string captured_log(const std::function<void()>& body) {
  static auto handle = logging::setup_logging(logging::LevelFilter::Debug);
  logging::update_logging_level(handle, logging::LevelFilter::Debug);
  ::testing::internal::CaptureStderr();
  body();
  std::fflush(stderr);
  return ::testing::internal::GetCapturedStderr();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace corbel::test
