#pragma once
// The parts of the graph file shared by its writer, reader, checks and the reading of shared
// values: the limits of the format, the passes that check stored values without building them,
// and the readers of the values that loading shares. Private to the graph file's sources.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "common/error.hpp"
#include "common/fields/fields.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/file/byte_codec.hpp"
#include "core/graph/file/graph_file.hpp"

namespace corbel::core::graph::file {

using codec::ByteReader;
using codec::ByteWriter;

// The highest slot count the file may describe; the index 0xFFFFFFFF means "no slot".
constexpr std::uint64_t kMaxSlots = 4'294'967'294ULL;
// Names nest only inside default-policy names; real data nests one level.
constexpr int kMaxNameDepth = 32;

constexpr std::size_t kMinNameSize = 4 + 8;  // variant index and one empty text
constexpr std::size_t kMinIdSize = 8 + 16;

// Each node kind's fields in the file's order, after the node kind: the order of the attribute
// record's field table (core/model/node.hpp), which the writer and the reader both follow. `io`
// is called with each field in turn, as a const reference when writing; the field's type says
// how it is encoded.
template <class Io, class Attributes>
void node_fields(Io& io, Attributes& a) {
  fields::for_each_field(fields::table_of<std::remove_const_t<Attributes>>,
                         [&](const auto& field) { io(a.*field.member); });
}

// A file in the shared form starts with these bytes. Read as the node count that a file written
// cell by cell starts with, they give more nodes than any file can hold, so that a reader of
// those files refuses a file in the shared form instead of taking it for a graph.
constexpr std::string_view kSharedFormMarker(
    "\x89"
    "CORBEL\n",
    8);

// The versions of the file's layout (graph_file_format.md beside this file). After the marker, a
// file of version 2 on holds kVersionTag and then its version, both u32. Files written before
// the version hold the node count there: kVersionTag as its low half gives more nodes than any
// file can hold, so the two forms are told apart, and a reader without versions refuses a
// versioned file. Version 0 is the file written cell by cell (no marker), version 1 the shared
// form without a version.
constexpr std::uint32_t kVersionTag = 0xFFFF'FFFF;
constexpr std::uint32_t kGraphFileVersion = 2;

// The whole graph, written in the file's order.
void write_graph(ByteWriter& w, const AccessGraph& graph);
// The whole graph, read with every count, index and enumeration checked.
AccessGraph read_graph(ByteReader& r);

// ---- reading single values ----

model::NodeName read_name(ByteReader& r, int depth = 0);
model::EffectivePermissionSet read_cell(ByteReader& r);

// ---- the matrix in the shared form ----

class KindTable;

void write_shared_matrix(ByteWriter& w, const AccessGraph& graph);
GraphMatrix read_shared_matrix(ByteReader& r, const KindTable& kinds);

// ---- checks ----

[[noreturn]] void invalid(const std::string& message);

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
void check_name(ByteReader& r, int depth = 0);
extern template void check_name<Texts::Checked>(ByteReader& r, int depth);
extern template void check_name<Texts::Measured>(ByteReader& r, int depth);

// The extent of a stored cell, building nothing. Its texts are only measured: the bytes are used
// only when they equal those of a cell read (and so checked) before.
void measure_cell(ByteReader& r);

// The kind of every node slot (kNoKind for a vacant one), so that the checks of the many stored
// slot numbers read one byte each instead of a whole node.
class KindTable {
 public:
  explicit KindTable(const DirectedGraph& g);
  // Throws unless `index` holds a node of `kind`.
  void check(model::NodeIndex index, model::NodeKind kind, const char* what) const {
    if (index.value >= kinds_.size() || kinds_[index.value] != static_cast<std::uint8_t>(kind)) {
      fail(index, what);
    }
  }

 private:
  static constexpr std::uint8_t kNoKind = 0xFF;
  [[noreturn]] static void fail(model::NodeIndex index, const char* what);
  std::vector<std::uint8_t> kinds_;
};

// Every index a map holds must name a present node of the map's kind.
template <class Key>
void check_per_kind(const KindTable& kinds, const PerKindMaps<Key>& maps, const char* what) {
  for (model::NodeKind kind :
       {model::NodeKind::Group, model::NodeKind::User, model::NodeKind::Asset, model::NodeKind::Tag,
        model::NodeKind::Policy, model::NodeKind::DefaultPolicy}) {
    for (const auto& [key, index] : maps.for_kind(kind)) kinds.check(index, kind, what);
  }
}

// ---- shared values ----

// The encoded names of the nodes in the order they were read, kept while the store is read: the
// keys of the name maps repeat them, and a key whose bytes equal its node's name bytes is that
// name, told by one comparison instead of a walk over the name's texts. The bytes go into blocks
// that are filled one after another and never moved, so that keeping a name costs one copy of
// its bytes however many names there are.
class NodeNameBytes {
 public:
  explicit NodeNameBytes(std::size_t nodes) { spans_.reserve(nodes); }
  // The next node's name bytes; none when they were no longer in memory.
  void add(std::optional<std::string_view> name) {
    if (!name) {
      spans_.push_back(Span{nullptr, 0});
      return;
    }
    const std::size_t size = name->size();
    if (size > static_cast<std::size_t>(end_ - next_)) {
      const std::size_t block = std::max(kBlockSize, size);
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
      next_ = blocks_.back().get();
      end_ = next_ + block;
    }
    if (size > 0) std::memcpy(next_, name->data(), size);
    spans_.push_back(Span{next_, size});
    next_ += size;
  }
  void prefetch(std::uint32_t node) const {
    if (node < spans_.size()) __builtin_prefetch(&spans_[node]);
  }
  void prefetch_bytes(std::uint32_t node) const {
    if (node < spans_.size() && spans_[node].data != nullptr) {
      __builtin_prefetch(spans_[node].data);
    }
  }
  std::optional<std::string_view> get(std::uint32_t node) const {
    if (node >= spans_.size() || spans_[node].data == nullptr) return std::nullopt;
    return std::string_view(spans_[node].data, spans_[node].size);
  }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  // A node's name bytes; no data when they were missing (a name is never empty: it holds at
  // least its variant index).
  struct Span {
    const char* data;
    std::size_t size;
  };
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::vector<Span> spans_;
};

// A map from names to node slots. A key that encodes the name of the node in its slot, as every
// key of a file written from a consistent graph does, shares that node's name. `names`, when
// given, holds the name bytes of the nodes by slot.
NodeIndexMap<model::NodeName> read_name_index_map(ByteReader& r, const DirectedGraph& g,
                                                  const NodeNameBytes* names);

// Reads cells, sharing one set among the cells stored with the same bytes, as the matrix of a
// built graph shares them. It keeps at most kMaxCells distinct ones, so that a matrix of all
// different cells costs a bounded amount on top.
class CellReader {
 public:
  model::EffectivePermissionSet read(ByteReader& r);

 private:
  static constexpr std::size_t kMaxCells = std::size_t{1} << 16;
  std::deque<std::string> keys_;  // the bytes the keys below refer to; a deque does not move them
  std::unordered_map<std::string_view, model::EffectivePermissionSet> cells_;
  const std::pair<const std::string_view, model::EffectivePermissionSet>* last_ = nullptr;
};

}  // namespace corbel::core::graph::file
