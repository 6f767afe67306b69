// The credentials file: read or refused, and what is read writes back as a file that reads as
// the same credentials.

#include "core/project/credentials.hpp"

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel;
  std::map<std::string, core::project::CredentialsMap> credentials;
  if (!fuzz::accepts(
          [&] { credentials = core::project::parse_credentials(fuzz::text_of(data, size)); })) {
    return 0;
  }
  if (credentials.empty()) return 0;
  const std::string written = core::project::credentials_to_yaml(credentials);
  std::map<std::string, core::project::CredentialsMap> back;
  if (!fuzz::accepts([&] { back = core::project::parse_credentials(written); })) {
    fuzz::finding("a written credentials file does not read back");
  }
  if (back != credentials) fuzz::finding("a written credentials file reads back as others");
  return 0;
}
