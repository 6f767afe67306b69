#include "cli/commands/node_type.hpp"

namespace corbel::cli {

std::string_view remove_or_modify_node_type_name(RemoveOrModifyNodeType type) {
  switch (type) {
    case RemoveOrModifyNodeType::Group:
      return "Group";
    case RemoveOrModifyNodeType::User:
      return "User";
  }
  return "Group";
}

std::string_view node_type_word(RemoveOrModifyNodeType type) {
  return type == RemoveOrModifyNodeType::User ? "user" : "group";
}

engine::NameEditKind name_edit_kind(RemoveOrModifyNodeType type) {
  return type == RemoveOrModifyNodeType::User ? engine::NameEditKind::User
                                              : engine::NameEditKind::Group;
}

}  // namespace corbel::cli
