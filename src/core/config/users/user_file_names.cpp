/*
 * Turns a user's display text into a YAML file name, numbering it when the plain one is taken.
 */
#include "core/config/users/user_file_names.hpp"

#include <string>

namespace corbel::core::config::users {

std::filesystem::path user_file_name(const model::NodeName& user) {
  return sanitize_file_name(user.display()) + ".yaml";
}

std::filesystem::path free_user_file_name(const model::NodeName& user,
                                          const std::set<std::filesystem::path>& taken) {
  const std::string stem = sanitize_file_name(user.display());
  std::filesystem::path name = stem + ".yaml";
  // With "a.yaml" and "a (2).yaml" taken, stem "a" gives "a (3).yaml". The caller must add the
  // result to `taken` itself.
  for (int n = 2; taken.contains(name); ++n) {
    name = stem + " (" + std::to_string(n) + ").yaml";
  }
  return name;
}

}  // namespace corbel::core::config::users
