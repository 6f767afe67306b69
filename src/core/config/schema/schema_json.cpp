/*
 * Turns a JSON tree into text by recursive descent, appending to one string. Objects and nested
 * arrays are laid out here, while dump supplies the scalars, because its own indentation would not
 * keep plain arrays on one line.
 */
#include "core/config/schema/schema_json.hpp"

#include <algorithm>

namespace corbel::core::config::schema {

namespace {

using nlohmann::ordered_json;

constexpr const char* kLineBreak = "\r\n";
constexpr int kIndent = 4;

// Indent -1 means compact output and false leaves non-ASCII characters unescaped. With `replace`,
// invalid UTF-8 becomes the replacement character instead of throwing.
std::string scalar_text(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// True for an empty array too, so write_value tests for that first.
bool is_plain_array(const ordered_json& value) {
  return std::none_of(value.begin(), value.end(),
                      [](const ordered_json& v) { return v.is_structured(); });
}

// The caller has already placed the cursor, so only later lines are indented: at level 1, members
// get 8 spaces and the closing bracket 4.
void write_value(const ordered_json& value, int level, std::string& out) {
  const std::string inner(static_cast<std::size_t>((level + 1) * kIndent), ' ');
  const std::string outer(static_cast<std::size_t>(level * kIndent), ' ');
  if (value.is_object()) {
    if (value.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      out += first ? "" : ",";
      out += kLineBreak;
      out += inner;
      // Keys go through the same escaping as text values.
      out += scalar_text(ordered_json(key));
      out += ": ";
      write_value(member, level + 1, out);
      first = false;
    }
    out += kLineBreak;
    out += outer;
    out += '}';
  } else if (value.is_array()) {
    if (value.empty()) {
      out += "[]";
    } else if (is_plain_array(value)) {
      out += '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ", ";
        out += scalar_text(value[i]);
      }
      out += ']';
    } else {
      out += '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        out += i > 0 ? "," : "";
        out += kLineBreak;
        out += inner;
        write_value(value[i], level + 1, out);
      }
      out += kLineBreak;
      out += outer;
      out += ']';
    }
  } else {
    out += scalar_text(value);
  }
}

}  // namespace

std::string schema_json_text(const ordered_json& document, FinalLineBreak final_break) {
  std::string out;
  write_value(document, 0, out);
  if (final_break == FinalLineBreak::Yes) out += kLineBreak;
  return out;
}

}  // namespace corbel::core::config::schema
