// Cuals, URLs and glob patterns from project files and answers: each parsed, matched or
// refused.

#include "common/glob.hpp"
#include "common/http/url_parts.hpp"
#include "common/text/percent_encoding.hpp"
#include "core/model/cual.hpp"
#include "fuzz_support.hpp"
#include "snowflake/account/cual.hpp"
#include "tableau/model/cual_prefix.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel;
  namespace cual = core::model::cual;
  const auto [which, text] = fuzz::select(fuzz::text_of(data, size), 6);
  // Two texts where a reader takes two: split at the first NUL.
  const auto nul = text.find('\0');
  const std::string_view first = text.substr(0, nul);
  const std::string_view second = nul == std::string_view::npos ? "" : text.substr(nul + 1);
  switch (which) {
    case 0:
      fuzz::accepts([&] {
        const cual::Cual cual_value(text);
        (void)cual_value.prefix();
        (void)cual_value.asset_type();
        (void)cual_value.path();
        const cual::Cual again(cual_value.to_string());
        if (!(again == cual_value)) fuzz::finding("a locator's text reads as another locator");
      });
      break;
    case 1: {
      const std::string decoded = cual::decode_cual_segment(text);
      (void)cual::encode_cual_segment(decoded);
      (void)text::percent_decode(text);
      break;
    }
    case 2:
      fuzz::accepts([&] {
        (void)snowflake::account::name_from_sql(text);
        (void)snowflake::account::cual_host(text);
        (void)snowflake::account::account_of_host(text);
        (void)snowflake::account::host_from_server_name(text);
      });
      break;
    case 3:
      fuzz::accepts([&] {
        (void)http::host_of(std::string(first));
        (void)http::authority_of(std::string(first));
        (void)http::resolve_url(std::string(first), std::string(second));
        (void)http::same_origin(std::string(first), std::string(second));
      });
      break;
    case 4:
      (void)glob::TEST_matches_component(first, second);
      break;
    default:
      fuzz::accepts([&] { (void)tableau::model::CualPrefix(first, second); });
      break;
  }
  return 0;
}
