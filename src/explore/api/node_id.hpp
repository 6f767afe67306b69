#pragma once
// Node ids in request paths.

#include <optional>
#include <string_view>

#include "core/model/node_name.hpp"

namespace corbel::explore {

// A UUID in its hyphenated form (8-4-4-4-12 hexadecimal digits), its 32-digit simple form, or
// either braced or after "urn:uuid:"; digits of either case. Nothing else parses.
std::optional<core::model::NodeId> parse_node_id(std::string_view text);

}  // namespace corbel::explore
