#pragma once
// The project's tags file: tag names mapped to their description, value, pass-through flags and
// the assets they apply to or are removed from. Problems are reported with a snippet of the file
// around the offending node.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/yaml/node.hpp"

namespace corbel::core::graph::tags {

// One asset reference: a name (a full asset name or a fragment of one) and optionally the
// asset's type.
struct TagAssetRef {
  std::string name;
  std::optional<std::string> asset_type;
  std::size_t position = 0;  // byte offset of the list item in the file

  bool operator==(const TagAssetRef&) const = default;
};

// One tag as read; its name is the key under which it is stored.
struct TagConfig {
  std::optional<std::string> description;
  std::optional<std::string> value;
  bool pass_through_lineage = false;
  bool pass_through_hierarchy = false;
  std::optional<std::vector<TagAssetRef>> apply_to;     // file order
  std::optional<std::vector<TagAssetRef>> remove_from;  // file order
  std::size_t position = 0;                             // byte offset of the tag name

  bool operator==(const TagConfig&) const = default;
};

// Reads the whole tags file. An empty or null document means no tags. The first problem ends the
// parse with corbel::Error (texts and snippets as in tag_parser_text.hpp); a YAML syntax error is
// "unable to parse tags file - invalid yaml" with the reader's error as its cause. A tag name
// given twice, a key that a tag or an asset reference may not hold ("unknown key `<key>`; a tag
// may hold ...; did you mean ...?"), a key given twice and an alias are refused, each with its
// snippet.
std::unordered_map<std::string, TagConfig> parse_tags_file(std::string_view text);

// Reads a list of asset references: each item a string (the name) or a mapping with `name`
// (required) and `type`. Errors: "assets should be a list: ", "asset name can't be blank: " (at
// the list) and "unable to parse asset: " (at the item), each followed by the snippet.
std::vector<TagAssetRef> parse_tag_asset_list(const yaml::Node& node, std::string_view text);

// The 25 lines a new project's tags file starts with: every non-empty line is a comment, so the
// file holds no tags.
std::string tags_template();

}  // namespace corbel::core::graph::tags
