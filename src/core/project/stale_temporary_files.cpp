#include "core/project/stale_temporary_files.hpp"

#include <string>
#include <system_error>
#include <unordered_set>

#include "common/temporary_files.hpp"
#include "common/tree_listing.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::project {

std::vector<std::filesystem::path> remove_stale_temporary_files(
    const std::filesystem::path& project_dir) {
  namespace stdfs = std::filesystem;
  std::vector<stdfs::path> removed;
  const stdfs::path roots[] = {data_dir(project_dir), users_dir(project_dir),
                               assets_dir(project_dir), groups_dir(project_dir)};
  for (const stdfs::path& root : roots) {
    // A root that is a link (or missing) is not entered: the walk stays inside the project.
    const corbel::fs::TreeListing tree =
        corbel::fs::TreeListing::list(root, {.follow_root = false});
    // The directories removed, and those below them, whose listed entries went with them.
    std::unordered_set<std::string> gone;
    for (const corbel::fs::ListedDir& dir : tree.dirs()) {
      if (!gone.empty() && dir.path != root && gone.contains(dir.path.parent_path().native())) {
        gone.insert(dir.path.native());
        continue;
      }
      for (const corbel::fs::ListedEntry& entry : dir.entries) {
        if (!temporary_files::left_by_ended_process(entry.name)) continue;
        const stdfs::path path = dir.path / entry.name;
        std::error_code removing;
        if (stdfs::remove_all(path, removing) > 0 && !removing) removed.push_back(path);
        if (entry.kind == corbel::fs::ListedKind::Directory) gone.insert(path.native());
      }
    }
  }
  return removed;
}

}  // namespace corbel::core::project
