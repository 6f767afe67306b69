#pragma once
// Walking the file system by a glob pattern.
//
//   for (auto walk = glob::glob("users/**/*.y*ml"); auto item = walk.next();) {
//     if (item->error) { ... a directory that could not be read ... }
//     else use(item->path);
//   }
//
// Pattern components are separated by "/": "*" matches any run of characters within a name, "?"
// one character, "[abc]", "[a-z]" and "[!abc]" one character of (or not of) a set, and a
// component "**" zero or more directory levels. A pattern ending with "/" yields directories
// only; "users/**/" yields every directory below `users`, not `users` itself. Matching is
// case-sensitive and leading dots are not special. Results come in ascending name order (bytes),
// each directory before its contents. Symbolic links to directories are neither descended into
// nor yielded by wildcard components; other symbolic links count as files. A directory that
// cannot be read is yielded as an error item and the walk goes on. A missing directory yields
// nothing. next() reads a directory only when the walk gets there; collect(), which takes every
// result at once, lists the tree below a "**" on several threads when the walk first reaches it
// (fs::TreeListing).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/tree_listing.hpp"

namespace corbel::glob {

// One result of a walk: a matching path, or a directory that could not be read (path and the
// operating system's message in `error`).
struct GlobItem {
  std::filesystem::path path;
  std::optional<std::string> error;
};

// Throws corbel::Error("unable to read directory <path>: <reason>") for an item that is a
// directory that could not be read; a matching path passes.
void throw_if_unreadable(const GlobItem& item);

class Paths {
 public:
  // The next result, or nullopt at the end of the walk.
  std::optional<GlobItem> next();

  // All remaining results.
  std::vector<GlobItem> collect();

 private:
  friend Paths glob(std::string_view pattern);
  friend Paths glob_below(const std::filesystem::path& root, std::string_view pattern);

  struct Component {
    std::string text;
    std::u32string decoded;  // `text` as code points, for matching
    bool recursive = false;  // "**"
    bool literal = false;    // no wildcard characters
  };
  struct Walk {
    std::filesystem::path dir;  // empty for the current directory of a relative pattern
    std::size_t index;          // first component still to match below `dir`
  };
  using Task = std::variant<GlobItem, Walk>;

  void expand(const Walk& walk);
  // The listing of `dir`: from the tree listed when a "**" first reached it or a directory above
  // it, else read now (a whole tree for a "**").
  const fs::ListedDir& listed(const std::filesystem::path& dir, bool recursive);
  void expand_literal(const Walk& walk, std::vector<Task>& tasks);
  // What an entry named `name` at `path` gives for the components from `index` on.
  void match_entry(const std::filesystem::path& path, const std::string& name, bool is_dir,
                   std::size_t index, std::vector<Task>& tasks) const;

  std::vector<Component> components_;
  bool dirs_only_ = false;
  std::vector<Task> stack_;  // next task last
  bool may_repeat_ = false;  // whether a path can match twice, so that yielded_ is kept
  std::unordered_set<std::string> yielded_;
  mutable std::u32string decoded_name_;    // match_entry's buffer
  std::vector<fs::TreeListing> trees_;     // read on several threads, each once
  std::optional<fs::TreeListing> single_;  // the last directory read alone
  bool whole_trees_ = false;               // set by collect()
};

// Starts a walk. A malformed pattern throws corbel::Error
// ("Pattern syntax error near position <n>: <reason>").
Paths glob(std::string_view pattern);

// The walk of a relative `pattern` below the directory `root`, whose path is taken as it is
// spelled: a "[", "*" or "?" in it is part of a name, never a wildcard. A root that is not a
// directory gives no paths, as a missing literal part of a pattern does.
Paths glob_below(const std::filesystem::path& root, std::string_view pattern);

// True when the file name matches one pattern component (no "/" inside).
bool TEST_matches_component(std::string_view pattern, std::string_view name);

}  // namespace corbel::glob
