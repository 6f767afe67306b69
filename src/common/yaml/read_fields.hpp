#pragma once
// Reading a mapping as a record of fields (common/fields/fields.hpp): the walk under the record
// adapter (common/fields/yaml_reader.hpp).

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/fields/fields.hpp"
#include "common/yaml/node.hpp"

namespace corbel::yaml {

// What read_fields reads a mapping as.
struct FieldsShape {
  // What an invalid-type error expects in the mapping's place: "struct UserYaml".
  std::string_view expecting{};
  std::span<const fields::FieldInfo> fields{};
  // When set, unknown keys are refused (unknown_key_error) naming the mapping so ("a user file").
  std::string_view holder{};
};

// Keys are met in document order: a key that is not a string is an invalid-type error ("field
// identifier"); a field's value is handed to `on_field(index, value)` when its key is met (so the
// first bad value in the document fails); a field given twice is "duplicate field `<key>`" at
// the second key; unknown keys are refused when the shape has a holder, else handed to
// `on_other` when one is given (repeats of those are duplicate-field errors too) or skipped.
// Then the required fields are checked in table order: the first missing one is "missing field
// `<key>`" at the mapping. A node that is not a mapping is "invalid type: <found>, expected
// <shape.expecting>". Errors are yaml::Error at the node where reading failed.
void read_fields(const Node& node, const FieldsShape& shape,
                 const std::function<void(std::size_t, const Node&)>& on_field,
                 const std::function<void(const std::string&, const Node&)>& on_other = {});

}  // namespace corbel::yaml
