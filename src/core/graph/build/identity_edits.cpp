#include "core/graph/build/identity_edits.hpp"

#include <utility>
#include <vector>

#include "common/error.hpp"
#include "core/graph/build/graph_editor.hpp"

namespace corbel::core::graph::build {

namespace {

using model::ConnectorNamespace;
using model::NodeIndex;
using model::NodeName;
using model::UserAttributes;

UserAttributes& user_attributes_at(Graph& store, NodeIndex index) {
  model::CorbelNode* node = store.graph.node_weight(index);
  UserAttributes* user = node ? node->get_if<UserAttributes>() : nullptr;
  if (user == nullptr) throw Error("requires a node type");
  return *user;
}

}  // namespace

void move_user_identities(AccessGraph& graph, const IdentityMoves& moves) {
  const GraphEditor edit(graph);
  Graph& store = edit.store();
  for (const NodeName& user : moves.added_users) {
    if (user.kind() != model::NameKind::User) {
      throw Error("invalid node name: expecting NodeName::User");
    }
    store.add_node(UserAttributes::new_user(user, {}, {}, std::nullopt));
  }

  auto old_owner_of = [&](const translate::UserIdentity& identity) -> const NodeName& {
    auto found = moves.lost.find(identity);
    if (found == moves.lost.end()) throw Error("unable to find origin for user identifier");
    return found->second;
  };

  std::vector<EdgeRedirect> redirects;
  std::map<NodeIndex, std::set<ConnectorNamespace>> connectors_gained;
  std::map<NodeIndex, std::set<ConnectorNamespace>> connectors_lost;
  for (const auto& [identity, new_owner] : moves.gained) {
    auto target = store.untyped_index_from_name(new_owner);
    if (!target) throw Error("unable to find source node");
    auto source = store.untyped_index_from_name(old_owner_of(identity));
    if (!source) throw Error("unable to find original node");
    auto edges = store.edges_for_connector(*source, *target, identity.first);
    redirects.insert(redirects.end(), edges.begin(), edges.end());
    connectors_gained[*target].insert(identity.first);
    connectors_lost[*source].insert(identity.first);
  }
  store.redirect_edges(std::move(redirects));
  for (const auto& [index, connectors] : connectors_lost) {
    UserAttributes& user = user_attributes_at(store, index);
    for (const auto& connector : connectors) user.connectors.erase(connector);
  }
  for (const auto& [index, connectors] : connectors_gained) {
    UserAttributes& user = user_attributes_at(store, index);
    user.connectors.insert(connectors.begin(), connectors.end());
  }

  translate::Translator& translator = edit.translator();
  for (const auto& [identity, new_owner] : moves.gained) {
    translator.update_user_map(identity.first, identity.second, old_owner_of(identity), new_owner);
  }
  // Each update drops the old owner's entry of the connector, which may be the entry that an
  // earlier update gave it (two users that swap accounts): the new owners' entries are set again
  // once every old entry is gone.
  for (const auto& [identity, new_owner] : moves.gained) {
    translator.global_to_local.users[identity.first].insert_or_assign(new_owner, identity.second);
  }

  for (const NodeName& user : moves.removed_users) {
    auto index = store.untyped_index_from_name(user);
    if (!index) {
      throw Error("unable to remove user " + user.display() + ": couldn't find node index");
    }
    store.remove_node(*index);
  }
}

}  // namespace corbel::core::graph::build
