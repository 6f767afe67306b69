#pragma once
// Writing one user file as a fixture: the record's YAML replaces the file's content, the old
// content staying until the new one is complete. Only for tests and benchmarks of the core layer
// and above (it includes the project-file headers); the program writes user files through the
// refresh and the rename and remove plans.

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/config/files/project_files.hpp"

namespace corbel::test {

// The file's directory must exist: the file is replaced through a temporary file next to it,
// which would otherwise create a missing directory.
inline void write_user_config_file(const std::filesystem::path& path,
                                   const core::config::files::UserYaml& record) {
  const std::string text = core::config::files::to_yaml(record);
  const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    throw Error(fs::os_error_text(ec ? ec.value() : ENOENT));
  }
  fs::write_file_atomic(path, text, std::nullopt, fs::Durability::Synced);
}

}  // namespace corbel::test
