// The graph file's shared values: name-map keys taken from the names of the nodes they point to,
// a batch of entries at a time, and permission cells shared among the cells stored with the same
// bytes, each after the checks that reading it would make.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/graph/file/graph_file_internal.hpp"

namespace corbel::core::graph::file {

using namespace corbel::core::model;

namespace {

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
}  // namespace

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

EffectivePermissionSet CellReader::read(ByteReader& r) {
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

}  // namespace corbel::core::graph::file
