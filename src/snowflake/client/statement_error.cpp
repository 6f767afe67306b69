#include "snowflake/client/statement_error.hpp"

#include <nlohmann/json.hpp>

#include "common/text/bounded_json.hpp"
#include "common/text/control_chars.hpp"

namespace corbel::snowflake::client {

namespace {

// The member `key` of `answer` when it is a non-empty text.
std::string text_member(const nlohmann::json& answer, const char* key) {
  const auto found = answer.find(key);
  if (found == answer.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

}  // namespace

std::string statement_error_message(const http::Response& response) {
  std::string message = http::StatusError(response.status, response.url).what();
  const auto answer = text::parse_json_or_discarded(response.body);
  if (!answer.is_object()) return message;
  const std::string said = text_member(answer, "message");
  if (said.empty()) return message;
  message += ": " + text::escape_control(said);
  if (const std::string code = text_member(answer, "code"); !code.empty()) {
    message += " (code " + text::escape_control(code) + ")";
  }
  return message;
}

StatementStatusError::StatementStatusError(const http::Response& response)
    : http::StatusError(response.status, response.url),
      message_(statement_error_message(response)) {
  const auto answer = nlohmann::json::parse(response.body, nullptr, false);
  if (!answer.is_object()) return;
  code_ = text_member(answer, "code");
  sql_state_ = text_member(answer, "sqlState");
}

bool says_object_missing(const StatementStatusError& error) {
  if (error.status() < 400 || error.status() > 499) return false;
  return error.code() == "002003" || error.code() == "002043" || error.sql_state() == "02000";
}

}  // namespace corbel::snowflake::client
