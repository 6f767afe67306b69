// The saved Tableau environment (.data/<connector>/tableau_env.json): read or refused, and an
// environment read writes back as a file that reads as the same environment.

#include "fuzz_support.hpp"
#include "tableau/model/environment.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel;
  tableau::model::Environment environment;
  if (!fuzz::accepts([&] {
        environment = tableau::model::read_environment(std::string(fuzz::text_of(data, size)));
      })) {
    return 0;
  }
  const std::string written = tableau::model::write_environment(environment);
  tableau::model::Environment back;
  if (!fuzz::accepts([&] { back = tableau::model::read_environment(written); })) {
    fuzz::finding("a written environment does not read back");
  }
  if (!(back == environment)) fuzz::finding("a written environment reads back as another");
  return 0;
}
