// Answers of Tableau's Metadata API, read as a fetch reads them: decoded as JSON, the server's
// error messages taken out, each list read into its records, or refused.

#include "common/http/response.hpp"
#include "common/text/bounded_json.hpp"
#include "fuzz_support.hpp"
#include "tableau/client/metadata_answers.hpp"
#include "tableau/client/metadata_pages.hpp"
#include "tableau/read/data_from_answers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel;
  using namespace corbel::tableau;
  const auto [which, text] = fuzz::select(fuzz::text_of(data, size), 6);
  (void)client::server_messages(text::parse_json_or_discarded(text));
  http::Response response;
  response.body = std::string(text);
  nlohmann::json answer;
  if (!fuzz::accepts([&] { answer = response.json(); })) return 0;
  fuzz::accepts([&] {
    switch (which) {
      case 0:
        (void)client::read_answer_list<model::Workbook>(answer, read::workbook_from_graphql);
        break;
      case 1:
        (void)client::read_answer_list<client::WorkbookInfo>(answer, client::read_workbook_info);
        break;
      case 2:
        (void)client::read_answer_list<client::AssetReferencesResponse>(
            answer, client::read_asset_references);
        break;
      case 3:
        (void)client::read_answer_list<client::DatabaseTablesResponse>(answer,
                                                                       client::read_database_table);
        break;
      case 4:
        (void)client::read_answer_list<client::DatabaseServersResponse>(
            answer, client::read_database_server);
        break;
      default:
        (void)client::read_answer_list<client::DatabaseResponse>(answer, client::read_database);
        break;
    }
  });
  return 0;
}
