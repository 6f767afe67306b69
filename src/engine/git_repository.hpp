#pragma once
// The Git repository of a new project: an unborn branch named main and an ignore file that keeps
// the environment state directory (platform state with user details) out of version control.

#include <filesystem>
#include <string_view>

#include "engine/new_project.hpp"

namespace corbel::engine {

// The bytes of <dir>/.git/HEAD and <dir>/.gitignore after init_git_repository.
inline constexpr std::string_view kGitHead = "ref: refs/heads/main";
inline constexpr std::string_view kGitIgnore = "# Environment state data\n.data/\n";

// Creates (or re-initialises) a non-bare repository at `dir` with libgit2's default options,
// points HEAD at refs/heads/main and writes .gitignore; nothing is staged or committed.
// Errors: "Unable to create git repository for project"; "updating name of branch to main" over
// the I/O error; the I/O error of .gitignore. With Keep, an existing <dir>/.git is left alone
// (announced: repository_kept) and an existing .gitignore is kept (file_kept).
void init_git_repository(std::filesystem::path dir, ExistingFiles existing = ExistingFiles::Replace,
                         NewProjectHooks& hooks = no_new_project_hooks());

}  // namespace corbel::engine
