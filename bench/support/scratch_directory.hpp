#pragma once
// A benchmark's project directory: a fresh directory under the system temporary directory, the
// working directory while it lives (project code reads and writes paths relative to it), removed
// with its contents afterwards.

#include <filesystem>
#include <string>

namespace corbel::bench {

class ScratchDirectory {
 public:
  // The directory "<name>-<process id>", emptied first if an earlier run left it behind.
  explicit ScratchDirectory(const std::string& name);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

}  // namespace corbel::bench
