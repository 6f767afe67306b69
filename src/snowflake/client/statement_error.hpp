#pragma once
// The message of a statement that the SQL API refused.

#include <string>

#include "common/http/response.hpp"

namespace corbel::snowflake::client {

// "HTTP status client error (422 Unprocessable Entity) for url (<url>)", followed by ": " and
// the platform's own message when the answer is a JSON object with a "message" text, and by
// " (code <code>)" when it also has a "code" text. The platform's texts come with their control
// characters escaped; nothing of the request (its token) appears.
std::string statement_error_message(const http::Response& response);

// A refused request of a statement as an error that keeps its status, with the message of
// statement_error_message: the platform's own reason ("Insufficient privileges to operate on
// ...") and code, not only the status.
class StatementStatusError : public http::StatusError {
 public:
  explicit StatementStatusError(const http::Response& response)
      : http::StatusError(response.status, response.url),
        message_(statement_error_message(response)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace corbel::snowflake::client
