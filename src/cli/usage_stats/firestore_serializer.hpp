#pragma once
// Firestore's typed document form, written directly as text. Every value is wrapped in an object
// naming its type ("stringValue", "booleanValue", "mapValue", ...). Commas follow a look-back
// rule: a field or element gets one unless the text so far ends in "{" or "[".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/usage_stats/invocation.hpp"
#include "cli/usage_stats/usage_event.hpp"

namespace corbel::cli::usage_stats {

class FirestoreSerializer {
 public:
  // A record: "mapValue": {"fields": { ... }}
  void begin_map();
  void end_map();
  // A field of a record: ,"name": { value }. Names are written as given, without escaping.
  void begin_field(std::string_view name);
  void end_field();
  // A list: "arrayValue": {"values": [ ... ]}
  void begin_list();
  void end_list();
  // An element of a list: ,{ value }
  void begin_element();
  void end_element();

  void write_bool(bool value);
  void write_u64(std::uint64_t value);
  // "timestampValue" when the whole text is an RFC 3339 date-time, else "stringValue"; the text
  // itself as a JSON string.
  void write_text(std::string_view value);
  void write_null();

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void key(std::string_view name);
  void comma_unless_after(char opener);
  std::string out_;
};

void serialize(FirestoreSerializer& s, std::string_view text);
void serialize(FirestoreSerializer& s, const std::string& text);
void serialize(FirestoreSerializer& s, const std::optional<std::string>& text);
void serialize(FirestoreSerializer& s, const std::vector<std::string>& texts);
void serialize(FirestoreSerializer& s, Platform platform);
void serialize(FirestoreSerializer& s, RuntimeEnvironment environment);
void serialize(FirestoreSerializer& s, NodeType node_type);
void serialize(FirestoreSerializer& s, const UsageEvent& event);
void serialize(FirestoreSerializer& s, const Invocation& invocation);

// The writer's text for a top-level record turned into a document body: the leading
// "\"mapValue\": " (12 characters) is dropped, leaving an object whose only key is "fields". Text
// without that prefix is returned unchanged.
std::string to_firestore_document(std::string_view text);

// The request body for `invocation`.
std::string encode_document(const Invocation& invocation);

}  // namespace corbel::cli::usage_stats
