// The graph file: the whole access graph as one record in the compact encoding, written whole
// and read back with every count, index and enumeration checked.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/text/utf8.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/byte_codec.hpp"

namespace corbel::core::access_graph {

namespace codec {

std::string ByteReader::text() {
  std::size_t at = position();
  std::size_t n = count(1);
  std::string_view bytes = take(n);
  if (!corbel::text::is_valid_utf8(bytes)) fail_at(at, "text is not valid UTF-8");
  return std::string(bytes);
}

}  // namespace codec

namespace {

using codec::ByteReader;
using codec::ByteWriter;

// The highest slot count the file may describe; the index 0xFFFFFFFF means "no slot".
constexpr std::uint64_t kMaxSlots = 4'294'967'294ULL;
// Names nest only inside default-policy names; real data nests one level.
constexpr int kMaxNameDepth = 32;

constexpr std::size_t kMinNameSize = 4 + 8;  // variant index and one empty text
constexpr std::size_t kMinIdSize = 8 + 16;

// ---- writing ----

void write_name(ByteWriter& w, const NodeName& name);

void write_optional_text(ByteWriter& w, const std::optional<std::string>& s) {
  w.flag(s.has_value());
  if (s) w.text(*s);
}

void write_id(ByteWriter& w, const NodeId& id) {
  w.count(16);
  w.raw(id.data, 16);
}

template <class Set>
void write_text_set(ByteWriter& w, const Set& set) {
  w.count(set.size());
  for (const auto& s : set) w.text(s);
}

void write_metadata(ByteWriter& w, const Metadata& m) {
  w.count(m.size());
  for (const auto& [k, v] : m) {
    w.text(k);
    w.text(v);
  }
}

void write_name(ByteWriter& w, const NodeName& name) {
  w.u32(static_cast<std::uint32_t>(name.kind()));
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, UserName> || std::is_same_v<T, TagName>) {
          w.text(n.name);
        } else if constexpr (std::is_same_v<T, GroupName> || std::is_same_v<T, PolicyName>) {
          w.text(n.name);
          w.text(n.origin);
        } else if constexpr (std::is_same_v<T, AssetName>) {
          w.text(n.connector);
          w.flag(n.asset_type.has_value());
          if (n.asset_type) w.text(n.asset_type->value);
          write_text_set(w, n.path.segments);
        } else {
          write_name(w, *n.root_node);
          w.text(n.matching_path);
          w.text(n.target_type.value);
          write_name(w, *n.grantee);
        }
      },
      name.variant());
}

void write_node(ByteWriter& w, const CorbelNode& node) {
  w.u32(static_cast<std::uint32_t>(node.kind()));
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        write_name(w, a.name);
        write_id(w, a.id);
        if constexpr (std::is_same_v<T, GroupAttributes>) {
          write_metadata(w, a.metadata);
        } else if constexpr (std::is_same_v<T, UserAttributes>) {
          w.count(a.identifiers.size());
          for (const auto& i : a.identifiers) {
            w.u32(static_cast<std::uint32_t>(i.kind));
            if (i.kind != UserIdentifier::Kind::Unknown) w.text(i.value);
          }
          write_metadata(w, a.metadata);
        } else if constexpr (std::is_same_v<T, AssetAttributes>) {
          w.text(a.asset_type.value);
          write_metadata(w, a.metadata);
        } else if constexpr (std::is_same_v<T, TagAttributes>) {
          write_optional_text(w, a.description);
          write_optional_text(w, a.value);
          w.flag(a.pass_through_hierarchy);
          w.flag(a.pass_through_lineage);
        } else if constexpr (std::is_same_v<T, PolicyAttributes>) {
          write_text_set(w, a.privileges);
          w.flag(a.pass_through_hierarchy);
          w.flag(a.pass_through_lineage);
        } else {
          write_text_set(w, a.privileges);
          w.text(a.matching_path);
          write_metadata(w, a.metadata);
          w.text(a.target_type.value);
        }
        write_text_set(w, a.connectors);
      },
      node.variant());
}

template <class Key, class WriteKey>
void write_index_map(ByteWriter& w, const NodeIndexMap<Key>& map, WriteKey&& write_key) {
  w.count(map.size());
  for (const auto& [k, v] : map) {
    write_key(k);
    w.u32(v.value);
  }
}

