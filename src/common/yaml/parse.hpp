#pragma once
// Reading YAML text into node trees.

#include <cstddef>
#include <cstdint>
#include <optional>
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
//
// Nesting and documents are bounded too. Collections nested deeper than kMaxNesting are refused
// ("YAML collections nested deeper than 64 levels") at the collection that goes past the bound,
// before the tree builder's parser reads the text (the reference parser's cost grows with the
// square of the nesting, so it stops there too). A text of more than kMaxDocuments documents is
// refused, and so is a text that the tree builder's parser reads as more documents than the
// reference parser finds in it.
//
// The escapes "\N" and "\_" of double-quoted scalars are the characters U+0085 and U+00A0, in
// UTF-8 like the rest of the text.
std::vector<Node> parse_documents(std::string_view text);

namespace detail {
// The two ways parse_documents reads a text: in one pass of the reference parser, building the
// tree from its events, or with the reference parser's check followed by yaml-cpp's reading,
// kept for the texts on which the two parsers part ways (for which the one pass gives nullopt).
// Both give the same trees, positions and errors wherever the one pass is taken.
std::optional<std::vector<Node>> parse_documents_one_pass(std::string_view text);
std::vector<Node> parse_documents_two_passes(std::string_view text);
}  // namespace detail

inline constexpr std::uint64_t kMaxAliasExpansion = 1'000'000;
inline constexpr std::size_t kMaxNesting = 64;
inline constexpr std::size_t kMaxDocuments = 1000;

}  // namespace corbel::yaml
