#include "common/tree_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace corbel::fs {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// An open directory, closed when the last directory waiting to be opened below it has been.
struct DirFd {
  int fd = -1;
  explicit DirFd(int fd_) : fd(fd_) {}
  ~DirFd() {
    if (fd >= 0) ::close(fd);
  }
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
};

// A directory still to be read: its name in its parent, or the root (no parent), and the slot
// its listing goes to.
struct Pending {
  std::shared_ptr<DirFd> parent;
  std::string name;
  std::filesystem::path path;
  std::size_t slot;
};

// A directory's listing and the slots of the directories below it, in name order.
struct DirectorySlot {
  ListedDir dir;
  std::vector<std::size_t> below;
};

ListedKind kind_of(int dir, const char* name, unsigned char type) {
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return ListedKind::Other;
    type = S_ISDIR(st.st_mode)   ? DT_DIR
           : S_ISREG(st.st_mode) ? DT_REG
           : S_ISLNK(st.st_mode) ? DT_LNK
                                 : DT_FIFO;
  }
  switch (type) {
    case DT_DIR:
      return ListedKind::Directory;
    case DT_REG:
      return ListedKind::File;
    case DT_LNK: {
      struct stat st {};
      const bool to_dir = ::fstatat(dir, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      return to_dir ? ListedKind::LinkToDir : ListedKind::Link;
    }
    default:
      return ListedKind::Other;
  }
}

// Reads the open directory `fd` into `out`; the errno that ended the reading, or 0.
int read_entries(int fd, std::vector<ListedEntry>& out) {
  alignas(dirent64) char buffer[32768];
  for (;;) {
    const long got = ::getdents64(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      out.push_back(
          ListedEntry{.name = entry->d_name, .kind = kind_of(fd, entry->d_name, entry->d_type)});
    }
  }
}

class Lister {
 public:
  Lister(const ListingOptions& options, bool bare_root)
      : follow_root_(options.follow_root), whole_tree_(options.whole_tree), bare_root_(bare_root) {}

  void add_root(std::string name, std::filesystem::path path) {
    const std::lock_guard lock(mutex_);
    slots_.emplace_back();
    pending_.push_back(
        Pending{.parent = nullptr, .name = std::move(name), .path = std::move(path), .slot = 0});
  }

  // Reads directories until none is left to read and none is being read.
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !pending_.empty() || busy_ == 0; });
      if (pending_.empty()) return;
      // The deepest first: the descriptors held open stay near the depth of the tree.
      Pending next = std::move(pending_.back());
      pending_.pop_back();
      // Only this thread touches the slot, and a deque's elements stay where they are as it grows.
      DirectorySlot& slot = slots_[next.slot];
      ++busy_;
      lock.unlock();
      read(next, slot);
      lock.lock();
      --busy_;
      wake_.notify_all();
    }
  }

  // Every listing, each before those below it, siblings in name order.
  std::vector<ListedDir> take() {
    std::vector<ListedDir> out;
    out.reserve(slots_.size());
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
      DirectorySlot& slot = slots_[stack.back()];
      stack.pop_back();
      stack.insert(stack.end(), slot.below.rbegin(), slot.below.rend());
      out.push_back(std::move(slot.dir));
    }
    return out;
  }

  // The path of the entry `name` of the directory at `dir`: a bare name in the working directory
  // when the root was given empty.
  std::filesystem::path child_path(const std::filesystem::path& dir,
                                   const std::string& name) const {
    return bare_root_ && dir == "." ? std::filesystem::path(name) : dir / name;
  }

 private:
  void read(Pending& pending, DirectorySlot& slot) {
    ListedDir& out = slot.dir;
    out.path = std::move(pending.path);
    const int fd = pending.parent ? ::openat(pending.parent->fd, pending.name.c_str(), kDirFlags)
                                  : ::open(pending.name.c_str(),
                                           follow_root_ ? kDirFlags & ~O_NOFOLLOW : kDirFlags);
    if (fd < 0) {
      out.error = errno;
      return;
    }
    pending.parent.reset();
    const auto self = std::make_shared<DirFd>(fd);
    if (const int err = read_entries(fd, out.entries); err != 0) out.error = err;
    std::sort(out.entries.begin(), out.entries.end(),
              [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    if (!whole_tree_) return;
    std::vector<Pending> below;
    for (const ListedEntry& entry : out.entries) {
      if (entry.kind != ListedKind::Directory) continue;
      below.push_back(Pending{
          .parent = self, .name = entry.name, .path = child_path(out.path, entry.name), .slot = 0});
    }
    if (below.empty()) return;
    const std::lock_guard lock(mutex_);
    for (Pending& next : below) {
      next.slot = slots_.size();
      slot.below.push_back(next.slot);
      slots_.emplace_back();
    }
    for (auto it = below.rbegin(); it != below.rend(); ++it) pending_.push_back(std::move(*it));
    wake_.notify_all();
  }

  const bool follow_root_;
  const bool whole_tree_;
  const bool bare_root_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Pending> pending_;
  std::size_t busy_ = 0;
  std::deque<DirectorySlot> slots_;
};

}  // namespace

std::size_t listing_threads() {
  constexpr std::size_t kMaxThreads = 8;
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads);
}

TreeListing TreeListing::list(const std::filesystem::path& root, const ListingOptions& options) {
  Lister lister(options, root.empty());
  lister.add_root(root.empty() ? std::string(".") : root.native(),
                  root.empty() ? std::filesystem::path(".") : root);
  const std::size_t threads = std::max<std::size_t>(options.threads, 1);
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back([&] { lister.work(); });
    lister.work();
  }
  TreeListing out;
  out.dirs_ = lister.take();
  out.index_.reserve(out.dirs_.size());
  for (std::size_t i = 0; i < out.dirs_.size(); ++i)
    out.index_.emplace(out.dirs_[i].path.native(), i);
  return out;
}

const ListedDir* TreeListing::find(const std::filesystem::path& path) const {
  const auto it = index_.find(path.native());
  return it == index_.end() ? nullptr : &dirs_[it->second];
}

}  // namespace corbel::fs
