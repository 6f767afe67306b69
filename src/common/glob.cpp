/*
 * Expands wildcard path patterns into the paths that match them. glob() splits a pattern at its
 * slashes into decoded components and puts a first walk, a directory plus the index of the
 * component to match there, on a stack. next() pops one task at a time: a result goes to the
 * caller, a walk goes to expand(), which matches directory entries and pushes further results and
 * walks. The stack thus holds what is left to do between calls, and results come out depth first.
 * An unreadable directory becomes an item carrying an error instead of an exception, so callers
 * have to look for it.
 */
#include "common/glob.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "common/error.hpp"
#include "common/fs.hpp"

namespace corbel::glob {

namespace {

namespace fs = std::filesystem;

// Decodes UTF-8 into code points so that "?" and sets match whole characters; a byte that is not
// part of a valid sequence stands for itself.
void decode_into(std::string_view text, std::u32string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t len = byte < 0x80           ? 1
                      : (byte >> 5) == 0x6  ? 2
                      : (byte >> 4) == 0xe  ? 3
                      : (byte >> 3) == 0x1e ? 4
                                            : 0;
    // The length is checked before the continuation bytes are read, so a sequence cut off at the
    // end of the text is invalid instead of being read past.
    bool valid = len > 0 && i + len <= text.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
    }
    if (!valid) {
      out.push_back(0xDC00 + byte);  // a code point no valid text decodes to
      // Only one byte is skipped, so the bytes after a bad one are decoded afresh.
      ++i;
      continue;
    }
    char32_t cp = len == 1   ? byte
                  : len == 2 ? (byte & 0x1f)
                  : len == 3 ? (byte & 0x0f)
                             : (byte & 0x07);
    // Each continuation byte adds six bits: for C3 A9, 0x03 shifted left by six is 0xC0, and 0x29
    // joins it to give 0xE9.
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (text[i + k] & 0x3f);
    out.push_back(cp);
    i += len;
  }
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  decode_into(text, out);
  return out;
}

// The end of the set starting at `start` (the index of "["), or npos when it is not closed.
std::size_t set_end(const std::u32string& p, std::size_t start) {
  // For "[]a]" the bracket at index 1 is skipped as a member and the result is 3.
  std::size_t i = start + 1;
  if (i < p.size() && p[i] == U'!') ++i;
  if (i < p.size() && p[i] == U']') ++i;  // a leading "]" is a member
  while (i < p.size() && p[i] != U']') ++i;
  return i < p.size() ? i : std::u32string::npos;
}

// `end` must come from set_end() for the same `start`, since both have to agree on which "]"
// closes the set.
bool set_contains(const std::u32string& p, std::size_t start, std::size_t end, char32_t c) {
  std::size_t i = start + 1;
  bool negated = i < end && p[i] == U'!';
  if (negated) ++i;
  bool found = false;
  bool first = true;
  while (i < end) {
    char32_t lo = p[i];
    if (!first && lo == U']') break;
    first = false;
    // A range needs its upper bound before `end`. In "[a-c]" `end` is 4 and a to c is a range; in
    // "[a-]" `end` is 3, so "a" and "-" are two plain members.
    if (i + 2 < end && p[i + 1] == U'-') {
      if (c >= lo && c <= p[i + 2]) found = true;
      i += 3;
    } else {
      if (c == lo) found = true;
      ++i;
    }
  }
  return found != negated;
}

// Where the pattern goes on after its element at `pi` (not a star) matched `c`, or npos when
// the element does not match `c`.
std::size_t match_one(const std::u32string& p, std::size_t pi, char32_t c) {
  if (p[pi] == U'?') return pi + 1;
  if (p[pi] == U'[') {
    const std::size_t end = set_end(p, pi);
    // An unclosed "[" stands for itself here; glob() rejects such a pattern before any matching.
    if (end == std::u32string::npos) return c == U'[' ? pi + 1 : std::u32string::npos;
    return set_contains(p, pi, end, c) ? end + 1 : std::u32string::npos;
  }
  return p[pi] == c ? pi + 1 : std::u32string::npos;
}

