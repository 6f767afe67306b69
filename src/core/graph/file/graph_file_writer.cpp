// The graph file's writer: the whole access graph as one record in the compact encoding,
// written whole, a buffer at a time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/graph/file/graph_file_internal.hpp"

namespace corbel::core::graph::file {

using namespace corbel::core::model;

namespace {

// The writer's buffer: large enough that writing costs few system calls, small enough to stay
// in the processor's caches.
constexpr std::size_t kWriteBufferSize = std::size_t{1} << 20;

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

// Writes each field of a node by its type, in the order of node_fields.
struct NodeFieldWriter {
  ByteWriter& w;
  void operator()(const NodeName& name) { write_name(w, name); }
  void operator()(const NodeId& id) { write_id(w, id); }
  void operator()(const std::set<UserIdentifier>& identifiers) {
    w.count(identifiers.size());
    for (const auto& i : identifiers) {
      w.u32(static_cast<std::uint32_t>(i.kind));
      if (i.kind != UserIdentifier::Kind::Unknown) w.text(i.value);
    }
  }
  void operator()(const Metadata& metadata) { write_metadata(w, metadata); }
  void operator()(const std::set<std::string>& texts) { write_text_set(w, texts); }
  void operator()(const AssetType& type) { w.text(type.value); }
  void operator()(const std::string& text) { w.text(text); }
  void operator()(const std::optional<std::string>& text) { write_optional_text(w, text); }
  void operator()(bool flag) { w.flag(flag); }
};

void write_node(ByteWriter& w, const CorbelNode& node) {
  w.u32(static_cast<std::uint32_t>(node.kind()));
  NodeFieldWriter io{w};
  std::visit([&](const auto& a) { node_fields(io, a); }, node.variant());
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

}  // namespace

void write_graph(ByteWriter& w, const AccessGraph& graph) {
  w.raw(kSharedFormMarker.data(), kSharedFormMarker.size());
  w.u32(kVersionTag);
  w.u32(kGraphFileVersion);
  write_store(w, graph.store());
  w.count(graph.edge_cache().size());
  for (const auto& e : graph.edge_cache()) {
    write_name(w, e.from);
    write_name(w, e.to);
    w.u32(static_cast<std::uint32_t>(e.edge_type));
  }
  write_time(w, graph.last_modified());
  write_shared_matrix(w, graph);
  write_translator(w, graph.translator());
}

// Encoded a buffer at a time, then joined: one copy of the bytes, where a growing string would
// copy them again at every doubling.
std::string TEST_encode_access_graph(const AccessGraph& graph) {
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

// The encoding goes to the temporary file a buffer at a time, so the file's bytes are never held
// whole in memory. Creating the file fails under "creating file"; writing, flushing and renaming
// it, and anything that stops the encoding, under "serializing graph into file".
void write_graph_file(const AccessGraph& graph, const std::filesystem::path& path) {
  if (path.has_parent_path()) fs::create_dirs(path.parent_path());
  std::optional<fs::AtomicFileWriter> file;
  with_context("creating file", [&] { file.emplace(path); });
  with_context("serializing graph into file", [&] {
    ByteWriter w([&](std::string_view bytes) { file->write(bytes); }, kWriteBufferSize);
    write_graph(w, graph);
    w.flush();
    file->commit();
  });
}

}  // namespace corbel::core::graph::file
