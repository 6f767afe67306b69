// The YAML layer under every project file: any text either reads as documents or is refused,
// and every document read writes back as text that reads as the same document.

#include "common/yaml/yaml.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel;
  std::vector<yaml::Node> documents;
  if (!fuzz::accepts([&] { documents = yaml::parse_documents(fuzz::text_of(data, size)); })) {
    return 0;
  }
  for (const auto& document : documents) {
    std::string text;
    // Aliases are written as copies, which the alias cap keeps small.
    if (!fuzz::accepts([&] { text = yaml::write_document(document); })) {
      fuzz::finding("a document read could not be written");
    }
    std::vector<yaml::Node> back;
    if (!fuzz::accepts([&] { back = yaml::parse_documents(text); })) {
      fuzz::finding("a written document does not read back");
    }
    if (back.size() != 1 || yaml::write_document(back[0]) != text) {
      fuzz::finding("a written document reads back as something else");
    }
  }
  return 0;
}
