// The graph file: the whole access graph as one record in the compact encoding, written whole
// and read back with every count, index and enumeration checked.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/text/utf8.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/byte_codec.hpp"

namespace corbel::core::access_graph {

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

using codec::ByteReader;
using codec::ByteWriter;

// The highest slot count the file may describe; the index 0xFFFFFFFF means "no slot".
constexpr std::uint64_t kMaxSlots = 4'294'967'294ULL;
// Names nest only inside default-policy names; real data nests one level.
constexpr int kMaxNameDepth = 32;

constexpr std::size_t kMinNameSize = 4 + 8;  // variant index and one empty text
constexpr std::size_t kMinIdSize = 8 + 16;

// The writer's buffer: large enough that writing costs few system calls, small enough to stay
// in the processor's caches.
constexpr std::size_t kWriteBufferSize = std::size_t{1} << 20;
// The reader's buffer, for the same reasons.
constexpr std::size_t kReadBufferSize = std::size_t{1} << 20;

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

void prefetch_key(const NodeName& name) { name.prefetch(); }
void prefetch_key(const NodeId&) {}

// The keys of a map sit in its slots in hash order, so a name key's value is somewhere else in
// memory each time: it is asked for a few entries ahead, so that the reads overlap.
template <class Key, class WriteKey>
void write_index_map(ByteWriter& w, const NodeIndexMap<Key>& map, WriteKey&& write_key) {
  constexpr int kAhead = 8;
  w.count(map.size());
  auto ahead = map.begin();
  for (int i = 0; i < kAhead && ahead != map.end(); ++i, ++ahead) prefetch_key(ahead->first);
  for (const auto& [k, v] : map) {
    if (ahead != map.end()) {
      prefetch_key(ahead->first);
      ++ahead;
    }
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

void write_graph(ByteWriter& w, const AccessGraph& graph) {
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
}

// ---- reading ----

NodeName read_name(ByteReader& r, int depth = 0);

// Many stored values repeat one another: the keys of the name maps are the names of the nodes
// their indices point to, and the permission cells of a matrix hold few distinct sets. Such a
// value is first checked without building anything, by the same checks that reading it makes,
// and then taken from what is already built when its bytes match. A value whose check fails, or
// that does not fit the stretch looked at, is read the ordinary way, which reports the failure
// with the file's own positions.
constexpr std::size_t kSharedValueWindow = std::size_t{64} << 10;

// The bytes of the value at the reader's position that `check` accepts, or nothing.
template <class Check>
std::optional<std::string_view> checked_bytes(ByteReader& r, Check&& check) {
  std::string_view window = r.peek(kSharedValueWindow);
  ByteReader probe(window);
  try {
    check(probe);
  } catch (const Error&) {
    return std::nullopt;
  }
  return window.substr(0, probe.position());
}

// Passes over one text: checked to be UTF-8, or (where the bytes are compared with bytes that
// were checked before) only measured.
enum class Texts { Checked, Measured };

template <Texts texts>
void skip_text(ByteReader& r) {
  if constexpr (texts == Texts::Checked) {
    r.text_view();
  } else {
    r.take(r.count(1));
  }
}

// The checks of read_name, building nothing.
template <Texts texts = Texts::Checked>
void check_name(ByteReader& r, int depth = 0) {
  std::size_t at = r.position();
  if (depth > kMaxNameDepth) r.fail_at(at, "node names nested too deeply");
  switch (static_cast<NameKind>(r.variant(6, "node name"))) {
    case NameKind::User:
    case NameKind::Tag:
      skip_text<texts>(r);
      return;
    case NameKind::Group:
    case NameKind::Policy:
      skip_text<texts>(r);
      skip_text<texts>(r);
      return;
    case NameKind::Asset: {
      skip_text<texts>(r);
      if (r.present()) skip_text<texts>(r);
      std::size_t n = r.count(8);
      for (std::size_t i = 0; i < n; ++i) skip_text<texts>(r);
      return;
    }
    case NameKind::DefaultPolicy:
      break;
  }
  check_name<texts>(r, depth + 1);
  skip_text<texts>(r);
  skip_text<texts>(r);
  check_name<texts>(r, depth + 1);
}

// The encoded names of the nodes in the order they were read, kept while the store is read: the
// keys of the name maps repeat them, and a key whose bytes equal its node's name bytes is that
// name, told by one comparison instead of a walk over the name's texts.
class NodeNameBytes {
 public:
  explicit NodeNameBytes(std::size_t nodes) { spans_.reserve(nodes); }
  // The next node's name bytes; none when they were no longer in memory.
  void add(std::optional<std::string_view> name) {
    if (!name) {
      spans_.push_back(Span{0, kMissing});
      return;
    }
    spans_.push_back(Span{bytes_.size(), name->size()});
    bytes_.append(*name);
  }
  void prefetch(std::uint32_t node) const {
    if (node < spans_.size()) __builtin_prefetch(&spans_[node]);
  }
  void prefetch_bytes(std::uint32_t node) const {
    if (node < spans_.size() && spans_[node].size != kMissing) {
      __builtin_prefetch(bytes_.data() + spans_[node].begin);
    }
  }
  std::optional<std::string_view> get(std::uint32_t node) const {
    if (node >= spans_.size() || spans_[node].size == kMissing) return std::nullopt;
    return std::string_view(bytes_).substr(spans_[node].begin, spans_[node].size);
  }

 private:
  static constexpr std::size_t kMissing = ~std::size_t{0};
  struct Span {
    std::size_t begin;
    std::size_t size;
  };
  std::string bytes_;
  std::vector<Span> spans_;
};

bool text_is(ByteReader& r, std::string_view expected) {
  return r.u64() == expected.size() && r.take(expected.size()) == expected;
}

// Whether checked name bytes encode exactly `name`.
bool encodes_name(ByteReader& r, const NodeName& name) {
  if (r.u32() != static_cast<std::uint32_t>(name.kind())) return false;
  return std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, UserName> || std::is_same_v<T, TagName>) {
          return text_is(r, n.name);
        } else if constexpr (std::is_same_v<T, GroupName> || std::is_same_v<T, PolicyName>) {
          return text_is(r, n.name) && text_is(r, n.origin);
        } else if constexpr (std::is_same_v<T, AssetName>) {
          if (!text_is(r, n.connector)) return false;
          if (r.u8() != (n.asset_type ? 1 : 0)) return false;
          if (n.asset_type && !text_is(r, n.asset_type->value)) return false;
          if (r.u64() != n.path.segments.size()) return false;
          for (const auto& segment : n.path.segments) {
            if (!text_is(r, segment)) return false;
          }
          return true;
        } else {
          return encodes_name(r, *n.root_node) && text_is(r, n.matching_path) &&
                 text_is(r, n.target_type.value) && encodes_name(r, *n.grantee);
        }
      },
      name.variant());
}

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
T read_attributes_head(ByteReader& r, NodeNameBytes* names) {
  T a;
  const std::size_t from = r.position();
  a.name = read_name(r);
  if (names != nullptr) names->add(r.since(from));
  a.id = read_id(r);
  return a;
}

