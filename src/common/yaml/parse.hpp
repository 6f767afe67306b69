#pragma once
// Reading YAML text into node trees.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/yaml/node.hpp"

namespace corbel::yaml {

// Parses every document of `text`, in order. A text without documents (empty, or only comments)
// gives an empty list. A syntax error anywhere fails the whole call with yaml::Error carrying the
// parser's description and position. Every node carries its position; an empty value (`key:`
// followed by nothing) is a null positioned just after the ":" or "-" that introduces it.
//
// Aliases stay alias nodes referring to their anchored node. What they would add when expanded
// (one per node plus the bytes of each scalar, summed over every alias of the text) is capped at
// kMaxAliasExpansion, so a small text cannot grow into an unbounded tree when it is converted or
// written back: past the cap the call fails with "YAML aliases expand to more than 1000000 nodes
// and characters" at the alias that crossed it.
std::vector<Node> parse_documents(std::string_view text);

inline constexpr std::uint64_t kMaxAliasExpansion = 1'000'000;

}  // namespace corbel::yaml
