// Items of Tableau REST answers, read as a fetch reads them: the answer's text decoded as JSON,
// then each item of a list (or the value itself) built into its record, or refused.

#include "common/http/response.hpp"
#include "fuzz_support.hpp"
#include "tableau/client/rest_answers.hpp"
#include "tableau/read/data_from_answers.hpp"

namespace {

void read_item(unsigned which, const nlohmann::json& item) {
  using namespace corbel::tableau;
  switch (which) {
    case 0:
      (void)read::user_from_json(item);
      break;
    case 1:
      (void)read::group_from_json(item);
      break;
    case 2:
      (void)read::project_from_json(item);
      break;
    case 3:
      (void)read::datasource_from_json(item);
      break;
    case 4:
      (void)read::flow_from_json(item);
      break;
    case 5:
      (void)read::metric_from_json(item);
      break;
    case 6:
      (void)read::view_from_json(item);
      break;
    case 7:
      (void)read::lens_from_json(item);
      break;
    case 8: {
      const auto permission = client::read_serialized_permission(item);
      (void)client::debug_text(permission);
      break;
    }
    default:
      (void)client::read_pagination_info(item);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel;
  const auto [which, text] = fuzz::select(fuzz::text_of(data, size), 10);
  http::Response response;
  response.body = std::string(text);
  nlohmann::json answer;
  if (!fuzz::accepts([&] { answer = response.json(); })) return 0;
  if (answer.is_array()) {
    for (const auto& item : answer) fuzz::accepts([&] { read_item(which, item); });
  } else {
    fuzz::accepts([&] { read_item(which, answer); });
  }
  return 0;
}
