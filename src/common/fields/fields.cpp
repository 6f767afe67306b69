/*
 * Formats the texts of faults found while reading records. Arguments are inserted as given,
 * without escaping, so the caller supplies a value already described, such as string "x", while
 * the quotes around names come from here.
 */
#include "common/fields/fields.hpp"

#include <fmt/format.h>

namespace corbel::fields {

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

std::string duplicate_entry(std::string_view key) {
  return fmt::format("duplicate entry with key \"{}\"", key);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view record, std::size_t fields) {
  // Only a count of 1 takes the singular; 0 gives "with 0 elements".
  return fmt::format("invalid length {}, expected {} with {} element{}", length, record, fields,
                     fields == 1 ? "" : "s");
}

std::string too_many_elements(std::size_t length) {
  return fmt::format("invalid length {}, expected fewer elements in array", length);
}

std::string unknown_variant(std::string_view found, std::span<const std::string_view> names) {
  std::string expected;
  // The smaller sizes are tested first, so that names[0] and names[1] are read only when they
  // exist; longer lists take commas alone, with no "or" before the last name.
  if (names.empty()) {
    expected = "there are no variants";
  } else if (names.size() == 1) {
    expected = fmt::format("`{}`", names[0]);
  } else if (names.size() == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) expected += ", ";
      expected += fmt::format("`{}`", names[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", found, expected);
}

}  // namespace corbel::fields
