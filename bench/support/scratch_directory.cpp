#include "support/scratch_directory.hpp"

#include <unistd.h>

namespace corbel::bench {

ScratchDirectory::ScratchDirectory(const std::string& name)
    : dir_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))),
      previous_(std::filesystem::current_path()) {
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  std::filesystem::current_path(dir_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace corbel::bench
