#pragma once
// Turning the tags file's asset mentions into graph assets: the lookup of one mention among
// the graph's assets, the messages for mentions that match no asset or several, and the
// resolution of every configured tag into a processed tag ready to join the graph.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/graph/access_graph.hpp"
#include "core/graph/tags/tag_parser_text.hpp"
#include "core/graph/tags/tags_file.hpp"
#include "core/model/node.hpp"
#include "core/model/typed_indices.hpp"
#include "core/translate/processed_nodes.hpp"

namespace corbel::core::graph::tags {

// The connector name under which the tags file's tags enter the graph.
inline constexpr std::string_view kTagsFileConnector = "Corbel";

// An asset node as the lookup sees it: its match text is "<connector>::<path>" (the display text
// without the asset type), compared exactly and lower-cased.
struct AssetCandidate {
  model::NodeIndex index;
  const model::CorbelNode* node = nullptr;
  std::string match_text;
  std::string lowered_match_text;
  model::AssetType asset_type;
};

// Every asset node of the graph, in ascending index order.
std::vector<AssetCandidate> asset_candidates(const AccessGraph& graph);

// The candidates a mention matches, in candidate order. Only candidates of exactly the named
// type count, when a type is named. A single candidate whose match text ends with the name
// (exactly, else ignoring case) is the match; otherwise every candidate whose lower-cased match
// text contains the lower-cased name anywhere.
std::vector<const AssetCandidate*> find_matching_assets(
    std::string_view name, const std::optional<std::string>& asset_type,
    const std::vector<AssetCandidate>& candidates);

// A mention that did not resolve to exactly one asset.
struct AssetMatchError {
  enum class Kind {
    Ambiguous,               // two or more assets match
    NotFoundWithCandidates,  // none with the type, two or more when the type is ignored
    NotFound,                // none, and at most one when the type is ignored
  };
  // An asset named in a message: its full name without the type, and its type.
  struct Candidate {
    std::string name;
    std::string asset_type;
    bool operator==(const Candidate&) const = default;
  };

  Kind kind = Kind::NotFound;
  std::string name;
  std::optional<std::string> asset_type;
  std::size_t position = 0;  // byte offset of the mention in the tags file
  std::vector<Candidate> candidates;

  bool operator==(const AssetMatchError&) const = default;
};

// "unable to disambiguate asset:\n - name: ...", "unable to find asset with:\n..." or
// "unable to find asset:\n - name: ...".
std::string format_asset_match_error(const AssetMatchError& error);
// The pieces of "error at " + the snippet at the mention + line break + the error's text + line
// break.
std::vector<ErrorPiece> yaml_error_at(std::string_view text, const AssetMatchError& error);

// One processed tag per configured tag, named by the tag, with the resolved assets in
// `applied_to` and `removed_from` and "Corbel" as connector. When any mention does not resolve
// to exactly one asset, throws one Error listing every such mention ("error at " blocks joined
// by a blank line), in file order.
std::vector<translate::ProcessedTag> resolve_tag_assets(
    std::unordered_map<std::string, TagConfig> configs, const AccessGraph& graph,
    std::string_view text);

}  // namespace corbel::core::graph::tags
