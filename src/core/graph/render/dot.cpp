#include "core/graph/render/dot.hpp"

#include <string>
#include <string_view>

#include "common/text/control_chars.hpp"

namespace corbel::core::graph::render {

using namespace corbel::core::model;

namespace {

void node_line(std::string& out, std::uint32_t index, const CorbelNode& node) {
  out +=
      "    " + std::to_string(index) + " [ label = \"" + escape_dot_label(node.debug()) + "\" ]\n";
}

void edge_line(std::string& out, std::uint32_t source, std::uint32_t target, EdgeType type) {
  out += "    " + std::to_string(source) + " -> " + std::to_string(target) + " [ label = \"" +
         escape_dot_label(edge_type_name(type)) + "\" ]\n";
}

}  // namespace

std::string escape_dot_label(std::string_view label) {
  std::string out;
  out.reserve(label.size() + 8);
  for (char ch : label) {
    // A line feed ends a left-justified line of the label.
    if (ch == '\n') {
      out += "\\l";
    } else if (const std::string_view e = text::quote_escape(static_cast<unsigned char>(ch));
               !e.empty()) {
      out += e;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string to_dot(const queries::ExtractedGraph& graph) {
  std::string out = "digraph {\n";
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    node_line(out, static_cast<std::uint32_t>(i), graph.nodes[i]);
  }
  for (const auto& e : graph.edges) edge_line(out, e.source, e.target, e.edge_type);
  out += "}\n";
  return out;
}

std::string to_dot(const StableDiGraph<CorbelNode, EdgeType>& graph) {
  std::string out = "digraph {\n";
  graph.for_each_node([&](NodeIndex i, const CorbelNode& n) { node_line(out, i.value, n); });
  graph.for_each_edge([&](EdgeIndex, NodeIndex s, NodeIndex t, EdgeType type) {
    edge_line(out, s.value, t.value, type);
  });
  out += "}\n";
  return out;
}

}  // namespace corbel::core::graph::render
