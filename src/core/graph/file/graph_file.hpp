#pragma once
// The graph file: the whole access graph in a compact byte encoding, in memory or in a file.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/graph/access_graph.hpp"

namespace corbel::core::graph::file {

// The graph file's bytes for a graph, and the graph for such bytes (throws on malformed input,
// and on input that goes on after the graph ends).
std::string TEST_encode_access_graph(const AccessGraph& graph);
AccessGraph TEST_decode_access_graph(std::string_view bytes);

// Writing replaces the file whole (temporary file, then rename); errors: the file system's own
// when the directory cannot be made, "creating file" when the file cannot be created,
// "serializing graph into file" when writing it fails.
void write_graph_file(const AccessGraph& graph, const std::filesystem::path& path);
// Errors: "opening graph file", "deserializing graph from file"; only a regular file is read.
// With a `root`, the file is opened without following a symbolic link out of it
// (fs::open_file_below).
AccessGraph read_graph_file(const std::filesystem::path& path,
                            const std::filesystem::path& root = {});

}  // namespace corbel::core::graph::file
