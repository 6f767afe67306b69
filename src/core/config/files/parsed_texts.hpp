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

#include <filesystem>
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
    const std::string key = path.native();
    std::shared_ptr<const Entry> kept;
    {
      std::lock_guard lock(mutex_);
      if (auto found = parsed_.find(key); found != parsed_.end()) kept = found->second;
    }
    if (kept && kept->text == text) return kept->record;
    auto entry = std::make_shared<const Entry>(Entry{.text = std::string(text), .record = parse()});
    std::lock_guard lock(mutex_);
    parsed_.insert_or_assign(key, entry);
    return entry->record;
  }

 private:
  struct Entry {
    std::string text;
    T record;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Entry>> parsed_;
};

}  // namespace corbel::core::config::files
