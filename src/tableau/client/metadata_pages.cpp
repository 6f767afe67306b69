#include "tableau/client/metadata_pages.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "common/http/response.hpp"
#include "common/text/bounded_json.hpp"
#include "common/text/json_quote.hpp"

namespace corbel::tableau::client {
namespace {

std::string joined_quoted(const std::vector<std::string>& messages) {
  std::string out = "the answer holds errors: ";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) out += "; ";
    out += text::json_quote(messages[i]);
  }
  return out;
}

// The "message" texts of an answer's "errors" list; none when it has no such list. An error
// without a text message counts as "(no message)", so that a list of errors is never empty.
std::optional<std::vector<std::string>> answer_errors(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto errors = answer.find("errors");
  if (errors == answer.end() || errors->is_null()) return std::nullopt;
  std::vector<std::string> messages;
  if (errors->is_array()) {
    for (const auto& error : *errors) {
      const bool has_text =
          error.is_object() && error.contains("message") && error["message"].is_string();
      messages.push_back(has_text ? error["message"].get<std::string>() : "(no message)");
    }
  }
  if (messages.empty() && errors->is_array()) return std::nullopt;
  if (messages.empty()) messages.push_back("(no message)");
  return messages;
}

// Whether an answer's errors hold the code of a Metadata API that is turned off.
bool says_api_disabled(const nlohmann::json& answer) {
  if (!answer.is_object()) return false;
  const auto errors = answer.find("errors");
  if (errors == answer.end() || !errors->is_array()) return false;
  for (const auto& error : *errors) {
    if (!error.is_object()) continue;
    const auto extensions = error.find("extensions");
    if (extensions == error.end() || !extensions->is_object()) continue;
    const auto code = extensions->find("code");
    if (code != extensions->end() && code->is_string() && *code == "FEATURE_DISABLED") return true;
  }
  return false;
}

}  // namespace

std::string connection_query(std::string_view root, std::string_view arguments,
                             std::string_view node_fields) {
  std::string query = "query corbelPage($first: Int!, $after: String) {\n  ";
  query += root;
  query += "Connection(";
  if (!arguments.empty()) {
    query += arguments;
    query += ", ";
  }
  query += "first: $first, after: $after) {\n    nodes {\n";
  query += node_fields;
  query += "\n    }\n    pageInfo {\n      hasNextPage\n      endCursor\n    }\n  }\n}";
  return query;
}

MetadataErrors::MetadataErrors(std::vector<std::string> messages)
    : Error(joined_quoted(messages)), messages_(std::move(messages)) {}

bool names_undefined_field(const MetadataErrors& errors, std::string_view field) {
  const std::string single = "'" + std::string(field) + "'";
  const std::string dbl = "\"" + std::string(field) + "\"";
  for (const auto& message : errors.messages()) {
    const bool names =
        message.find(single) != std::string::npos || message.find(dbl) != std::string::npos;
    if (!names) continue;
    if (message.find("FieldUndefined") != std::string::npos ||
        message.find("is undefined") != std::string::npos ||
        message.find("Cannot query field") != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::string server_messages(const nlohmann::json& body) {
  std::vector<std::string> messages;
  if (!body.is_object()) return {};
  if (const auto errors = body.find("errors"); errors != body.end() && errors->is_array()) {
    for (const auto& error : *errors) {
      if (error.is_object() && error.contains("message") && error["message"].is_string()) {
        messages.push_back(error["message"].get<std::string>());
      }
    }
  }
  if (const auto error = body.find("error"); error != body.end() && error->is_object()) {
    for (const char* key : {"detail", "summary"}) {
      if (error->contains(key) && (*error)[key].is_string()) {
        messages.push_back((*error)[key].get<std::string>());
        break;
      }
    }
  }
  std::string out;
  for (const auto& message : messages) {
    if (!out.empty()) out += "; ";
    out += message;
  }
  // One line, whatever the server put in.
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return out;
}

void read_connection(const TableauRestClient& client, std::string_view root,
                     std::string_view arguments, std::string_view node_fields,
                     const std::function<void(nlohmann::json& nodes)>& on_nodes) {
  const std::string query = connection_query(root, arguments, node_fields);
  const std::string connection = std::string(root) + "Connection";
  nlohmann::ordered_json after = nullptr;
  std::set<std::string> cursors;
  for (std::uint64_t page = 1;; ++page) {
    if (page > kMaxMetadataPages) {
      throw Error("the connection still had pages after " + std::to_string(kMaxMetadataPages) +
                  " pages");
    }
    nlohmann::ordered_json variables = nlohmann::ordered_json::object();
    variables["first"] = client.metadata_page_size();
    variables["after"] = after;
    const http::Response response = client.send(client.build_graphql_request(query, variables));
    if (response.status >= 400 && response.status <= 599) {
      std::string message = http::StatusError(response.status, response.url).what();
      const std::string said = server_messages(text::parse_json_or_discarded(response.body));
      if (!said.empty()) message += ": " + said;
      if (response.status == 404) throw MetadataApiOff(message);
      throw Error(message);
    }
    nlohmann::json answer = response.json();
    if (says_api_disabled(answer)) throw MetadataApiOff(server_messages(answer));
    if (auto errors = answer_errors(answer)) throw MetadataErrors(std::move(*errors));
    if (!answer.is_object() || !answer.contains("data") || answer["data"].is_null()) {
      throw Error("the answer holds no data");
    }
    nlohmann::json& found = answer["data"];
    nlohmann::json* nodes = nullptr;
    nlohmann::json* page_info = nullptr;
    if (found.is_object() && found.contains(connection) && found[connection].is_object()) {
      auto& list = found[connection];
      if (list.contains("nodes")) nodes = &list["nodes"];
      if (list.contains("pageInfo")) page_info = &list["pageInfo"];
    }
    if (nodes == nullptr) {
      throw Error("unable to parse json - no such path exists: Object.data." + connection +
                  ".nodes");
    }
    on_nodes(*nodes);
    const bool more =
        page_info != nullptr && page_info->is_object() && page_info->contains("hasNextPage") &&
        (*page_info)["hasNextPage"].is_boolean() && (*page_info)["hasNextPage"].get<bool>();
    if (!more) return;
    const auto cursor = page_info->find("endCursor");
    if (cursor == page_info->end() || !cursor->is_string() || cursor->get<std::string>().empty()) {
      throw Error("the answer's pageInfo holds no endCursor to go on from");
    }
    if (!cursors.insert(cursor->get<std::string>()).second) {
      throw Error("the connection gave the same endCursor twice");
    }
    after = cursor->get<std::string>();
  }
}

}  // namespace corbel::tableau::client
