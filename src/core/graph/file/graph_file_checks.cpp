// The graph file's checks that build nothing: the passes over stored names and cells that find
// their extent, and the table of node kinds against which stored slot numbers are checked.

#include <string>

#include "core/graph/file/graph_file_internal.hpp"

namespace corbel::core::graph::file {

using namespace corbel::core::model;

// For failures with no reader at hand, so the message carries no byte position.
[[noreturn]] void invalid(const std::string& message) { throw Error(message); }

// Leaves the reader just past the name, which is how checked_bytes learns its length.
template <Texts texts>
void check_name(ByteReader& r, int depth) {
  std::size_t at = r.position();
  // Bounds the recursion, so that malformed input cannot exhaust the stack: depth 32 passes, 33
  // throws.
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
      // Each text takes at least its 8-byte length, so with 80 bytes left a count of 11 is
      // refused.
      std::size_t n = r.count(8);
      for (std::size_t i = 0; i < n; ++i) skip_text<texts>(r);
      return;
    }
    case NameKind::DefaultPolicy:
      break;
  }
  // Only a default policy gets here: a name, two texts and a second name, each nested name one
  // level deeper.
  check_name<texts>(r, depth + 1);
  skip_text<texts>(r);
  skip_text<texts>(r);
  check_name<texts>(r, depth + 1);
}

// The header declares these extern, so another Texts value needs its own line here.
template void check_name<Texts::Checked>(ByteReader& r, int depth);
template void check_name<Texts::Measured>(ByteReader& r, int depth);

void measure_cell(ByteReader& r) {
  // The smallest entry is 20 bytes: an empty privilege text (8), the mode index (4) and a reason
  // count of zero (8).
  std::size_t n = r.count(8 + 4 + 8);
  for (std::size_t i = 0; i < n; ++i) {
    skip_text<Texts::Measured>(r);
    // Only the Other mode is followed by a text of its own.
    if (static_cast<PermissionMode::Kind>(r.variant(4, "permission mode")) ==
        PermissionMode::Kind::Other) {
      skip_text<Texts::Measured>(r);
    }
    std::size_t reasons = r.count(8);
    for (std::size_t j = 0; j < reasons; ++j) skip_text<Texts::Measured>(r);
  }
}

// Slots that the walk does not visit keep kNoKind and so fail the check for a real kind. The table
// is a snapshot and does not follow later changes to the graph.
KindTable::KindTable(const DirectedGraph& g) : kinds_(g.node_bound(), kNoKind) {
  g.for_each_node([&](NodeIndex i, const CorbelNode& n) {
    kinds_[i.value] = static_cast<std::uint8_t>(n.kind());
  });
}

void KindTable::fail(NodeIndex index, const char* what) {
  invalid(std::string(what) + " refers to slot " + std::to_string(index.value) +
          ", which holds no node of its kind");
}

}  // namespace corbel::core::graph::file
