#include "core/config/files/parallel_reads.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "common/fs.hpp"

namespace corbel::core::config::files {

std::size_t file_read_threads() {
  constexpr std::size_t kMaxThreads = 16;
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads);
}

std::vector<ListedFile> unread(std::vector<glob::GlobItem> items) {
  std::vector<ListedFile> out;
  out.reserve(items.size());
  for (auto& item : items) out.push_back(ListedFile{.item = std::move(item), .text = std::nullopt});
  return out;
}

std::string_view text_of(const ListedFile& file, const std::filesystem::path& project_dir,
                         std::string& read) {
  if (file.text) return *file.text;
  read = fs::read_file_below(project_dir, file.item.path);
  return read;
}

}  // namespace corbel::core::config::files
