#pragma once
// The records of project files this run has parsed already, by file and text. One run reads the
// same files several times (a fetch checks the user files before its graph build and refreshes
// them after it; an apply fetches, diffs, applies and fetches again), and most of them have not
// changed in between: a text parsed before gives the record it gave then, without parsing it
// again. A file whose text changed is parsed anew; a text that does not parse is never kept, so
// its error comes again, as it would. Only the last text of each file is kept, so the memory held
// follows the project's files. Safe to use from several threads at once.
//
//   static ParsedTexts<UserYaml> parsed;
//   const UserYaml record = parsed.get(path, text, [&] { return parse(text); });

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace corbel::core::config::files {

template <class T>
class ParsedTexts {
 public:
  // What `parse()` (which parses `text`, the content of the file at `path`) gives: the record kept
  // for the file when its text is `text`, else parse()'s, which is then kept.
  template <class Parse>
  T get(const std::filesystem::path& path, std::string_view text, Parse&& parse) {
    const std::string& key = path.native();
    // The files are read on many threads at once: each shard has its own lock, so that they
    // rarely wait on one another.
    Shard& shard = shards_[std::hash<std::string>{}(key) % kShards];
    std::shared_ptr<const Entry> kept;
    {
      std::lock_guard lock(shard.mutex);
      if (auto found = shard.parsed.find(key); found != shard.parsed.end()) kept = found->second;
    }
    if (kept && kept->text == text) return kept->record;
    auto entry = std::make_shared<const Entry>(Entry{.text = std::string(text), .record = parse()});
    std::lock_guard lock(shard.mutex);
    shard.parsed.insert_or_assign(key, entry);
    return entry->record;
  }

 private:
  struct Entry {
    std::string text;
    T record;
  };
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> parsed;
  };
  static constexpr std::size_t kShards = 64;
  std::array<Shard, kShards> shards_;
};

}  // namespace corbel::core::config::files
