// The project's groups, user and asset files: read strictly or refused (a refusal never quoting a
// control character), what is read holds no control character, and it writes back as a file that
// reads as the same records.

#include "core/config/files/project_files.hpp"

#include "fuzz_support.hpp"

namespace {

template <class T>
void read_and_write_back(std::string_view text) {
  using namespace corbel;
  std::vector<T> records;
  if (!fuzz::accepts_with_clean_refusal(
          [&] { records = core::config::files::from_yaml_documents<T>(text); })) {
    return;
  }
  for (const auto& record : records) {
    const std::string written = core::config::files::to_yaml(record);
    // What is read holds no control character outside a description: the written file (whose
    // descriptions are quoted) shows none but line feeds and tabs.
    std::string outside_descriptions = written;
    for (char& c : outside_descriptions) {
      if (c == '\t') c = ' ';
    }
    if (fuzz::holds_control(outside_descriptions)) {
      fuzz::finding("a project file read holds a control character");
    }
    std::vector<T> back;
    if (!fuzz::accepts([&] { back = core::config::files::from_yaml_documents<T>(written); })) {
      fuzz::finding("a written project file does not read back");
    }
    if (back.size() != 1 || !(back[0] == record)) {
      fuzz::finding("a written project file reads back as other records");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel::core::config::files;
  const auto [which, text] = corbel::fuzz::select(corbel::fuzz::text_of(data, size), 3);
  switch (which) {
    case 0:
      read_and_write_back<GroupsYaml>(text);
      break;
    case 1:
      read_and_write_back<UserYaml>(text);
      break;
    default:
      read_and_write_back<YamlAssetDoc>(text);
      break;
  }
  return 0;
}