template <class Key, class WriteKey>
void write_per_kind(ByteWriter& w, const PerKindMaps<Key>& maps, WriteKey&& write_key) {
  for (const auto* m : {&maps.assets, &maps.users, &maps.groups, &maps.tags, &maps.policies,
                        &maps.default_policies}) {
    write_index_map(w, *m, write_key);
  }
}

void write_store(ByteWriter& w, const Graph& store) {
  const DirectedGraph& g = store.graph;
  const std::uint32_t node_bound = g.node_bound();
  w.count(g.node_count());
  g.for_each_node([&](NodeIndex, const CorbelNode& n) { write_node(w, n); });
  w.count(node_bound - g.node_count());
  for (std::uint32_t i = 0; i < node_bound; ++i) {
    if (!g.contains_node(NodeIndex{i})) w.u32(i);
  }
  w.u32(1);  // directed
  const std::uint32_t edge_bound = g.edge_bound();
  w.count(edge_bound);
  for (std::uint32_t e = 0; e < edge_bound; ++e) {
    auto ends = g.edge_endpoints(EdgeIndex{e});
    w.flag(ends.has_value());
    if (ends) {
      w.u32(ends->first.value);
      w.u32(ends->second.value);
      w.u32(static_cast<std::uint32_t>(*g.edge_weight(EdgeIndex{e})));
    }
  }
  write_per_kind(w, store.nodes, [&](const NodeName& n) { write_name(w, n); });
  write_per_kind(w, store.node_ids, [&](const NodeId& id) { write_id(w, id); });
  write_index_map(w, store.partial_match_mapping.names,
                  [&](const NodeName& n) { write_name(w, n); });
  w.count(store.partial_match_mapping.duplicates.size());
  for (const auto& n : store.partial_match_mapping.duplicates) write_name(w, n);
}

void write_time(ByteWriter& w, const std::optional<OffsetDateTime>& t) {
  w.flag(t.has_value());
  if (!t) return;
  w.i32(t->year);
  w.u16(t->ordinal);
  w.u8(t->hour);
  w.u8(t->minute);
  w.u8(t->second);
  w.u32(t->nanosecond);
  w.i8(t->offset_hours);
  w.i8(t->offset_minutes);
  w.i8(t->offset_seconds);
}

void write_permission(ByteWriter& w, const EffectivePermission& p) {
  w.text(p.privilege);
  w.u32(static_cast<std::uint32_t>(p.mode.kind));
  if (p.mode.kind == PermissionMode::Kind::Other) w.text(p.mode.other);
  write_text_set(w, p.reasons);
}

void write_translator(ByteWriter& w, const translate::Translator& t) {
  for (const auto* m :
       {&t.global_to_local.users, &t.global_to_local.groups, &t.global_to_local.policies}) {
    w.count(m->size());
    for (const auto& [connector, inner] : *m) {
      w.text(connector);
      w.count(inner.size());
      for (const auto& [name, local] : inner) {
        write_name(w, name);
        w.text(local);
      }
    }
  }
  for (const auto* m :
       {&t.local_to_global.users, &t.local_to_global.groups, &t.local_to_global.policies}) {
    w.count(m->size());
    for (const auto& [connector, inner] : *m) {
      w.text(connector);
      w.count(inner.size());
      for (const auto& [local, name] : inner) {
        w.text(local);
        write_name(w, name);
      }
    }
  }
  w.count(t.cual_prefixes.size());
  for (const auto& [prefix, connector] : t.cual_prefixes.pairs()) {
    write_optional_text(w, prefix);
    w.text(connector);
  }
}

// ---- reading ----

NodeName read_name(ByteReader& r, int depth = 0);

std::optional<std::string> read_optional_text(ByteReader& r) {
  if (!r.present()) return std::nullopt;
  return r.text();
}

NodeId read_id(ByteReader& r) {
  std::size_t at = r.position();
  std::uint64_t n = r.u64();
  if (n != 16) r.fail_at(at, "node id of " + std::to_string(n) + " bytes instead of 16");
  NodeId id{};
  std::string_view b = r.take(16);
  std::memcpy(id.data, b.data(), 16);
  return id;
}

std::set<std::string> read_text_set(ByteReader& r) {
  std::set<std::string> out;
  std::size_t n = r.count(8);
  for (std::size_t i = 0; i < n; ++i) out.insert(r.text());
  return out;
}

