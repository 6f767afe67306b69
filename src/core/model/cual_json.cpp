/*
 * Converts cuals to and from JSON for both the sorted and the ordered nlohmann type. The public
 * overloads forward to one template, which picks the value out of an object or a one-element
 * array; that value must be a string and goes to the Cual parser. Failures are rethrown as Error
 * with a message that describes the offending JSON.
 */
#include "core/model/cual_json.hpp"

#include <fmt/format.h>

#include <exception>
#include <string>

#include "common/error.hpp"

namespace corbel::core::model::cual {

namespace {

template <class BasicJson>
std::string describe_json(const BasicJson& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", j.template get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", j.dump());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", j.dump());
    case nlohmann::json::value_t::string:
      // The replace handler matters because dump() throws on invalid UTF-8 by default, which would
      // hide the error being described.
      return fmt::format("string {}",
                         j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    // Reached by the binary and discarded kinds.
    default:
      return "value";
  }
}

template <class BasicJson>
Cual cual_from_uri_value(const BasicJson& value) {
  if (!value.is_string()) {
    throw Error(fmt::format("invalid type: {}, expected a string representing an URL",
                            describe_json(value)));
  }
  // Borrows the string inside `value` without copying it.
  const auto& text = value.template get_ref<const typename BasicJson::string_t&>();
  try {
    return Cual(text);
  } catch (const std::exception& e) {
    throw Error(
        fmt::format("invalid value: {}, expected {}", describe_json(value), direct_cause_text(e)));
  }
}

template <class BasicJson>
Cual cual_from_json_impl(const BasicJson& j) {
  if (j.is_object()) {
    auto it = j.find("uri");
    if (it == j.end()) throw Error("missing field `uri`");
    return cual_from_uri_value(*it);
  }
  if (j.is_array()) {
    // Also refuses an empty array, for which front() below would be undefined.
    if (j.size() != 1) {
      throw Error(fmt::format("invalid length {}, expected struct Cual with 1 element", j.size()));
    }
    return cual_from_uri_value(j.front());
  }
  throw Error(fmt::format("invalid type: {}, expected struct Cual", describe_json(j)));
}

}  // namespace

// The inner braces hold a string key and a value, so nlohmann builds an object from them and not
// an array.
void to_json(nlohmann::json& j, const Cual& cual) { j = nlohmann::json{{"uri", cual.to_string()}}; }
void to_json(nlohmann::ordered_json& j, const Cual& cual) {
  j = nlohmann::ordered_json{{"uri", cual.to_string()}};
}
Cual cual_from_json(const nlohmann::json& j) { return cual_from_json_impl(j); }
Cual cual_from_json(const nlohmann::ordered_json& j) { return cual_from_json_impl(j); }

}  // namespace corbel::core::model::cual
