// The graph file, in the shared form that is written and in the cell-by-cell form that earlier
// files hold: decoded or refused, and a graph decoded encodes to bytes that decode to the same
// graph. The corpus holds files of both forms.

#include "core/graph/file/graph_file.hpp"

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel;
  std::optional<core::graph::AccessGraph> graph;
  if (!fuzz::accepts([&] {
        graph = core::graph::file::TEST_decode_access_graph(fuzz::text_of(data, size));
      })) {
    return 0;
  }
  const std::string bytes = core::graph::file::TEST_encode_access_graph(*graph);
  std::optional<core::graph::AccessGraph> back;
  if (!fuzz::accepts([&] { back = core::graph::file::TEST_decode_access_graph(bytes); })) {
    fuzz::finding("an encoded graph does not decode");
  }
  // The same graph, not the same bytes: the name maps are written in their hash order, which
  // the order of a decode's insertions may change.
  if (!(*back == *graph)) fuzz::finding("an encoded graph decodes to another graph");
  return 0;
}
