#include "core/config/edit/file_changes.hpp"

#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <utility>

#include "common/error.hpp"
#include "common/fs.hpp"

namespace corbel::core::config::edit {

void apply_file_changes(const FileChanges& changes) {
  for (const FileChange& change : changes) {
    if (change.content) {
      fs::replace_file_content(change.path, *change.content);
      continue;
    }
    // unlink and not remove: a path that has become a directory is refused, never emptied.
    if (::unlink(change.path.c_str()) != 0 && errno != ENOENT) {
      throw Error(fs::os_error_text(errno));
    }
  }
}

void append_file_changes(FileChanges& changes, FileChanges more) {
  changes.insert(changes.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
}

}  // namespace corbel::core::config::edit
