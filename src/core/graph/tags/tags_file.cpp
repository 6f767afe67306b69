#include "core/graph/tags/tags_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/yaml/parse.hpp"
#include "common/yaml/read.hpp"
#include "core/graph/tags/tag_parser_text.hpp"

namespace corbel::core::graph::tags {

namespace {

constexpr std::size_t kContextLines = 2;

// The error `message` followed by the snippet of `node` in `text`.
SnippetError error_at(std::string message, std::string_view text, const yaml::Node& node) {
  return SnippetError({std::move(message), error_snippet(text, node.mark().offset, kContextLines)});
}

const std::vector<std::string>& tag_entry_keys() {
  static const std::vector<std::string> keys = {
      "description", "value",      "pass_through_lineage", "pass_through_hierarchy",
      "apply_to",    "remove_from"};
  return keys;
}

const std::vector<std::string>& tag_asset_keys() {
  static const std::vector<std::string> keys = {"name", "type"};
  return keys;
}

// A tag entry or an asset reference holds only its own keys, each once: a misspelt key would
// otherwise drop what it holds without a word.
void check_tag_keys(const yaml::Node& map, std::string_view holder,
                    const std::vector<std::string>& allowed, std::string_view text) {
  std::vector<std::string> seen;
  for (const yaml::MapEntry& entry : map.entries()) {
    const yaml::Node& key = entry.key;
    const bool known =
        key.is_string() && std::find(allowed.begin(), allowed.end(), key.text()) != allowed.end();
    if (!known) {
      const yaml::Error refused = yaml::unknown_key_error(key, holder, allowed);
      throw error_at(refused.description() + "; " + refused.hint() + ": ", text, key);
    }
    if (std::find(seen.begin(), seen.end(), key.text()) != seen.end()) {
      throw error_at(fmt::format("duplicate key `{}`; give each key once: ", key.text()), text,
                     key);
    }
    seen.push_back(key.text());
  }
}

}  // namespace

std::vector<TagAssetRef> parse_tag_asset_list(const yaml::Node& node, std::string_view text) {
  const yaml::Node& list = node.resolved();
  if (!list.is_sequence()) throw error_at("assets should be a list: ", text, node);
  std::vector<TagAssetRef> refs;
  for (const yaml::Node& item : list.items()) {
    const yaml::Node& resolved = item.resolved();
    if (resolved.is_string()) {
      refs.push_back(TagAssetRef{resolved.text(), std::nullopt, item.mark().offset});
    } else if (resolved.is_map()) {
      check_tag_keys(resolved, "an asset of `apply_to` or `remove_from`", tag_asset_keys(), text);
      auto name = optional_string(resolved, "name", text);
      auto type = optional_string(resolved, "type", text);
      if (!name) throw error_at("asset name can't be blank: ", text, node);
      refs.push_back(TagAssetRef{std::move(*name), std::move(type), item.mark().offset});
    } else {
      throw error_at("unable to parse asset: ", text, item);
    }
  }
  return refs;
}

std::unordered_map<std::string, TagConfig> parse_tags_file(std::string_view text) {
  std::vector<yaml::Node> documents;
  try {
    documents = yaml::parse_documents(text);
  } catch (...) {
    std::throw_with_nested(Error("unable to parse tags file - invalid yaml"));
  }
  std::unordered_map<std::string, TagConfig> tags;
  // A text without any document (empty, or only comments) has no tags, like a null document.
  if (documents.empty()) return tags;
  const yaml::Node& document = documents.front().resolved();
  if (document.is_null()) return tags;
  try {
    yaml::refuse_aliases(document);
  } catch (const yaml::Error& e) {
    throw SnippetError({e.description() + "; " + e.hint() + ": ",
                        error_snippet(text, e.mark() ? e.mark()->offset : 0, kContextLines)});
  }
  if (!document.is_map()) {
    throw Error(
        "improperly formatted tags file: should be a dictionary of tag names and configurations "
        "- please refer to the documentation for more information");
  }
  for (const yaml::MapEntry& entry : document.entries()) {
    const yaml::Node& key = entry.key.resolved();
    std::string name;
    if (key.is_string()) {
      name = key.text();
    } else if (!key.is_null()) {
      throw error_at("tag name not a string: ", text, entry.key);
    }
    if (tags.contains(name)) {
      throw error_at(fmt::format("the tag `{}` is defined twice; define each tag once: ", name),
                     text, entry.key);
    }
    const yaml::Node& body = entry.value;
    if (body.is_map()) check_tag_keys(body, "a tag", tag_entry_keys(), text);
    TagConfig tag;
    tag.position = entry.key.mark().offset;
    tag.description = optional_string(body, "description", text);
    tag.value = optional_string(body, "value", text);
    tag.pass_through_lineage = optional_bool(body, "pass_through_lineage", text).value_or(false);
    tag.pass_through_hierarchy =
        optional_bool(body, "pass_through_hierarchy", text).value_or(false);
    if (const yaml::Node* apply_to = find_last(body, "apply_to")) {
      tag.apply_to = parse_tag_asset_list(*apply_to, text);
    }
    if (const yaml::Node* remove_from = find_last(body, "remove_from")) {
      tag.remove_from = parse_tag_asset_list(*remove_from, text);
    }
    tags.insert_or_assign(std::move(name), std::move(tag));
  }
  return tags;
}

namespace {

// Host of the product documentation (no scheme), as the tags template names it.
constexpr std::string_view kTagsTemplateDocsHost = "docs.corbel.dev";

}  // namespace

std::string tags_template() {
  return std::string("\n") +
         "# This file is tagging assets by attribute.\n"
         "# \n"
         "# For example, you may want to identify a Snowflake table as personally \n"
         "# identifiable information (PII). \n"
         "# See more at " +
         std::string(kTagsTemplateDocsHost) +
         "/docs/getting-started\n"
         "#\n"
         "# pii:\n"
         "#   # Optional - description of the tag\n"
         "#   description: Includes sensitive information \n"
         "#   # Optional - whether the tag should be inherited by assets in the downstream "
         "hierarchy (default: false)\n"
         "#   pass_through_hierarchy: false\n"
         "#   # Optional - whether the tag should be inherited by assets derived from these "
         "assets (default: false)\n"
         "#   pass_through_lineage: true\n"
         "#   # List of assets to be tagged\n"
         "#   apply_to:\n"
         "#       # Can be a full asset name or a unique fragment of an asset name\n"
         "#       - snow::CORBEL_TEST_DB/RAW/IRIS\n"
         "#       # Can also be an object that specifies the name and type of an asset\n"
         "#       - name: snow::CORBEL_TEST_DB/RAW/CUSTOMERS\n"
         "#         type: table\n"
         "#   # Optional - list of assets to have the tag removed from\n"
         "#   remove_from:\n"
         "#       - tableau::My Project/Iris Dashboard\n"
         "\n";
}

}  // namespace corbel::core::graph::tags
