// corbel_config.yaml, read from a file as every command does: read or refused (a refusal never
// quoting a control character of the file), and the record read writes back as a file that reads
// as the same record.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/project/corbel_config.hpp"
#include "fuzz_support.hpp"

namespace {

std::filesystem::path scratch_file() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("corbel-fuzz-config-" + std::to_string(::getpid()) + ".yaml");
  return path;
}

void write(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel;
  using core::project::CorbelConfig;
  const auto path = scratch_file();
  write(path, fuzz::text_of(data, size));
  CorbelConfig config;
  if (fuzz::accepts_with_clean_refusal([&] { config = CorbelConfig::read_from_file(path); })) {
    write(path, config.to_yaml());
    CorbelConfig back;
    if (!fuzz::accepts([&] { back = CorbelConfig::read_from_file(path); })) {
      fuzz::finding("a written configuration does not read back");
    }
    if (!(back == config)) fuzz::finding("a written configuration reads back as another");
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return 0;
}