// Reads one node; `names`, when given, receives its name's bytes.
CorbelNode read_node(ByteReader& r, NodeNameBytes* names = nullptr) {
  std::size_t at = r.position();
  auto kind = static_cast<NodeKind>(r.variant(6, "node kind"));
  CorbelNode node;
  switch (kind) {
    case NodeKind::Group: {
      auto a = read_attributes_head<GroupAttributes>(r, names);
      a.metadata = read_metadata(r);
      a.connectors = read_text_set(r);
      node = std::move(a);
      break;
    }
    case NodeKind::User: {
      auto a = read_attributes_head<UserAttributes>(r, names);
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
      auto a = read_attributes_head<AssetAttributes>(r, names);
      a.asset_type = AssetType{r.text()};
      a.metadata = read_metadata(r);
      a.connectors = read_text_set(r);
      node = std::move(a);
      break;
    }
    case NodeKind::Tag: {
      auto a = read_attributes_head<TagAttributes>(r, names);
      a.description = read_optional_text(r);
      a.value = read_optional_text(r);
      a.pass_through_hierarchy = r.flag();
      a.pass_through_lineage = r.flag();
      a.connectors = read_text_set(r);
      node = std::move(a);
      break;
    }
    case NodeKind::Policy: {
      auto a = read_attributes_head<PolicyAttributes>(r, names);
      a.privileges = read_text_set(r);
      a.pass_through_hierarchy = r.flag();
      a.pass_through_lineage = r.flag();
      a.connectors = read_text_set(r);
      node = std::move(a);
      break;
    }
    case NodeKind::DefaultPolicy: {
      auto a = read_attributes_head<DefaultPolicyAttributes>(r, names);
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

// Takes the name map entries, up to `max` of them, whose key bytes equal the name bytes of the
// node in the slot they name, calling `take(slot)` for each; stops before the first other one and
// returns how many were taken. The entries are looked at a batch at a time: the first pass reads
// their slots and asks for the memory that the later passes compare and copy, so that the many
// scattered reads overlap instead of waiting one after another.
template <class Take>
std::size_t take_known_name_entries(ByteReader& r, std::size_t max, const NodeNameBytes& names,
                                    const DirectedGraph& g, Take&& take) {
  constexpr std::size_t kBatch = 32;
  struct Entry {
    std::size_t begin;
    std::size_t key_size;
    NodeIndex index;
  };
  std::array<Entry, kBatch> batch;
  const std::string_view window = r.peek(kSharedValueWindow);
  ByteReader probe(window);
  std::size_t found = 0;
  try {
    while (found < std::min(max, kBatch)) {
      const std::size_t begin = probe.position();
      check_name<Texts::Measured>(probe);
      const std::size_t key_size = probe.position() - begin;
      const NodeIndex index{probe.u32()};
      batch[found++] = Entry{begin, key_size, index};
      names.prefetch(index.value);
      g.prefetch_node(index);
    }
  } catch (const Error&) {
    // The window ends inside an entry, or the entry is faulty: the ones before are looked at.
  }
  for (std::size_t i = 0; i < found; ++i) {
    names.prefetch_bytes(batch[i].index.value);
    if (const CorbelNode* node = g.node_weight(batch[i].index)) node->name().prefetch();
  }
  std::size_t taken = 0;
  std::size_t consumed = 0;
  for (; taken < found; ++taken) {
    const Entry& e = batch[taken];
    auto stored = names.get(e.index.value);
    if (!stored || *stored != window.substr(e.begin, e.key_size)) break;
    take(e.index);
    consumed = e.begin + e.key_size + 4;
  }
  r.take(consumed);
  return taken;
}

// A map from names to node slots. A key that encodes the name of the node in its slot, as every
// key of a file written from a consistent graph does, shares that node's name. `names`, when
// given, holds the name bytes of the nodes by slot.
NodeIndexMap<NodeName> read_name_index_map(ByteReader& r, const DirectedGraph& g,
                                           const NodeNameBytes* names) {
  NodeIndexMap<NodeName> out;
  std::size_t n = r.count(kMinNameSize + 4);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (names != nullptr) {
      const std::size_t taken = take_known_name_entries(r, n - i, *names, g, [&](NodeIndex index) {
        out.insert_or_assign(g.node_weight(index)->name(), index);
      });
      if (taken > 0) {
        i += taken - 1;
        continue;
      }
    }
    std::size_t key_size = 0;
    auto bytes = checked_bytes(r, [&](ByteReader& probe) {
      check_name(probe);
      key_size = probe.position();
      probe.u32();
    });
    if (bytes) {
      ByteReader entry(*bytes);
      entry.take(key_size);
      NodeIndex index{entry.u32()};
      const CorbelNode* node = g.node_weight(index);
      if (node != nullptr) {
        ByteReader key(bytes->substr(0, key_size));
        if (encodes_name(key, node->name())) {
          r.take(bytes->size());
          out.insert_or_assign(node->name(), index);
          continue;
        }
      }
    }
    NodeName k = read_name(r);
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

EffectivePermissionSet read_cell(ByteReader& r) {
  EffectivePermissionSet cell;
  std::size_t n = r.count(8 + 4 + 8);
  cell.reserve(n);
  for (std::size_t i = 0; i < n; ++i) cell.replace(read_permission(r));
  return cell;
}

// The extent of a stored cell, building nothing. Its texts are only measured: the bytes are used
// only when they equal those of a cell read (and so checked) before.
void measure_cell(ByteReader& r) {
  std::size_t n = r.count(8 + 4 + 8);
  for (std::size_t i = 0; i < n; ++i) {
    skip_text<Texts::Measured>(r);
    if (static_cast<PermissionMode::Kind>(r.variant(4, "permission mode")) ==
        PermissionMode::Kind::Other) {
      skip_text<Texts::Measured>(r);
    }
    std::size_t reasons = r.count(8);
    for (std::size_t j = 0; j < reasons; ++j) skip_text<Texts::Measured>(r);
  }
}

// Reads cells, sharing one set among the cells stored with the same bytes, as the matrix of a
// built graph shares them. It keeps at most kMaxCells distinct ones, so that a matrix of all
// different cells costs a bounded amount on top.
class CellReader {
 public:
  EffectivePermissionSet read(ByteReader& r) {
    auto bytes = checked_bytes(r, measure_cell);
    if (!bytes) return read_cell(r);
    // Neighbouring cells of a row are often the same set.
    if (last_ != nullptr && last_->first == *bytes) {
      r.take(bytes->size());
      return last_->second;
    }
    if (auto it = cells_.find(*bytes); it != cells_.end()) {
      r.take(bytes->size());
      last_ = &*it;
      return it->second;
    }
    if (cells_.size() >= kMaxCells) return read_cell(r);
    const std::string& key = keys_.emplace_back(*bytes);
    EffectivePermissionSet cell = read_cell(r);
    last_ = &*cells_.emplace(key, cell).first;
    return cell;
  }

 private:
  static constexpr std::size_t kMaxCells = std::size_t{1} << 16;
  std::deque<std::string> keys_;  // the bytes the keys below refer to; a deque does not move them
  std::unordered_map<std::string_view, EffectivePermissionSet> cells_;
  const std::pair<const std::string_view, EffectivePermissionSet>* last_ = nullptr;
};

GraphMatrix read_matrix(ByteReader& r, const KindTable& kinds) {
  CellReader cells;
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

AccessGraph read_graph(ByteReader& r) {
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

}  // namespace

// Encoded a buffer at a time, then joined: one copy of the bytes, where a growing string would
// copy them again at every doubling.
std::string encode_access_graph(const AccessGraph& graph) {
  std::vector<std::string> pieces;
  std::size_t total = 0;
  ByteWriter w(
      [&](std::string_view bytes) {
        pieces.emplace_back(bytes);
        total += bytes.size();
      },
      kWriteBufferSize);
  write_graph(w, graph);
  w.flush();
  std::string out;
  out.reserve(total);
  for (auto& piece : pieces) {
    out += piece;
    piece = std::string();
  }
  return out;
}

AccessGraph decode_access_graph(std::string_view bytes) {
  ByteReader r(bytes);
  return read_graph(r);
}

// The encoding goes to the temporary file a buffer at a time, so the file's bytes are never held
// whole in memory. Creating the file fails under "creating file"; writing, flushing and renaming
// it, and anything that stops the encoding, under "serializing graph into file".
void AccessGraph::write_to_file(const std::filesystem::path& path) const {
  if (path.has_parent_path()) fs::create_dirs(path.parent_path());
  std::optional<fs::AtomicFileWriter> file;
  with_context("creating file", [&] { file.emplace(path); });
  with_context("serializing graph into file", [&] {
    ByteWriter w([&](std::string_view bytes) { file->write(bytes); }, kWriteBufferSize);
    write_graph(w, *this);
    w.flush();
    file->commit();
  });
}

namespace {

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

// The file is read a buffer at a time while it is decoded, so its bytes are never held whole in
// memory. The size it has when opened is the size decoded; a file that shrinks while being read
// ends early. Read failures come under "opening graph file", like the open itself.
AccessGraph AccessGraph::deserialize_graph(const std::filesystem::path& path) {
  FileDescriptor file;
  std::size_t size = 0;
  with_context("opening graph file", [&] {
    file.fd = fs::open_regular_file(path);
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
    return read_graph(r);
  } catch (...) {
    rethrow_with_context(read_failed ? "opening graph file" : "deserializing graph from file");
  }
}

}  // namespace corbel::core::access_graph
