// Answers of the Snowflake SQL API, read as a fetch reads them: a finished statement's rows
// (further partitions answer with the same text), an accepted statement's handle and a failed
// statement's message; each read or refused.

#include "common/http/response.hpp"
#include "fuzz_support.hpp"
#include "snowflake/client/rest_client.hpp"
#include "snowflake/client/statement_error.hpp"
#include "snowflake/read/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel;
  using namespace corbel::snowflake;
  const auto [which, text] = fuzz::select(fuzz::text_of(data, size), 4);
  const std::string body(text);
  const read::PartitionReader same_again = [&](const std::string&, std::size_t) { return body; };
  switch (which) {
    case 0:
      fuzz::accepts(
          [&] { (void)read::rows_of_answer<model::StandardGrant>(body, "s", same_again); });
      break;
    case 1:
      fuzz::accepts(
          [&] { (void)read::rows_of_answer<model::SnowflakeObject>(body, "s", same_again); });
      break;
    case 2:
      fuzz::accepts([&] { (void)client::parse_accepted_response(body); });
      break;
    default: {
      http::Response response;
      response.status = 422;
      response.url = "https://example.snowflakecomputing.com/api/v2/statements";
      response.body = body;
      (void)client::statement_error_message(response);
      break;
    }
  }
  return 0;
}
