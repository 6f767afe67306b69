#pragma once
// Reading YAML text into node trees.

#include <string_view>
#include <vector>

#include "common/yaml/node.hpp"

namespace corbel::yaml {

// Parses every document of `text`, in order. A text without documents (empty, or only comments)
// gives an empty list. A syntax error anywhere fails the whole call with yaml::Error carrying the
// parser's description and position. Every node carries its position; an empty value (`key:`
// followed by nothing) is a null positioned just after the ":" or "-" that introduces it.
std::vector<Node> parse_documents(std::string_view text);

}  // namespace corbel::yaml
