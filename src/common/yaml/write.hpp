#pragma once
// Writing node trees as YAML text.

#include <string>
#include <string_view>

#include "common/yaml/node.hpp"

namespace corbel::yaml {

// The text of one YAML document holding `node`, in block style, ending with a line break. Every
// string that would read back as something else (null, a boolean, a number) or that spans lines
// is quoted, so parse_documents(write_document(n)) gives a node equal to n. Aliases are written as
// copies of what they refer to.
std::string write_document(const Node& node);

// True when a string must be quoted to read back as this string.
bool needs_quotes(std::string_view text);

}  // namespace corbel::yaml
