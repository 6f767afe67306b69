#pragma once

#include <cstdint>
#include <string>

namespace corbel::cli {

// Prints the DOT text of the neighbourhood of the node with id `id`, `depth` levels deep.
void run_subgraph(const std::string& id, std::uint64_t depth);

}  // namespace corbel::cli
