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
  explicit StatementStatusError(const http::Response& response);
  const char* what() const noexcept override { return message_.c_str(); }
  // The answer's "code" and "sqlState" texts; empty when it has none.
  const std::string& code() const { return code_; }
  const std::string& sql_state() const { return sql_state_; }

 private:
  std::string message_;
  std::string code_;
  std::string sql_state_;
};

// Whether the platform refused a statement because an object it names does not exist (or the
// role may not see it): "Schema 'DB.S' does not exist or not authorized." (code 002003),
// "Object does not exist, or operation cannot be performed." (002043), or any answer whose
// sqlState is 02000 (no data). A statement about an object dropped since it was listed answers so.
bool says_object_missing(const StatementStatusError& error);

}  // namespace corbel::snowflake::client
