#include "core/graph/tags/tag_resolution.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <ranges>

#include "common/error.hpp"
#include "common/text/unicode_case.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/tags/tag_parser_text.hpp"
#include "core/model/doubled_quotes.hpp"

namespace corbel::core::graph::tags {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;

namespace {

bool type_matches(const AssetCandidate& candidate, const std::optional<std::string>& asset_type) {
  return !asset_type || candidate.asset_type.value == *asset_type;
}

std::vector<const AssetCandidate*> ending_with(std::string_view name,
                                               const std::optional<std::string>& asset_type,
                                               const std::vector<AssetCandidate>& candidates,
                                               bool lowered) {
  std::vector<const AssetCandidate*> out;
  for (const auto& candidate : candidates) {
    const std::string& text = lowered ? candidate.lowered_match_text : candidate.match_text;
    if (type_matches(candidate, asset_type) && text.ends_with(name)) out.push_back(&candidate);
  }
  return out;
}

// " - name: <name>" and, with a type, "\n   asset_type: <type>".
std::string mention_text(std::string_view name, const std::optional<std::string>& asset_type) {
  std::string out = " - name: " + std::string(name);
  if (asset_type) out += "\n   asset_type: " + *asset_type;
  return out;
}

std::string candidate_texts(const std::vector<AssetMatchError::Candidate>& candidates) {
  auto texts = candidates | std::views::transform([](const AssetMatchError::Candidate& c) {
                 return mention_text(c.name, c.asset_type);
               });
  return fmt::to_string(fmt::join(texts, "\n"));
}

std::vector<AssetMatchError::Candidate> as_message_candidates(
    const std::vector<const AssetCandidate*>& matches) {
  std::vector<AssetMatchError::Candidate> out;
  out.reserve(matches.size());
  for (const auto* match : matches) out.push_back({match->match_text, match->asset_type.value});
  return out;
}

// The tag's assets for one list of mentions; mentions that do not resolve to exactly one
// asset are added to `errors`.
translate::NodeNameSet resolve_mentions(const std::optional<std::vector<TagAssetRef>>& mentions,
                                        const std::vector<AssetCandidate>& candidates,
                                        std::vector<AssetMatchError>& errors) {
  translate::NodeNameSet resolved;
  if (!mentions) return resolved;
  for (const auto& mention : *mentions) {
    auto matches = find_matching_assets(mention.name, mention.asset_type, candidates);
    if (matches.size() == 1) {
      resolved.insert(matches.front()->node->name());
      continue;
    }
    AssetMatchError error;
    error.name = mention.name;
    error.asset_type = mention.asset_type;
    error.position = mention.position;
    if (matches.size() >= 2) {
      error.kind = AssetMatchError::Kind::Ambiguous;
      error.candidates = as_message_candidates(matches);
    } else {
      auto untyped = find_matching_assets(mention.name, std::nullopt, candidates);
      if (untyped.size() >= 2) {
        error.kind = AssetMatchError::Kind::NotFoundWithCandidates;
        error.candidates = as_message_candidates(untyped);
      } else {
        error.kind = AssetMatchError::Kind::NotFound;
      }
    }
    errors.push_back(std::move(error));
  }
  return resolved;
}

}  // namespace

std::vector<AssetCandidate> asset_candidates(const AccessGraph& graph) {
  std::vector<AssetCandidate> out;
  graph.graph().for_each_node([&](NodeIndex index, const CorbelNode& node) {
    if (node.kind() != NodeKind::Asset) return;
    auto [text, asset_type] = node.asset_label();
    AssetCandidate candidate;
    candidate.index = index;
    candidate.node = &node;
    candidate.lowered_match_text = text::unicode_lowercase(text);
    candidate.match_text = std::move(text);
    candidate.asset_type = std::move(asset_type);
    out.push_back(std::move(candidate));
  });
  std::sort(out.begin(), out.end(),
            [](const AssetCandidate& a, const AssetCandidate& b) { return a.index < b.index; });
  return out;
}

std::vector<const AssetCandidate*> find_matching_assets(
    std::string_view name, const std::optional<std::string>& asset_type,
    const std::vector<AssetCandidate>& candidates) {
  auto exact = ending_with(name, asset_type, candidates, false);
  if (exact.size() == 1) return exact;
  if (exact.empty()) {
    // A tag bootstrapped when cuals doubled the double quotes of Snowflake names.
    if (const auto single = model::cual::name_of_doubled_quote_form(name)) {
      auto found = find_matching_assets(*single, asset_type, candidates);
      if (!found.empty()) return found;
    }
  }
  const std::string lowered = text::unicode_lowercase(name);
  if (exact.empty()) {
    auto folded = ending_with(lowered, asset_type, candidates, true);
    if (folded.size() == 1) return folded;
  }
  std::vector<const AssetCandidate*> out;
  for (const auto& candidate : candidates) {
    if (type_matches(candidate, asset_type) &&
        candidate.lowered_match_text.find(lowered) != std::string::npos) {
      out.push_back(&candidate);
    }
  }
  return out;
}

std::string format_asset_match_error(const AssetMatchError& error) {
  const std::string mention = mention_text(error.name, error.asset_type);
  switch (error.kind) {
    case AssetMatchError::Kind::Ambiguous:
      return "unable to disambiguate asset:\n" + mention +
             "\ncould refer to any of the following:\n" + candidate_texts(error.candidates);
    case AssetMatchError::Kind::NotFoundWithCandidates:
      return "unable to find asset with:\n" + mention + "\ndid you mean one of the following:\n" +
             candidate_texts(error.candidates);
    case AssetMatchError::Kind::NotFound:
      break;
  }
  return "unable to find asset:\n" + mention;
}

std::vector<ErrorPiece> yaml_error_at(std::string_view text, const AssetMatchError& error) {
  return {std::string("error at "), error_snippet(text, error.position, 2),
          "\n" + format_asset_match_error(error) + "\n"};
}

std::vector<translate::ProcessedTag> resolve_tag_assets(
    std::unordered_map<std::string, TagConfig> configs, const AccessGraph& graph,
    std::string_view text) {
  const std::vector<AssetCandidate> candidates = asset_candidates(graph);

  // The map has no order of its own; going through the tags in file order lists the unresolved
  // mentions in the order a reader of the file meets them.
  std::vector<std::pair<std::string, TagConfig>> ordered(std::make_move_iterator(configs.begin()),
                                                         std::make_move_iterator(configs.end()));
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return a.second.position != b.second.position ? a.second.position < b.second.position
                                                  : a.first < b.first;
  });

  std::vector<AssetMatchError> errors;
  std::vector<translate::ProcessedTag> tags;
  tags.reserve(ordered.size());
  for (auto& [name, config] : ordered) {
    translate::ProcessedTag tag;
    tag.name = NodeName::tag(name);
    tag.description = std::move(config.description);
    tag.value = std::move(config.value);
    tag.pass_through_hierarchy = config.pass_through_hierarchy;
    tag.pass_through_lineage = config.pass_through_lineage;
    tag.applied_to = resolve_mentions(config.apply_to, candidates, errors);
    tag.removed_from = resolve_mentions(config.remove_from, candidates, errors);
    tag.connector = std::string(kTagsFileConnector);
    tags.push_back(std::move(tag));
  }

  if (!errors.empty()) {
    std::vector<ErrorPiece> pieces;
    for (const AssetMatchError& error : errors) {
      if (!pieces.empty()) pieces.emplace_back(std::string("\n\n"));
      std::ranges::move(yaml_error_at(text, error), std::back_inserter(pieces));
    }
    throw SnippetError(std::move(pieces));
  }
  return tags;
}

}  // namespace corbel::core::graph::tags
