#include "engine/git_repository.hpp"

#include <git2.h>

#include <mutex>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "engine/log_targets.hpp"

namespace corbel::engine {

namespace {

// Creates the repository at `dir` and points HEAD at main.
void create_repository(const std::filesystem::path& dir) {
  // The repository is made in a real directory of the project, never through a link.
  const fs::ConfinedDir project_files(dir);
  // A file in the way is left to the library, which refuses it; the directories above the
  // project's are not the project's.
  const fs::EntryKind at = fs::entry_at(dir);
  if (at == fs::EntryKind::Missing) fs::create_dirs(dir);
  if (at != fs::EntryKind::Other) project_files.make_dirs(".git");
  static std::once_flag library;
  std::call_once(library, [] { git_libgit2_init(); });

  git_repository_init_options options;
  git_repository_init_init_options(&options, GIT_REPOSITORY_INIT_OPTIONS_VERSION);
  options.flags = GIT_REPOSITORY_INIT_MKDIR | GIT_REPOSITORY_INIT_MKPATH |
                  GIT_REPOSITORY_INIT_EXTERNAL_TEMPLATE;
  git_repository* repository = nullptr;
  if (git_repository_init_ext(&repository, dir.c_str(), &options) != 0) {
    const git_error* last = git_error_last();
    logging::debug(log_targets::kNewProject, "git init of {} failed: {}", dir.string(),
                   last != nullptr && last->message != nullptr ? last->message : "");
    throw Error("Unable to create git repository for project");
  }
  git_repository_free(repository);

  with_context("updating name of branch to main", [&] {
    project_files.write_file(dir / ".git" / "HEAD", kGitHead, fs::Durability::Synced, 0644);
  });
}

}  // namespace

void init_git_repository(std::filesystem::path dir, ExistingFiles existing,
                         NewProjectHooks& hooks) {
  const std::filesystem::path git_dir = dir / ".git";
  std::error_code ignored;
  if (existing == ExistingFiles::Keep &&
      std::filesystem::exists(std::filesystem::symlink_status(git_dir, ignored))) {
    // Its branch, history and settings are the user's: not even HEAD is touched.
    hooks.repository_kept(git_dir);
  } else {
    create_repository(dir);
  }
  if (!keep_existing_file(dir / ".gitignore", existing, hooks)) {
    fs::ConfinedDir(dir).write_file(dir / ".gitignore", kGitIgnore, fs::Durability::Synced, 0644);
  }
}

}  // namespace corbel::engine