std::vector<std::string> read_text_list(ByteReader& r) {
  std::size_t n = r.count(8);
  std::vector<std::string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(r.text());
  return out;
}

Metadata read_metadata(ByteReader& r) {
  Metadata out;
  std::size_t n = r.count(16);
  for (std::size_t i = 0; i < n; ++i) {
    std::string k = r.text();
    out.insert_or_assign(std::move(k), r.text());
  }
  return out;
}

NodeName read_name(ByteReader& r, int depth) {
  std::size_t at = r.position();
  if (depth > kMaxNameDepth) r.fail_at(at, "node names nested too deeply");
  switch (static_cast<NameKind>(r.variant(6, "node name"))) {
    case NameKind::User:
      return NodeName::user(r.text());
    case NameKind::Tag:
      return NodeName::tag(r.text());
    case NameKind::Group: {
      std::string name = r.text();
      return NodeName::group(std::move(name), r.text());
    }
    case NameKind::Policy: {
      std::string name = r.text();
      return NodeName::policy(std::move(name), r.text());
    }
    case NameKind::Asset: {
      std::string connector = r.text();
      std::optional<AssetType> type;
      if (auto t = read_optional_text(r)) type = AssetType{std::move(*t)};
      return NodeName::asset(std::move(connector), std::move(type), read_text_list(r));
    }
    case NameKind::DefaultPolicy:
      break;
  }
  NodeName root = read_name(r, depth + 1);
  std::string matching_path = r.text();
  AssetType target_type{r.text()};
  NodeName grantee = read_name(r, depth + 1);
  return NodeName::default_policy(std::move(root), std::move(matching_path), std::move(target_type),
                                  std::move(grantee));
}

template <class T>
T read_attributes_head(ByteReader& r) {
  T a;
  a.name = read_name(r);
  a.id = read_id(r);
  return a;
}

CorbelNode read_node(ByteReader& r) {
  std::size_t at = r.position();
  auto kind = static_cast<NodeKind>(r.variant(6, "node kind"));
  CorbelNode node;
  switch (kind) {
    case NodeKind::Group: {
      auto a = read_attributes_head<GroupAttributes>(r);
      a.metadata = read_metadata(r);
      a.connectors = read_text_set(r);
      node = std::move(a);
      break;
    }
    case NodeKind::User: {
      auto a = read_attributes_head<UserAttributes>(r);
      std::size_t n = r.count(4);
      for (std::size_t i = 0; i < n; ++i) {
        auto k = static_cast<UserIdentifier::Kind>(r.variant(6, "user identifier"));
        std::string value = k == UserIdentifier::Kind::Unknown ? std::string() : r.text();
        a.identifiers.insert(UserIdentifier{k, std::move(value)});
      }
      a.metadata = read_metadata(r);
      a.connectors = read_text_set(r);
      node = std::move(a);
      break;
    }
    case NodeKind::Asset: {
      auto a = read_attributes_head<AssetAttributes>(r);
      a.asset_type = AssetType{r.text()};
      a.metadata = read_metadata(r);
      a.connectors = read_text_set(r);
      node = std::move(a);
      break;
    }
    case NodeKind::Tag: {
      auto a = read_attributes_head<TagAttributes>(r);
      a.description = read_optional_text(r);
      a.value = read_optional_text(r);
      a.pass_through_hierarchy = r.flag();
      a.pass_through_lineage = r.flag();
      a.connectors = read_text_set(r);
      node = std::move(a);
      break;
    }
    case NodeKind::Policy: {
      auto a = read_attributes_head<PolicyAttributes>(r);
      a.privileges = read_text_set(r);
      a.pass_through_hierarchy = r.flag();
      a.pass_through_lineage = r.flag();
      a.connectors = read_text_set(r);
      node = std::move(a);
      break;
    }
    case NodeKind::DefaultPolicy: {
      auto a = read_attributes_head<DefaultPolicyAttributes>(r);
      a.privileges = read_text_set(r);
      a.matching_path = r.text();
      a.metadata = read_metadata(r);
      a.target_type = AssetType{r.text()};
      a.connectors = read_text_set(r);
      node = std::move(a);
      break;
    }
  }
  if (node_kind_of(node.name()) != kind) r.fail_at(at, "node name does not match the node kind");
  return node;
}

