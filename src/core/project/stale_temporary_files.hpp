#pragma once
// Temporary files that an earlier run left behind: a run ended by SIGKILL or a power cut removes
// nothing, and a graph file being written can be gigabytes. The run that holds the project lock
// removes them, once, before it writes anything itself.
//
//   auto lock = ProjectLock::take(...);
//   for (const auto& path : remove_stale_temporary_files(project_dir)) log(path);

#include <filesystem>
#include <vector>

namespace corbel::core::project {

// Removes, under the project's .data, users, assets and groups directories, every file and
// directory of a temporary name (temporary_files::temporary_name) whose writer no longer runs; a
// directory goes with everything in it. Symbolic links are neither followed nor entered (a link of
// such a name is removed itself). Returns what was removed; what cannot be listed or removed is
// left alone and not reported.
std::vector<std::filesystem::path> remove_stale_temporary_files(
    const std::filesystem::path& project_dir);

}  // namespace corbel::core::project
