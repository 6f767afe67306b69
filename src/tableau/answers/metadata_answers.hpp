#pragma once
// Records of the Metadata API's answers: the workbooks list and the lineage lists (databases,
// database servers, tables, and each asset kind's upstream and downstream tables). Each is read
// from an already parsed item of the list found at "data" and the query's root field; errors are
// corbel::Error with the reader's texts, without positions.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tableau/answers/rest_answers.hpp"

namespace corbel::tableau::answers {

struct LuidField {
  std::string luid{};
  bool operator==(const LuidField&) const = default;
};

struct EmbeddedSourceHelper {
  std::string name{};
  bool operator==(const EmbeddedSourceHelper&) const = default;
};

struct WorkbookInfo {
  std::string name{};
  std::string luid{};
  LuidField owner{};
  std::string project_luid{};
  std::string project_name{};
  std::string updated_at{};
  std::vector<EmbeddedSourceHelper> embedded_datasources{};
  bool operator==(const WorkbookInfo&) const = default;
};

struct AssetReferencesResponse {
  std::string name{};
  std::string luid{};
  std::vector<IdField> upstream_tables{};
  // Absent in the workbooks, metrics and lenses answers: an empty list.
  std::vector<IdField> downstream_tables{};
  bool operator==(const AssetReferencesResponse&) const = default;
};

struct DatabaseTablesResponse {
  std::string full_name{};
  std::string id{};
  IdField database{};
  bool operator==(const DatabaseTablesResponse&) const = default;
};

struct DatabaseServersResponse {
  std::string connection_type{};
  std::string host_name{};
  std::string id{};
  bool operator==(const DatabaseServersResponse&) const = default;
};

struct DatabaseResponse {
  std::string id{};
  std::string name{};
  bool operator==(const DatabaseResponse&) const = default;
};

WorkbookInfo read_workbook_info(const nlohmann::json& value);
AssetReferencesResponse read_asset_references(const nlohmann::json& value);
DatabaseTablesResponse read_database_table(const nlohmann::json& value);
DatabaseServersResponse read_database_server(const nlohmann::json& value);
DatabaseResponse read_database(const nlohmann::json& value);

// A whole answer list: it must be an array ("invalid type: ..., expected a sequence"); the first
// item that fails ends the read with that item's error.
template <class T, class F>
std::vector<T> read_answer_list(const nlohmann::json& list, F&& read_item) {
  if (!list.is_array()) {
    json_tree::Reader().invalid_type(json_tree::from_json(list), "a sequence");
  }
  std::vector<T> out{};
  out.reserve(list.size());
  for (const auto& item : list) out.push_back(read_item(item));
  return out;
}

}  // namespace corbel::tableau::answers
