#pragma once
// A validation that collects all its findings before failing: the findings as a record, and the
// plain text of the error it throws. The command line shows the findings in its own colours.

#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace corbel::core::config::users {

// Findings in the order they were found.
using ErrorList = std::vector<std::string>;

// " - " followed by the message.
std::string format_error_list_item(std::string_view message);

// The items of all messages joined by single line feeds, none after the last.
std::string format_error_list(const ErrorList& messages);

// The error of a failed validation: a heading and the findings. Its message is the heading, a
// line feed and format_error_list of the findings.
class FindingsError : public Error {
 public:
  FindingsError(std::string heading, ErrorList findings);

  const std::string& heading() const { return heading_; }
  const ErrorList& findings() const { return findings_; }

 private:
  std::string heading_;
  ErrorList findings_;
};

}  // namespace corbel::core::config::users
