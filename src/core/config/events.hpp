#pragma once
// What the project files' readers, diffs and refreshes say: files removed, kept or skipped; and
// what the watch of `dev` says as it keeps the schema in step with the users and groups files.

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "common/diagnostics.hpp"

namespace corbel::core::config::events {

// A refresh removed the user file at `path`: its user is gone from the platforms.
struct UserFileRemoved {
  std::filesystem::path path;
  bool operator==(const UserFileRemoved&) const = default;
};

// A refresh removed `path`, a directory its removals left empty.
struct EmptyDirectoryRemoved {
  std::filesystem::path path;
  bool operator==(const EmptyDirectoryRemoved&) const = default;
};

// A symbolic link among the asset files, which is never followed.
struct SymbolicLinkSkipped {
  std::filesystem::path path;
  bool operator==(const SymbolicLinkSkipped&) const = default;
};

// A refresh removed the asset file at `path`: its asset is gone from the platforms.
struct AssetFileRemoved {
  std::filesystem::path path;
  bool operator==(const AssetFileRemoved&) const = default;
};

// A refresh kept the asset file at `path` although the graph lacks its asset.
struct AssetFileKept {
  enum class Why {
    // The fetch did not complete, so the asset may only seem gone.
    FetchIncomplete,
    // No fetch ever read the asset its identifier names: a person wrote the file.
    NamesNoAsset,
  };
  std::filesystem::path path;
  Why why = Why::FetchIncomplete;
  bool operator==(const AssetFileKept&) const = default;
};

// Two asset files give one policy (`policy`, its key's debug form) different values of the
// metadata key: the value read first (`kept`) stays, the other (`dropped`) is left out.
struct PolicyMetadataConflict {
  std::string policy;
  std::string dropped;
  std::string kept;
  bool operator==(const PolicyMetadataConflict&) const = default;
};

// The watch of the users directory and the groups file starts.
struct FileWatchStarting {
  bool operator==(const FileWatchStarting&) const = default;
};

// A watcher reported `errors` for a batch, whose changes are then not followed.
struct FileWatchErrors {
  std::vector<std::string> errors;
  bool operator==(const FileWatchErrors&) const = default;
};

// A change of the watched file or directory at `path`.
struct WatchedPathChanged {
  std::filesystem::path path;
  bool operator==(const WatchedPathChanged&) const = default;
};

// The groups file did not read; `reason` is the error's text.
struct GroupsFileUnreadable {
  enum class Then {
    // It counts as listing no groups (as when the watch starts).
    NoGroups,
    // The groups of the last file that read are kept (after an edit half typed), so the schema
    // keeps listing them.
    GroupsKept,
  };
  std::string reason;
  Then then = Then::NoGroups;
  bool operator==(const GroupsFileUnreadable&) const = default;
};

// The schema is rewritten after a change.
struct ConfigSchemaUpdating {
  bool operator==(const ConfigSchemaUpdating&) const = default;
};

using Event =
    std::variant<UserFileRemoved, EmptyDirectoryRemoved, SymbolicLinkSkipped, AssetFileRemoved,
                 AssetFileKept, PolicyMetadataConflict, FileWatchStarting, FileWatchErrors,
                 WatchedPathChanged, GroupsFileUnreadable, ConfigSchemaUpdating>;

inline void emit(diagnostics::Sink& sink, Event event) {
  sink.event(diagnostics::Event(std::move(event)));
}

}  // namespace corbel::core::config::events