template <class Key, class ReadKey>
NodeIndexMap<Key> read_index_map(ByteReader& r, std::size_t min_key_size, ReadKey&& read_key) {
  NodeIndexMap<Key> out;
  std::size_t n = r.count(min_key_size + 4);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Key k = read_key();
    out.insert_or_assign(std::move(k), NodeIndex{r.u32()});
  }
  return out;
}

template <class Key, class ReadKey>
PerKindMaps<Key> read_per_kind(ByteReader& r, std::size_t min_key_size, ReadKey&& read_key) {
  PerKindMaps<Key> maps;
  for (auto* m : {&maps.assets, &maps.users, &maps.groups, &maps.tags, &maps.policies,
                  &maps.default_policies}) {
    *m = read_index_map<Key>(r, min_key_size, read_key);
  }
  return maps;
}

[[noreturn]] void invalid(const std::string& message) { throw Error(message); }

// The kind of every node slot (kNoKind for a vacant one), so that the checks of the many stored
// slot numbers read one byte each instead of a whole node.
constexpr std::uint8_t kNoKind = 0xFF;
class KindTable {
 public:
  explicit KindTable(const DirectedGraph& g) : kinds_(g.node_bound(), kNoKind) {
    g.for_each_node([&](NodeIndex i, const CorbelNode& n) {
      kinds_[i.value] = static_cast<std::uint8_t>(n.kind());
    });
  }
  // Throws unless `index` holds a node of `kind`.
  void check(NodeIndex index, NodeKind kind, const char* what) const {
    if (index.value >= kinds_.size() || kinds_[index.value] != static_cast<std::uint8_t>(kind)) {
      invalid(std::string(what) + " refers to slot " + std::to_string(index.value) +
              ", which holds no node of its kind");
    }
  }

 private:
  std::vector<std::uint8_t> kinds_;
};

// Every index a map holds must name a present node of the map's kind.
template <class Key>
void check_per_kind(const KindTable& kinds, const PerKindMaps<Key>& maps, const char* what) {
  for (NodeKind kind : {NodeKind::Group, NodeKind::User, NodeKind::Asset, NodeKind::Tag,
                        NodeKind::Policy, NodeKind::DefaultPolicy}) {
    for (const auto& [key, index] : maps.for_kind(kind)) kinds.check(index, kind, what);
  }
}

Graph read_store(ByteReader& r) {
  // Present nodes, then the vacancies below the node bound.
  std::size_t node_count = r.count(4 + kMinNameSize + kMinIdSize);
  std::vector<CorbelNode> present;
  present.reserve(node_count);
  for (std::size_t i = 0; i < node_count; ++i) present.push_back(read_node(r));
  std::size_t hole_count = r.count(4);
  std::vector<std::uint32_t> holes;
  holes.reserve(hole_count);
  for (std::size_t i = 0; i < hole_count; ++i) holes.push_back(r.u32());
  std::size_t at = r.position();
  if (r.u32() != 1) r.fail_at(at, "the graph is not directed");
  std::size_t edge_slots = r.count(1);
  std::vector<std::optional<DirectedGraph::EdgeParts>> edges;
  edges.reserve(edge_slots);
  for (std::size_t e = 0; e < edge_slots; ++e) {
    if (!r.present()) {
      edges.emplace_back();
      continue;
    }
    NodeIndex source{r.u32()};
    NodeIndex target{r.u32()};
    auto type = static_cast<EdgeType>(r.variant(kEdgeTypeCount, "edge type"));
    edges.push_back(DirectedGraph::EdgeParts{source, target, type});
  }

  const std::uint64_t slot_count = static_cast<std::uint64_t>(node_count) + hole_count;
  if (slot_count > kMaxSlots) invalid("too many node slots: " + std::to_string(slot_count));
  if (edge_slots > kMaxSlots) invalid("too many edge slots: " + std::to_string(edge_slots));
  std::vector<std::optional<CorbelNode>> slots(static_cast<std::size_t>(slot_count));
  std::size_t next_node = 0;
  std::size_t slot = 0;
  for (std::uint32_t hole : holes) {
    if (hole < slot || hole >= slot_count) {
      invalid("vacant node slot " + std::to_string(hole) + " is out of order or out of range");
    }
    while (slot < hole) slots[slot++] = std::move(present[next_node++]);
    ++slot;  // the vacancy itself
  }
  while (slot < slot_count) slots[slot++] = std::move(present[next_node++]);
  present.clear();
  for (std::size_t e = 0; e < edges.size(); ++e) {
    if (!edges[e]) continue;
    for (NodeIndex end : {edges[e]->source, edges[e]->target}) {
      if (end.value >= slot_count) {
        invalid("edge " + std::to_string(e) + " ends at node slot " + std::to_string(end.value) +
                ", beyond the " + std::to_string(slot_count) + " slots");
      }
      if (!slots[end.value]) {
        invalid("edge " + std::to_string(e) + " ends at vacant node slot " +
                std::to_string(end.value));
      }
    }
  }

  Graph store;
  store.graph = DirectedGraph::from_slots(std::move(slots), std::move(edges));
  store.nodes = read_per_kind<NodeName>(r, kMinNameSize, [&] { return read_name(r); });
  store.node_ids = read_per_kind<NodeId>(r, kMinIdSize, [&] { return read_id(r); });
  store.partial_match_mapping.names =
      read_index_map<NodeName>(r, kMinNameSize, [&] { return read_name(r); });
  std::size_t duplicates = r.count(kMinNameSize);
  for (std::size_t i = 0; i < duplicates; ++i) {
    store.partial_match_mapping.duplicates.insert(read_name(r));
  }
  KindTable kinds(store.graph);
  check_per_kind(kinds, store.nodes, "the name map");
  check_per_kind(kinds, store.node_ids, "the id map");
  for (const auto& [name, index] : store.partial_match_mapping.names) {
    kinds.check(index, NodeKind::Asset, "the typeless asset names");
  }
  return store;
}