// Whether `s` matches `p` whole. Only the last star met is ever retried (with one more character
// of `s`): whatever an earlier star could take, the last one can take too, so the work stays
// within |p| times |s| steps however many stars the pattern holds.
bool match_from(const std::u32string& p, const std::u32string& s) {
  std::size_t pi = 0;
  std::size_t si = 0;
  std::size_t star_p = std::u32string::npos;
  std::size_t star_s = 0;
  while (si < s.size()) {
    // The star is tested before match_one(), which would otherwise compare it as a plain
    // character. It first takes nothing, and the two saved positions allow a retry.
    if (pi < p.size() && p[pi] == U'*') {
      star_p = ++pi;
      star_s = si;
      continue;
    }
    if (pi < p.size()) {
      if (const std::size_t next = match_one(p, pi, s[si]); next != std::u32string::npos) {
        pi = next;
        ++si;
        continue;
      }
    }
    if (star_p == std::u32string::npos) return false;
    // Also reached when the pattern is used up but the name is not. With "a*b" and "aabb", the
    // star first gives up "a", then the first "b", and the last "b" completes the match.
    pi = star_p;
    si = ++star_s;
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

[[noreturn]] void pattern_error(std::size_t position, std::string_view reason) {
  throw Error(fmt::format("Pattern syntax error near position {}: {}", position, reason));
}

}  // namespace

bool TEST_matches_component(std::string_view pattern, std::string_view name) {
  return match_from(decode(pattern), decode(name));
}

void throw_if_unreadable(const GlobItem& item) {
  if (item.error) {
    throw Error(fmt::format("unable to read directory {}: {}", item.path.string(), *item.error));
  }
}

Paths glob(std::string_view pattern) {
  Paths paths;
  // A trailing slash limits the results to directories; the empty piece after it adds no
  // component.
  paths.dirs_only_ = !pattern.empty() && pattern.back() == '/';
  fs::path root;
  std::size_t pos = 0;
  if (!pattern.empty() && pattern.front() == '/') {
    root = "/";
    pos = 1;
  }
  while (pos <= pattern.size()) {
    std::size_t slash = pattern.find('/', pos);
    if (slash == std::string_view::npos) slash = pattern.size();
    std::string_view text = pattern.substr(pos, slash - pos);
    // Empty pieces are dropped, so "a//b" means the same as "a/b", and an empty pattern or "/"
    // alone yields no results.
    if (!text.empty()) {
      Paths::Component component;
      component.text = std::string(text);
      std::size_t stars = text.find("**");
      if (stars != std::string_view::npos) {
        if (text != "**")
          pattern_error(pos + stars, "recursive wildcards must form a single path component");
        component.recursive = true;
      }
      std::u32string decoded = decode(text);
      for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] == U'[' && set_end(decoded, i) == std::u32string::npos) {
          pattern_error(pos + i, "invalid range pattern");
        }
      }
      component.decoded = std::move(decoded);
      component.literal = text.find_first_of("*?[") == std::string_view::npos;
      // Consecutive "**" mean the same as one.
      if (!(component.recursive && !paths.components_.empty() &&
            paths.components_.back().recursive)) {
        paths.components_.push_back(std::move(component));
      }
    }
    pos = slash + 1;
  }
  // With at most one "**" each path has one way to match; with more, a path one "**" reaches may
  // be reached again through another.
  paths.may_repeat_ =
      std::count_if(paths.components_.begin(), paths.components_.end(),
                    [](const Paths::Component& component) { return component.recursive; }) > 1;
  // For a relative pattern `root` is empty, so results carry no "./" in front.
  if (!paths.components_.empty()) paths.stack_.push_back(Paths::Walk{root, 0});
  return paths;
}

Paths glob_below(const fs::path& root, std::string_view pattern) {
  if (!pattern.empty() && pattern.front() == '/')
    pattern_error(0, "the pattern below a directory must be relative");
  Paths paths = glob(pattern);
  // The walk glob() queued starts at the working directory or "/", so it is replaced by one at
  // `root`. When `root` is not a directory the stack stays empty and there are no results and no
  // error.
  paths.stack_.clear();
  std::error_code ec;
  if (!paths.components_.empty() && fs::is_directory(fs::status(root, ec)))
    paths.stack_.push_back(Paths::Walk{root, 0});
  return paths;
}

std::optional<GlobItem> Paths::next() {
  while (!stack_.empty()) {
    Task task = std::move(stack_.back());
    // Popped before expand() runs, because expand() pushes onto the same stack.
    stack_.pop_back();
    if (auto* item = std::get_if<GlobItem>(&task)) {
      if (!item->error && may_repeat_ && !yielded_.insert(item->path.native()).second) continue;
      return std::move(*item);
    }
    expand(std::get<Walk>(task));
  }
  return std::nullopt;
}

std::vector<GlobItem> Paths::collect() {
  // Has to be set before the first next(), since listed() reads it when choosing how to list a
  // "**" tree.
  whole_trees_ = true;
  std::vector<GlobItem> out;
  while (auto item = next()) out.push_back(std::move(*item));
  return out;
}

