// tags/tags.yaml, added to a graph: taken or refused.

#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_build.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel;
  core::graph::AccessGraph graph;
  fuzz::accepts([&] { core::graph::build::add_tags(graph, fuzz::text_of(data, size)); });
  return 0;
}
