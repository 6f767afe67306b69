// The graph file's reader: the whole access graph read back from the compact encoding, from
// memory or from the file a buffer at a time, with every count, index and enumeration checked.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/text/utf8.hpp"
#include "core/graph/file/graph_file_internal.hpp"
#include "core/graph/matrix_sharing.hpp"

namespace corbel::core::graph::file {

using namespace corbel::core::model;

namespace codec {

std::string_view ByteReader::text_view() {
  std::size_t at = position();
  std::size_t n = count(1);
  std::string_view bytes = take(n);
  if (!corbel::text::is_valid_utf8(bytes)) fail_at(at, "text is not valid UTF-8");
  return bytes;
}

}  // namespace codec

namespace {

// The reader's buffer: large enough that reading costs few system calls, small enough to stay
// in the processor's caches.
constexpr std::size_t kReadBufferSize = std::size_t{1} << 20;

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
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(r.text_view());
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

// Reads each field of a node by its type, in the order of node_fields; `names`, when given,
// receives the name's bytes.
struct NodeFieldReader {
  ByteReader& r;
  NodeNameBytes* names;
  void operator()(NodeName& name) {
    const std::size_t from = r.position();
    name = read_name(r);
    if (names != nullptr) names->add(r.since(from));
  }
  void operator()(NodeId& id) { id = read_id(r); }
  void operator()(std::set<UserIdentifier>& identifiers) {
    std::size_t n = r.count(4);
    for (std::size_t i = 0; i < n; ++i) {
      auto k = static_cast<UserIdentifier::Kind>(r.variant(6, "user identifier"));
      std::string value = k == UserIdentifier::Kind::Unknown ? std::string() : r.text();
      identifiers.insert(UserIdentifier{k, std::move(value)});
    }
  }
  void operator()(Metadata& metadata) { metadata = read_metadata(r); }
  void operator()(std::set<std::string>& texts) { texts = read_text_set(r); }
  void operator()(AssetType& type) { type = AssetType{r.text()}; }
  void operator()(std::string& text) { text = r.text(); }
  void operator()(std::optional<std::string>& text) { text = read_optional_text(r); }
  void operator()(bool& flag) { flag = r.flag(); }
};

template <class T>
CorbelNode read_node_of(NodeFieldReader& io) {
  T a;
  node_fields(io, a);
  return CorbelNode(std::move(a));
}

// Reads one node; `names`, when given, receives its name's bytes.
CorbelNode read_node(ByteReader& r, NodeNameBytes* names = nullptr) {
  std::size_t at = r.position();
  auto kind = static_cast<NodeKind>(r.variant(6, "node kind"));
  NodeFieldReader io{r, names};
  CorbelNode node;
  switch (kind) {
    case NodeKind::Group:
      node = read_node_of<GroupAttributes>(io);
      break;
    case NodeKind::User:
      node = read_node_of<UserAttributes>(io);
      break;
    case NodeKind::Asset:
      node = read_node_of<AssetAttributes>(io);
      break;
    case NodeKind::Tag:
      node = read_node_of<TagAttributes>(io);
      break;
    case NodeKind::Policy:
      node = read_node_of<PolicyAttributes>(io);
      break;
    case NodeKind::DefaultPolicy:
      node = read_node_of<DefaultPolicyAttributes>(io);
      break;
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

// The store as read, with the kind of each of its node slots, which the checks of the matrix
// read later use too.
struct StoreRead {
  Graph store;
  KindTable kinds;
};

StoreRead read_store(ByteReader& r) {
  // Present nodes, then the vacancies below the node bound. The nodes go straight into the
  // graph; only when there are vacancies (a graph that lost nodes or edges before it was saved)
  // are they moved up into their slots and the graph rebuilt from the slots.
  std::size_t node_count = r.count(4 + kMinNameSize + kMinIdSize);
  Graph store;
  DirectedGraph& g = store.graph;
  g.reserve_nodes(node_count);
  NodeNameBytes names(node_count);
  for (std::size_t i = 0; i < node_count; ++i) g.add_node(read_node(r, &names));
  std::size_t hole_count = r.count(4);
  std::vector<std::uint32_t> holes;
  holes.reserve(hole_count);
  for (std::size_t i = 0; i < hole_count; ++i) holes.push_back(r.u32());
  std::size_t at = r.position();
  if (r.u32() != 1) r.fail_at(at, "the graph is not directed");
  std::size_t edge_slots = r.count(1);
  std::vector<std::optional<DirectedGraph::EdgeParts>> edges;
  edges.reserve(edge_slots);
  bool vacant_edges = false;
  for (std::size_t e = 0; e < edge_slots; ++e) {
    if (!r.present()) {
      edges.emplace_back();
      vacant_edges = true;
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
  std::size_t slot = 0;
  for (std::uint32_t hole : holes) {
    if (hole < slot || hole >= slot_count) {
      invalid("vacant node slot " + std::to_string(hole) + " is out of order or out of range");
    }
    slot = std::size_t{hole} + 1;
  }
  // Both ends of edge `e` must be present nodes; `present` tells a slot below slot_count.
  auto check_ends = [&](std::size_t e, auto&& present) {
    for (NodeIndex end : {edges[e]->source, edges[e]->target}) {
      if (end.value >= slot_count) {
        invalid("edge " + std::to_string(e) + " ends at node slot " + std::to_string(end.value) +
                ", beyond the " + std::to_string(slot_count) + " slots");
      }
      if (!present(end)) {
        invalid("edge " + std::to_string(e) + " ends at vacant node slot " +
                std::to_string(end.value));
      }
    }
  };

  if (hole_count == 0 && !vacant_edges) {
    // Every slot is taken: the edges are linked in slot order, as a rebuild from slots does.
    g.reserve_edges(edges.size());
    for (std::size_t e = 0; e < edges.size(); ++e) {
      check_ends(e, [](NodeIndex) { return true; });
      g.add_edge(edges[e]->source, edges[e]->target, edges[e]->weight);
    }
  } else {
    std::vector<std::optional<CorbelNode>> slots;
    slots.reserve(static_cast<std::size_t>(slot_count));
    for (std::uint32_t i = 0; i < node_count; ++i) {
      slots.emplace_back(std::move(*g.node_weight(NodeIndex{i})));
    }
    g = DirectedGraph();
    // From the last slot down, each present node moves up by the vacancies before its slot.
    slots.resize(static_cast<std::size_t>(slot_count));
    std::size_t next_node = node_count;
    std::size_t to = static_cast<std::size_t>(slot_count);
    for (std::size_t h = hole_count; h-- > 0;) {
      while (to > std::size_t{holes[h]} + 1) slots[--to] = std::move(slots[--next_node]);
      slots[--to].reset();
    }
    for (std::size_t e = 0; e < edges.size(); ++e) {
      if (edges[e]) check_ends(e, [&](NodeIndex end) { return slots[end.value].has_value(); });
    }
    g = DirectedGraph::from_slots(std::move(slots), std::move(edges));
  }
  for (auto* m : {&store.nodes.assets, &store.nodes.users, &store.nodes.groups, &store.nodes.tags,
                  &store.nodes.policies, &store.nodes.default_policies}) {
    // Nodes sit in the slots they were read into only when there were no vacancies.
    *m = read_name_index_map(r, store.graph, hole_count == 0 ? &names : nullptr);
  }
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
  return StoreRead{std::move(store), std::move(kinds)};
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

// The matrix of a file written cell by cell, each row put into the shared form as it is read.
GraphMatrix read_cell_by_cell_matrix(ByteReader& r, const DirectedGraph& g,
                                     const KindTable& kinds) {
  CellReader cells;
  auto sharer = matrix_row_sharer(g);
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
      row.insert_or_assign(asset, cells.read(r));
    }
    matrix.insert_or_assign(user, sharer.share(row));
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

// The version after the marker, when the file has one: a file of a version this program does not
// read is refused, one without (written before versions) is read as version 1.
void read_version(ByteReader& r) {
  static_assert(kVersionTag == 0xFFFF'FFFF, "the tag's bytes are four 0xFF in either order");
  constexpr std::string_view tag("\xFF\xFF\xFF\xFF", 4);
  if (r.peek(tag.size()) != tag) return;
  r.take(tag.size());
  const std::size_t at = r.position();
  const std::uint32_t version = r.u32();
  if (version != kGraphFileVersion) {
    r.fail_at(at, "graph file version " + std::to_string(version) +
                      ", which this program does not read (it reads up to version " +
                      std::to_string(kGraphFileVersion) + ")");
  }
}

// The graph, which must end where the input does: bytes after it mean the input is not one
// graph file (two written over each other, or another version's).
AccessGraph read_whole_graph(ByteReader& r) {
  AccessGraph graph = read_graph(r);
  if (r.remaining() != 0) {
    r.fail_at(r.position(), std::to_string(r.remaining()) + " bytes after the end of the graph");
  }
  return graph;
}

// An open file, closed when done with.
struct FileDescriptor {
  int fd = -1;
  FileDescriptor() = default;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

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

EffectivePermissionSet read_cell(ByteReader& r) {
  EffectivePermissionSet cell;
  std::size_t n = r.count(8 + 4 + 8);
  cell.reserve(n);
  for (std::size_t i = 0; i < n; ++i) cell.replace(read_permission(r));
  return cell;
}

AccessGraph read_graph(ByteReader& r) {
  const bool shared_form = r.peek(kSharedFormMarker.size()) == kSharedFormMarker;
  if (shared_form) {
    r.take(kSharedFormMarker.size());
    read_version(r);
  }
  auto [store, kinds] = read_store(r);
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
  GraphMatrix matrix =
      shared_form ? read_shared_matrix(r, kinds) : read_cell_by_cell_matrix(r, store.graph, kinds);
  translate::Translator translator = read_translator(r);
  return AccessGraph(std::move(store), std::move(edge_cache), last_modified, std::move(matrix),
                     std::move(translator));
}

AccessGraph TEST_decode_access_graph(std::string_view bytes) {
  ByteReader r(bytes);
  return read_whole_graph(r);
}

// The file is read a buffer at a time while it is decoded, so its bytes are never held whole in
// memory. The size it has when opened is the size decoded; a file that shrinks while being read
// ends early. Read failures come under "opening graph file", like the open itself.
AccessGraph read_graph_file(const std::filesystem::path& path, const std::filesystem::path& root) {
  FileDescriptor file;
  std::size_t size = 0;
  with_context("opening graph file", [&] {
    file.fd = root.empty() ? fs::open_regular_file(path) : fs::open_file_below(root, path);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) throw Error(fs::os_error_text(errno));
    size = static_cast<std::size_t>(st.st_size);
  });
  bool read_failed = false;
  ByteReader r(
      [&](char* into, std::size_t max) -> std::size_t {
        for (;;) {
          ssize_t n = ::read(file.fd, into, max);
          if (n >= 0) return static_cast<std::size_t>(n);
          if (errno == EINTR) continue;
          read_failed = true;
          throw Error(fs::os_error_text(errno));
        }
      },
      size, kReadBufferSize);
  try {
    return read_whole_graph(r);
  } catch (...) {
    rethrow_with_context(read_failed ? "opening graph file" : "deserializing graph from file");
  }
}

}  // namespace corbel::core::graph::file
