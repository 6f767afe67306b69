#pragma once
// File names made from display texts: the characters that file systems or shells treat specially
// become "_", and the names of user files, kept distinct when two users' names sanitise alike.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "core/config/files/file_names.hpp"
#include "core/model/node_name.hpp"

namespace corbel::core::config::users {

using files::sanitize_file_name;

// The user's display text, sanitised, followed by ".yaml".
std::filesystem::path user_file_name(const model::NodeName& user);

// The first of "<stem>.yaml", "<stem> (2).yaml", "<stem> (3).yaml", ... (stem: the sanitised
// display text of `user`) that `taken` does not hold. Names are single path components.
std::filesystem::path free_user_file_name(const model::NodeName& user,
                                          const std::set<std::filesystem::path>& taken);

}  // namespace corbel::core::config::users