void Paths::match_entry(const fs::path& path, const std::string& name, bool is_dir,
                        std::size_t index, std::vector<Task>& tasks) const {
  const Component& component = components_[index];
  // The buffer is a member reused for each name, so one Paths must not be matched from two threads
  // at once.
  decode_into(name, decoded_name_);
  if (!match_from(component.decoded, decoded_name_)) return;
  if (index + 1 == components_.size()) {
    if (!dirs_only_ || is_dir) tasks.push_back(GlobItem{path, std::nullopt});
  } else if (is_dir) {
    // A non-directory with components still to match is dropped, as nothing can lie below it.
    tasks.push_back(Walk{path, index + 1});
  }
}

// Looks the name up directly instead of listing the directory. The status follows symbolic links,
// so a literal component can pass through a linked directory, which expand() skips among listed
// entries. A path whose status cannot be read counts as no match.
void Paths::expand_literal(const Walk& walk, std::vector<Task>& tasks) {
  const Component& component = components_[walk.index];
  fs::path path = walk.dir.empty() ? fs::path(component.text) : walk.dir / component.text;
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return;
  bool is_dir = fs::is_directory(status);
  if (walk.index + 1 == components_.size()) {
    if (!dirs_only_ || is_dir) tasks.push_back(GlobItem{path, std::nullopt});
  } else if (is_dir) {
    tasks.push_back(Walk{path, walk.index + 1});
  }
}

// Returns the listing of `dir`, from a tree read earlier when one holds it. The reference into
// `single_` lasts only until the next listing that replaces it, so callers copy what they keep.
const corbel::fs::ListedDir& Paths::listed(const fs::path& dir, bool recursive) {
  const fs::path shown = dir.empty() ? fs::path(".") : dir;
  for (corbel::fs::TreeListing& tree : trees_) {
    if (const corbel::fs::ListedDir* found = tree.find(shown)) return *found;
  }
  // For collect(), a tree below "**" is read on several threads at once, before its first
  // directory is needed.
  recursive = recursive && whole_trees_;
  const std::size_t threads = recursive ? corbel::fs::listing_threads() : 1;
  corbel::fs::TreeListing tree = corbel::fs::TreeListing::list(
      dir, {.threads = threads, .follow_root = true, .whole_tree = recursive});
  if (!recursive) {
    single_ = std::move(tree);
    return single_->dirs().front();
  }
  trees_.push_back(std::move(tree));
  return trees_.back().dirs().front();
}

void Paths::expand(const Walk& walk) {
  std::vector<Task> tasks;
  const Component& component = components_[walk.index];
  if (component.literal) {
    expand_literal(walk, tasks);
  } else {
    struct Entry {
      fs::path path;
      std::string name;
      bool is_dir;
    };
    std::vector<Entry> entries;
    fs::path dir = walk.dir.empty() ? fs::path(".") : walk.dir;
    const corbel::fs::ListedDir& listing = listed(walk.dir, component.recursive);
    for (const corbel::fs::ListedEntry& entry : listing.entries) {
      // A link to a directory is not followed; any other link counts as a file.
      if (entry.kind == corbel::fs::ListedKind::LinkToDir) continue;
      const bool is_dir = entry.kind == corbel::fs::ListedKind::Directory;
      fs::path path = walk.dir.empty() ? fs::path(entry.name) : walk.dir / entry.name;
      entries.push_back(Entry{std::move(path), entry.name, is_dir});
    }
    if (listing.error) {
      // Queued ahead of the entries, so the error comes out before whatever part of the directory
      // could still be listed.
      tasks.push_back(GlobItem{dir, corbel::fs::os_error_text(*listing.error)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& entry : entries) {
      if (component.recursive) {
        if (walk.index + 1 == components_.size()) {
          if (!dirs_only_ || entry.is_dir) tasks.push_back(GlobItem{entry.path, std::nullopt});
        } else {
          match_entry(entry.path, entry.name, entry.is_dir, walk.index + 1, tasks);
        }
        // Keeps the same index, so "**" goes on applying one level deeper, after the entry's own
        // result.
        if (entry.is_dir) tasks.push_back(Walk{entry.path, walk.index});
      } else {
        match_entry(entry.path, entry.name, entry.is_dir, walk.index, tasks);
      }
    }
  }
  // Pushed in reverse because the stack hands back the last task first; the sorted order is then
  // kept, and a directory's subtree is finished before its next sibling.
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) stack_.push_back(std::move(*it));
}

}  // namespace corbel::glob
