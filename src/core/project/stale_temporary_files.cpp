#include "core/project/stale_temporary_files.hpp"

#include <system_error>

#include "common/temporary_files.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::project {

std::vector<std::filesystem::path> remove_stale_temporary_files(
    const std::filesystem::path& project_dir) {
  namespace stdfs = std::filesystem;
  std::vector<stdfs::path> removed;
  const stdfs::path roots[] = {data_dir(project_dir), users_dir(project_dir),
                               assets_dir(project_dir), groups_dir(project_dir)};
  for (const stdfs::path& root : roots) {
    std::error_code ec;
    // A root that is a link (or missing) is not entered: the walk stays inside the project.
    if (stdfs::symlink_status(root, ec).type() != stdfs::file_type::directory) continue;
    stdfs::recursive_directory_iterator walk(root, stdfs::directory_options::skip_permission_denied,
                                             ec);
    for (const stdfs::recursive_directory_iterator end; !ec && walk != end; walk.increment(ec)) {
      const stdfs::path path = walk->path();
      if (!temporary_files::left_by_ended_process(path.filename().string())) continue;
      std::error_code removing;
      const bool directory = walk->is_directory(removing) && !walk->is_symlink(removing);
      if (directory) walk.disable_recursion_pending();
      if (stdfs::remove_all(path, removing) > 0 && !removing) removed.push_back(path);
    }
  }
  return removed;
}

}  // namespace corbel::core::project
