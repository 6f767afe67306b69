// A dbt manifest: read or refused.

#include "dbt/read/manifest_json.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel;
  fuzz::accepts([&] { (void)dbt::read::read_manifest_json(fuzz::text_of(data, size)); });
  return 0;
}
