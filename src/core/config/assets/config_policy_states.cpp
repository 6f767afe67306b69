/*
 * Turns the asset files of a project into the policy states they ask for, including the grants
 * that default policies imply for assets already in the graph. Each file is read and checked on
 * its own, possibly on another thread, and the results are merged in walk order. Default policies
 * are then expanded against the graph and filled in from the most specific to the least, behind
 * the grants the files state outright. The reader also returns the set of assets that have a file,
 * which a separate check compares with the assets of the lookup to name those without one.
 */
#include "core/config/assets/config_policy_states.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/concurrency.hpp"
#include "common/error.hpp"
#include "common/panic.hpp"
#include "common/yaml/parse.hpp"
#include "core/config/assets/asset_files.hpp"
#include "core/config/files/name_places.hpp"
#include "core/config/files/parallel_reads.hpp"
#include "core/config/users/error_list.hpp"
#include "core/config/users/group_nodes.hpp"
#include "core/graph/queries/tags.hpp"

namespace corbel::core::config::assets {

namespace {

using model::AssetIndex;
using model::AssetName;
using model::AssetType;

}  // namespace

std::string specificity_key(const NodeName& root, std::string_view matching_path) {
  const auto* asset = root.get_if<AssetName>();
  const std::size_t depth = asset ? asset->path.segments.size() : 0;
  // The padding makes text order agree with number order: "010" sorts after "009", whereas "10"
  // would sort before "9". This holds for depths up to 999.
  std::string key = fmt::format("{:03}", depth);
  std::string_view rest = matching_path;
  for (;;) {
    auto slash = rest.find('/');
    // Without a slash `find` gives npos and `substr` takes all that is left, so the last segment
    // is handled before the loop ends.
    const auto segment = rest.substr(0, slash);
    if (segment == "*") {
      key += '2';
    } else if (segment == "**") {
      key += '1';
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return key;
}

NodesPerGroup nodes_per_group(const users::GroupConfig& groups, const project::Corbel& corbel) {
  return users::nodes_per_group(groups, users::group_connectors(corbel.connector_capabilities()));
}

// Returns the implied policies grouped by specificity key, so that the caller can apply the groups
// in order of precedence. Only concrete policies are produced, and nothing is compared here with
// the grants already in `states`.
std::map<std::string, PolicyStates> expand_default_policies(const PolicyStates& states,
                                                            const graph::AccessGraph& graph) {
  // Grantees of one root, path and type share their targets; the graph is asked once for them.
  using Scope = std::tuple<NodeName, std::string, std::string>;
  std::map<Scope, std::vector<NodeName>> targets_of;

  std::map<std::string, PolicyStates> out;
  for (const auto& [key, state] : states.default_policies) {
    if (key.root.get_if<AssetName>() == nullptr) throw Error("expected an asset node");
    // The platform applies a connector-managed default (a future grant, a project's default
    // permissions) to content created after it; the assets there already keep their own grants,
    // which their files say.
    if (state.connector_managed) continue;
    // The grantee is left out of the key on purpose. Ten grantees with the same root, path and
    // type lead to one graph query, made with the first grantee's name, and nine hits in the map.
    Scope scope{key.root, key.matching_path, key.target_type};
    auto targets = targets_of.find(scope);
    if (targets == targets_of.end()) {
      std::vector<NodeName> names;
      for (AssetIndex target : graph::queries::default_policy_targets(
               graph, NodeName::default_policy(key.root, key.matching_path,
                                               AssetType{key.target_type}, key.grantee))) {
        // Policy keys hold names, so the indices are turned into names once, when the targets are
        // stored.
        names.push_back(graph.graph().node_weight(target.index)->name());
      }
      targets = targets_of.emplace(std::move(scope), std::move(names)).first;
    }
    PolicyStates implied;
    for (const auto& target : targets->second) {
      // Each target gets the default's privileges under the default's own grantee; the metadata of
      // the default is not carried over.
      implied.policies.emplace(PolicyKey{.asset = target, .grantee = key.grantee},
                               PolicyState{.privileges = state.privileges, .metadata = {}});
    }
    out[specificity_key(key.root, key.matching_path)].merge(std::move(implied));
  }
  return out;
}

namespace {

// Where the identifier's `name` stands in an asset file's text, or where the document starts.
yaml::Mark identifier_mark(std::string_view text) {
  // The text is parsed a second time to find the position. That happens only once an error is
  // certain, so files that pass do not pay for it.
  const auto documents = yaml::parse_documents(text);
  if (documents.empty()) return {};
  const yaml::Node* identifier = documents.front().find("identifier");
  if (identifier == nullptr) return documents.front().mark();
  const yaml::Node* name = identifier->find("name");
  // Falls back step by step, from the name to the identifier to the document, so the message has
  // some position even when a key is absent.
  return name ? name->mark() : identifier->mark();
}

// Where the first grant of `privilege` stands in an asset file's text (under `policies` or
// `default policies`), or where the document starts.
yaml::Mark privilege_mark(std::string_view text, std::string_view privilege) {
  // Called only after a privilege was refused, to give that error a place. `policies` is searched
  // before `default policies`, so a privilege in both is reported at its place in the first.
  const auto documents = yaml::parse_documents(text);
  if (documents.empty()) return {};
  const yaml::Node& document = documents.front();
  for (const char* key : {"policies", "default policies"}) {
    const yaml::Node* list = document.find(key);
    // Entries of another shape are passed over, because this search only serves an error message
    // and must not raise one of its own about them.
    if (list == nullptr || !list->is_sequence()) continue;
    for (const auto& item : list->items()) {
      const yaml::Node* privileges = item.find("privileges");
      if (privileges == nullptr || !privileges->is_sequence()) continue;
      for (const auto& name : privileges->items()) {
        if (name.is_scalar() && name.text() == privilege) return name.mark();
      }
    }
  }
  return document.mark();
}

// An identifier that names no asset of the last fetch: a slip in its name, type or connector, or
// an asset made on the platform since.
[[noreturn]] void refuse_unknown_asset(const std::filesystem::path& path, std::string_view text,
                                       const files::YamlAssetIdentifier& identifier) {
  const yaml::Mark at = identifier_mark(text);
  throw Error(fmt::format(
      "{}: no asset `{}::{}`{} in the last fetch at line {} column {}; check the identifier's "
      "`name`, `asset type` and `connector` (the names are compared exactly), or run `corbel "
      "fetch` if the asset is new, which writes its file",
      path.string(), identifier.connector, identifier.name,
      identifier.asset_type ? fmt::format(" ({})", *identifier.asset_type) : std::string(),
      at.line + 1, at.column + 1));
}

// A privilege the connector shows but refuses to grant, named with its place and the
// connector's reason, before anything else of the file is checked.
void refuse_ungrantable_privileges(const std::filesystem::path& path, std::string_view text,
                                   const files::YamlAssetDoc& doc, const AssetLookup& lookup) {
  // A connector without known capabilities, or one that refuses nothing, leaves nothing to
  // compare.
  const auto* capabilities = lookup.capabilities(doc.identifier.connector);
  if (capabilities == nullptr || capabilities->refused_privileges.empty()) return;
  const auto check = [&](const std::optional<std::set<std::string>>& privileges) {
    if (!privileges) return;
    // The privileges are a sorted set, so when a policy holds several refused ones, the first in
    // text order is reported, whatever their order in the file.
    for (const auto& privilege : *privileges) {
      const auto refused = capabilities->refused_privileges.find(privilege);
      if (refused == capabilities->refused_privileges.end()) continue;
      throw Error(
          fmt::format("{}: the privilege `{}`{} cannot be granted: {}", path.string(), privilege,
                      files::position_text(files::find_value_mark(text, "privileges", privilege)),
                      refused->second));
    }
  };
  for (const auto& policy : doc.policies) check(policy.privileges);
  for (const auto& policy : doc.default_policies) check(policy.privileges);
}

// The asset one file is about and the states of its grants; a read error is the file's own, a
// check error comes with the file's name.
struct FileStates {
  // A default-constructed value stands in for a file the search could not read; it is never
  // merged, because that item's error is thrown first.
  NodeName asset;
  PolicyStates states;
};

// Runs the checks in a fixed order, which decides the error shown when a file has several:
// parsing, an unknown asset, a privilege the connector refuses, the full check against the lookup,
// and last a half grant. It changes nothing shared, and the merge is left to the caller, as calls
// for different files may overlap.
FileStates file_policy_states(const std::filesystem::path& project_dir,
                              const files::ListedFile& listed, const AssetLookup& lookup,
                              const NodesPerGroup& nodes) {
  const std::filesystem::path& path = listed.item.path;
  // Declared outside the call because `text` may refer to it and is used down to the end of the
  // function.
  std::string unread_text;
  const std::string_view text = files::text_of(listed, project_dir, unread_text);
  const auto read = files::with_file_path(path, [&] { return read_asset_doc(path, text); });
  const auto& doc = read.doc;
  const auto& identifier = doc.identifier;
  // An empty result means an unknown asset only for a connector whose capabilities are known.
  // Files of other connectors go on to the checks below.
  if (lookup.capabilities(identifier.connector) != nullptr &&
      lookup.assets(identifier.connector, identifier.asset_type, identifier.name).empty()) {
    refuse_unknown_asset(path, text, identifier);
  }
  refuse_ungrantable_privileges(path, text, doc, lookup);
  FileStates file =
      with_context(fmt::format("problem with configuration file: {}", path.string()), [&] {
        // Caught inside the context wrapper, so the error gains its line and column first and the
        // file's name is then put around it. Caught outside, it would no longer arrive as this
        // type if the wrapper changes it.
        try {
          return FileStates{.asset = doc_asset(doc, lookup),
                            .states = check_asset_doc(doc, lookup, nodes, text)};
        } catch (const UnsupportedPrivilege& refused) {
          const yaml::Mark at = privilege_mark(text, refused.privilege());
          throw refused.with_position(at.line + 1, at.column + 1);
        }
      });
  // Held back until the other checks have passed, so that any error of theirs is reported in its
  // place.
  if (read.half_grant) files::throw_with_file_path(path, *read.half_grant);
  return file;
}

// At most this many assets without a file are named; the count says how many there are.
constexpr std::size_t kNamedMissingAssets = 5;

}  // namespace

PolicyStates get_config_policy_states(const project::Corbel& corbel,
                                      const graph::AccessGraph& graph,
                                      const users::GroupConfig& groups, diagnostics::Sink& sink) {
  return get_config_policy_states(AssetLookup(corbel, graph), nodes_per_group(groups, corbel),
                                  corbel.project_dir, sink);
}

// For callers that want the states alone; the set of assets with files is dropped.
PolicyStates get_config_policy_states(const AssetLookup& lookup, const NodesPerGroup& nodes,
                                      const std::filesystem::path& project_dir,
                                      diagnostics::Sink& sink) {
  return read_config_side(lookup, nodes, project_dir, sink).states;
}

// Lists the asset files itself and marks them as unread, so the text of each is read while that
// file is checked.
ConfigSide read_config_side(const AssetLookup& lookup, const NodesPerGroup& nodes,
                            const std::filesystem::path& project_dir, diagnostics::Sink& sink) {
  return read_config_side(lookup, nodes, project_dir,
                          files::unread(get_asset_config_paths(project_dir).collect()), sink);
}

ConfigSide read_config_side(const AssetLookup& lookup, const NodesPerGroup& nodes,
                            const std::filesystem::path& project_dir,
                            const std::vector<files::ListedFile>& items, diagnostics::Sink& sink) {
  ConfigSide side;
  PolicyStates& result = side.states;

  // The files are checked on several threads; their states are merged, and the first error
  // thrown, in walk order.
  auto outcomes = concurrency::map_all_bounded(
      files::file_read_threads(), items, [&](const files::ListedFile& item) {
        // A search error must not be thrown from here. The empty result keeps its slot, and the
        // loop below throws the error when its turn comes.
        return item.item.error ? FileStates{}
                               : file_policy_states(project_dir, item, lookup, nodes);
      });
  OrderedPolicyMerge merged(result);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Comes before the outcome is taken, because the outcome of such an item is only a
    // placeholder.
    glob::throw_if_unreadable(items[i].item);
    FileStates file = std::move(outcomes[i].get());
    side.assets_with_files.insert(std::move(file.asset));
    merged.merge(std::move(file.states), sink);
  }

  // Every file has to be merged by now: a default policy in one file can imply grants on assets
  // whose own files come later in the walk.
  auto implied = expand_default_policies(result, lookup.graph());
  // Goes from the greatest key to the least, and `try_emplace` leaves an existing entry alone. A
  // grant stated in a file therefore wins over any implied one, and for the same asset and grantee
  // the default keyed "0022" wins over the one keyed "0012". Privileges are not combined; the
  // first entry stands whole.
  for (auto it = implied.rbegin(); it != implied.rend(); ++it) {
    for (auto& [key, state] : it->second.policies)
      result.policies.try_emplace(key, std::move(state));
    for (auto& [key, state] : it->second.default_policies) {
      result.default_policies.try_emplace(key, std::move(state));
    }
  }

  // Has to follow the expansion, which reads these entries. Defaults that are not managed by a
  // connector now live on as the policies they implied; the managed ones were not expanded and
  // stay as defaults.
  std::erase_if(result.default_policies,
                [](const auto& entry) { return !entry.second.connector_managed; });
  return side;
}

// Throws one error covering all assets that lack a file, and returns quietly when there are none.
// `with_files` is meant to be the set gathered while the files were read, and is compared by whole
// node name.
void refuse_assets_without_files(const AssetLookup& lookup,
                                 const std::unordered_set<NodeName>& with_files,
                                 const std::filesystem::path& project_dir) {
  const auto& graph = lookup.graph();
  // Assets whose names read alike cannot be told apart by a file's identifier.
  std::vector<NodeName> missing;
  for (NodeName& name : lookup.distinct_assets()) {
    const auto* asset = name.get_if<AssetName>();
    // Assets of a connector without known capabilities are not required to have a file.
    if (asset == nullptr || lookup.capabilities(asset->connector) == nullptr) continue;
    if (with_files.contains(name)) continue;
    missing.push_back(std::move(name));
  }
  if (missing.empty()) return;
  // Sorted before the list is cut, so that the same assets are named on every run.
  std::sort(missing.begin(), missing.end(), model::display_text_order);
  // Built only once something is missing, since it works out the directory of every asset in the
  // graph.
  const AssetLayout layout(graph);
  users::ErrorList findings;
  for (std::size_t i = 0; i < missing.size() && i < kNamedMissingAssets; ++i) {
    const NodeName& name = missing[i];
    // The layout is asked by index while the lookup gave names, so each name is traced back
    // through the graph's store. A name not found there means the lookup and the graph no longer
    // match, which is a programming error and not one of the configuration.
    const auto index = graph.store().nodes.assets.find(name);
    if (index == graph.store().nodes.assets.end()) panic("the asset lookup outlived its graph");
    findings.push_back(
        fmt::format("missing configuration for asset {}: no file at {}", name.display(),
                    asset_file_path(project_dir, layout.rel_dir(AssetIndex{index->second}))
                        .lexically_relative(project_dir)
                        .string()));
  }
  // With eight assets missing, five are named and this line says "and 3 more", while the headline
  // gives the full count of 8.
  if (missing.size() > kNamedMissingAssets) {
    findings.push_back(fmt::format("and {} more", missing.size() - kNamedMissingAssets));
  }
  throw users::FindingsError(
      fmt::format("missing configuration for {} {} of the last fetch; `corbel fetch` writes the "
                  "files of the assets that have none, with the access they hold now (to take "
                  "access away, edit an asset's file: an empty `policies` list grants nothing)",
                  missing.size(), missing.size() == 1 ? "asset" : "assets"),
      std::move(findings));
}

}  // namespace corbel::core::config::assets
