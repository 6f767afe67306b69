#include "core/config/assets/asset_files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <utility>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::config::assets {

namespace stdfs = std::filesystem;

stdfs::path make_asset_dir(const fs::ConfinedDir& assets, const stdfs::path& rel_dir) {
  if (!fs::ConfinedDir::is_relative_below(rel_dir)) {
    throw Error(
        fmt::format("the asset directory \"{}\" is not a path below assets/", rel_dir.string()));
  }
  return assets.make_dirs(rel_dir);
}

std::vector<stdfs::path> write_asset_docs(const std::map<stdfs::path, std::string>& docs,
                                          const stdfs::path& project_dir) {
  const fs::ConfinedDir assets(project::assets_dir(project_dir));
  std::vector<stdfs::path> written;
  written.reserve(docs.size());
  // (device, inode) of each file written, to tell two names of one file apart from two files.
  std::map<std::pair<dev_t, ino_t>, stdfs::path> identities;
  for (const auto& [rel_dir, text] : docs) {
    const stdfs::path file = asset_file_in(make_asset_dir(assets, rel_dir));
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        throw Error(fmt::format("refusing to replace {}: it is a symbolic link", file.string()));
      }
      auto same = identities.find({st.st_dev, st.st_ino});
      if (same != identities.end()) {
        throw Error(fmt::format("the asset files {} and {} are the same file",
                                same->second.string(), file.string()));
      }
    }
    assets.write_file(file, text, fs::Durability::Deferred);
    if (::lstat(file.c_str(), &st) == 0) identities.emplace(std::pair{st.st_dev, st.st_ino}, file);
    written.push_back(file);
  }
  // One wait for the disk for the whole batch instead of one per file.
  if (!written.empty()) assets.sync();
  return written;
}

}  // namespace corbel::core::config::assets