std::optional<OffsetDateTime> read_time(ByteReader& r) {
  if (!r.present()) return std::nullopt;
  std::size_t at = r.position();
  OffsetDateTime t;
  t.year = r.i32();
  t.ordinal = r.u16();
  t.hour = r.u8();
  t.minute = r.u8();
  t.second = r.u8();
  t.nanosecond = r.u32();
  t.offset_hours = r.i8();
  t.offset_minutes = r.i8();
  t.offset_seconds = r.i8();
  if (!t.is_valid()) r.fail_at(at, "invalid date, time or UTC offset");
  return t;
}

EffectivePermission read_permission(ByteReader& r) {
  EffectivePermission p;
  p.privilege = r.text();
  p.mode.kind = static_cast<PermissionMode::Kind>(r.variant(4, "permission mode"));
  if (p.mode.kind == PermissionMode::Kind::Other) p.mode.other = r.text();
  p.reasons = read_text_list(r);
  return p;
}

GraphMatrix read_matrix(ByteReader& r, const KindTable& kinds) {
  GraphMatrix matrix;
  std::size_t users = r.count(4 + 8);
  matrix.reserve(users);
  for (std::size_t u = 0; u < users; ++u) {
    UserIndex user{NodeIndex{r.u32()}};
    kinds.check(user.index, NodeKind::User, "an effective permission");
    EffectivePermissionRow<AssetIndex> row;
    std::size_t assets = r.count(4 + 8);
    row.reserve(assets);
    for (std::size_t a = 0; a < assets; ++a) {
      AssetIndex asset{NodeIndex{r.u32()}};
      kinds.check(asset.index, NodeKind::Asset, "an effective permission");
      EffectivePermissionSet cell;
      std::size_t n = r.count(8 + 4 + 8);
      cell.reserve(n);
      for (std::size_t i = 0; i < n; ++i) cell.replace(read_permission(r));
      row.insert_or_assign(asset, std::move(cell));
    }
    matrix.insert_or_assign(user, std::move(row));
  }
  return matrix;
}

