#pragma once
// The kind of node that `rename` and `remove` work on.

#include <string_view>

#include "engine/name_edit.hpp"

namespace corbel::cli {

enum class RemoveOrModifyNodeType { Group = 0, User = 1 };

// The variant name, "Group" or "User" (as written into usage events).
std::string_view remove_or_modify_node_type_name(RemoveOrModifyNodeType type);

// The kind's word in messages: "group" or "user".
std::string_view node_type_word(RemoveOrModifyNodeType type);

// The kind as the engine's edits name it.
engine::NameEditKind name_edit_kind(RemoveOrModifyNodeType type);

}  // namespace corbel::cli
