#pragma once
// Reading a Metadata API list through its paged connection form, as the API asks of large sites:
//
//   query corbelPage($first: Int!, $after: String) {
//     workbooksConnection(first: $first, after: $after) {
//       nodes { ... }
//       pageInfo { hasNextPage endCursor }
//     }
//   }
//
// with {"first": <page size>, "after": <the last page's endCursor, null at first>} as variables.
// A site answers a query that reaches a time or node limit with `data` and `errors` together,
// the data then being only part of the list; such an answer fails here, so that a caller never
// takes a partial list for the whole.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "tableau/client/rest_client.hpp"

namespace corbel::tableau::client {

// Most pages read of one connection, whatever it says of further pages.
inline constexpr std::uint64_t kMaxMetadataPages = 10000;

// The query of one connection: `root` is the list's field ("workbooks"), `arguments` what it is
// filtered by ("filter: {connectionType: \"snowflake\"}", or empty), `node_fields` the fields
// asked of each node, as GraphQL text.
std::string connection_query(std::string_view root, std::string_view arguments,
                             std::string_view node_fields);

// An answer that holds GraphQL errors (with or without data): their messages, in order. Its text
// is "the answer holds errors: " and each message as a JSON string (escaped, so one line each),
// joined by "; ".
class MetadataErrors : public Error {
 public:
  explicit MetadataErrors(std::vector<std::string> messages);
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::vector<std::string> messages_;
};

// The Metadata API is not available on this server: it answered 404 at its endpoint, or its
// FEATURE_DISABLED error ("Can't run the query because the Metadata API has not been enabled
// yet..."), as a Tableau Server answers where it was never turned on (it is installed off).
class MetadataApiOff : public Error {
 public:
  using Error::Error;
};

// Whether the errors say that `field` is not a field of the API's query type (a root field the
// site retired): "Validation error of type FieldUndefined: Field 'metricsConnection' in type
// 'Query' is undefined", or "Cannot query field \"metricsConnection\" on type \"Query\"".
bool names_undefined_field(const MetadataErrors& errors, std::string_view field);

// Sends the connection's pages one after another, handing each page's nodes to `on_nodes`.
// Errors: MetadataApiOff for an answer that says the API is off (404, FEATURE_DISABLED); the
// status error followed by what the server said for any other answer of 400 to 599;
// MetadataErrors for an answer with errors; "the answer holds no data" for one without data or
// errors; the path error of a page without "<root>Connection"."nodes"; "the answer's pageInfo
// holds no endCursor to go on from" for a page that says there are more without one; "the
// connection still had pages after <n> pages" past kMaxMetadataPages.
void read_connection(const TableauRestClient& client, std::string_view root,
                     std::string_view arguments, std::string_view node_fields,
                     const std::function<void(nlohmann::json& nodes)>& on_nodes);

// The messages an answer's body gives for a failure, joined by "; " on one line: those of its
// GraphQL "errors" list, or the "detail" (else "summary") of a REST-style "error" object; empty
// when the body has none.
std::string server_messages(const nlohmann::json& body);

}  // namespace corbel::tableau::client