translate::Translator read_translator(ByteReader& r) {
  translate::Translator t;
  for (auto* m :
       {&t.global_to_local.users, &t.global_to_local.groups, &t.global_to_local.policies}) {
    std::size_t n = r.count(16);
    for (std::size_t i = 0; i < n; ++i) {
      std::string connector = r.text();
      std::map<NodeName, std::string> inner;
      std::size_t k = r.count(kMinNameSize + 8);
      for (std::size_t j = 0; j < k; ++j) {
        NodeName name = read_name(r);
        inner.insert_or_assign(std::move(name), r.text());
      }
      m->insert_or_assign(std::move(connector), std::move(inner));
    }
  }
  for (auto* m :
       {&t.local_to_global.users, &t.local_to_global.groups, &t.local_to_global.policies}) {
    std::size_t n = r.count(16);
    for (std::size_t i = 0; i < n; ++i) {
      std::string connector = r.text();
      std::map<std::string, NodeName> inner;
      std::size_t k = r.count(8 + kMinNameSize);
      for (std::size_t j = 0; j < k; ++j) {
        std::string local = r.text();
        inner.insert_or_assign(std::move(local), read_name(r));
      }
      m->insert_or_assign(std::move(connector), std::move(inner));
    }
  }
  std::size_t pairs = r.count(1 + 8);
  for (std::size_t i = 0; i < pairs; ++i) {
    auto prefix = read_optional_text(r);
    t.cual_prefixes.insert(std::move(prefix), r.text());
  }
  return t;
}

}  // namespace

std::string encode_access_graph(const AccessGraph& graph) {
  ByteWriter w;
  write_store(w, graph.store());
  w.count(graph.edge_cache().size());
  for (const auto& e : graph.edge_cache()) {
    write_name(w, e.from);
    write_name(w, e.to);
    w.u32(static_cast<std::uint32_t>(e.edge_type));
  }
  write_time(w, graph.get_last_modified());
  w.count(graph.effective_permissions().size());
  for (const auto& [user, row] : graph.effective_permissions()) {
    w.u32(user.index.value);
    w.count(row.size());
    for (const auto& [asset, cell] : row) {
      w.u32(asset.index.value);
      w.count(cell.size());
      for (const auto& p : cell) write_permission(w, p);
    }
  }
  write_translator(w, graph.translator());
  return std::move(w.bytes());
}

AccessGraph decode_access_graph(std::string_view bytes) {
  ByteReader r(bytes);
  Graph store = read_store(r);
  EdgeSet edge_cache;
  std::size_t edges = r.count(2 * kMinNameSize + 4);
  for (std::size_t i = 0; i < edges; ++i) {
    CorbelEdge e;
    e.from = read_name(r);
    e.to = read_name(r);
    e.edge_type = static_cast<EdgeType>(r.variant(kEdgeTypeCount, "edge type"));
    edge_cache.insert(std::move(e));
  }
  auto last_modified = read_time(r);
  GraphMatrix matrix = read_matrix(r, KindTable(store.graph));
  translate::Translator translator = read_translator(r);
  return AccessGraph(std::move(store), std::move(edge_cache), last_modified, std::move(matrix),
                     std::move(translator));
}

void AccessGraph::write_to_file(const std::filesystem::path& path) const {
  if (path.has_parent_path()) fs::create_dirs(path.parent_path());
  std::string bytes =
      with_context("serializing graph into file", [&] { return encode_access_graph(*this); });
  std::optional<fs::AtomicFileWriter> file;
  with_context("creating file", [&] { file.emplace(path); });
  with_context("serializing graph into file", [&] {
    file->write(bytes);
    file->commit();
  });
}

namespace {

// The whole file in one buffer sized by the file itself, read without growing a string.
struct FileBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
};

FileBytes read_whole_file(const std::filesystem::path& path) {
  int fd = fs::open_regular_file(path);
  auto fail = [fd](int err) {
    ::close(fd);
    throw Error(fs::os_error_text(err));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno);
  FileBytes out;
  out.data = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(st.st_size));
  while (out.size < static_cast<std::size_t>(st.st_size)) {
    ssize_t n =
        ::read(fd, out.data.get() + out.size, static_cast<std::size_t>(st.st_size) - out.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    if (n == 0) break;  // the file shrank while being read; decoding will see the shorter data
    out.size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return out;
}

}  // namespace

AccessGraph AccessGraph::deserialize_graph(const std::filesystem::path& path) {
  FileBytes bytes = with_context("opening graph file", [&] { return read_whole_file(path); });
  return with_context("deserializing graph from file", [&] {
    return decode_access_graph(std::string_view(bytes.data.get(), bytes.size));
  });
}

}  // namespace corbel::core::access_graph
