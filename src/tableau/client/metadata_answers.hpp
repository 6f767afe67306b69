#pragma once
// Records of the Metadata API's answers: the workbooks list and the lineage lists (databases,
// database servers, tables, and each asset kind's upstream and downstream tables). Each is read
// from an already parsed item of the list found at "data" and the query's root field; errors are
// corbel::Error with the reader's texts, without positions.

#include <cstddef>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/error.hpp"
#include "tableau/client/rest_answers.hpp"

namespace corbel::tableau::client {

struct LuidField {
  std::string luid{};
  bool operator==(const LuidField&) const = default;
};

struct EmbeddedSourceHelper {
  std::string name{};
  bool operator==(const EmbeddedSourceHelper&) const = default;
};

// A workbook whose owner or project the signed-in user may not see comes with null or without
// them: an empty luid (and project name).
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

// Real answers give null for the name or the database of some tables: empty here.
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

constexpr auto record_fields(std::type_identity<LuidField>) {
  return fields::fields("struct LuidField", fields::field("luid", &LuidField::luid));
}

constexpr auto record_fields(std::type_identity<EmbeddedSourceHelper>) {
  return fields::fields("struct EmbeddedSourceHelper",
                        fields::field("name", &EmbeddedSourceHelper::name));
}

constexpr auto record_fields(std::type_identity<WorkbookInfo>) {
  using W = WorkbookInfo;
  return fields::fields(
      "struct WorkbookInfo", fields::field("name", &W::name), fields::field("luid", &W::luid),
      fields::optional_field("owner", &W::owner, model::UnsetValueCodec{}),
      fields::optional_field("projectLuid", &W::project_luid, model::UnsetValueCodec{}),
      fields::optional_field("projectName", &W::project_name, model::UnsetValueCodec{}),
      fields::field("updatedAt", &W::updated_at),
      fields::field("embeddedDatasources", &W::embedded_datasources));
}

constexpr auto record_fields(std::type_identity<AssetReferencesResponse>) {
  using A = AssetReferencesResponse;
  return fields::fields("struct AssetReferencesResponse", fields::field("name", &A::name),
                        fields::field("luid", &A::luid),
                        fields::field("upstreamTables", &A::upstream_tables),
                        fields::trailing_field("downstreamTables", &A::downstream_tables));
}

constexpr auto record_fields(std::type_identity<DatabaseTablesResponse>) {
  using T = DatabaseTablesResponse;
  return fields::fields("struct DatabaseTablesResponse",
                        fields::optional_field("fullName", &T::full_name, model::UnsetValueCodec{}),
                        fields::field("id", &T::id),
                        fields::optional_field("database", &T::database, model::UnsetValueCodec{}));
}

constexpr auto record_fields(std::type_identity<DatabaseServersResponse>) {
  using S = DatabaseServersResponse;
  return fields::fields("struct DatabaseServersResponse",
                        fields::field("connectionType", &S::connection_type),
                        fields::field("hostName", &S::host_name), fields::field("id", &S::id));
}

constexpr auto record_fields(std::type_identity<DatabaseResponse>) {
  return fields::fields(
      "struct DatabaseResponse", fields::field("id", &DatabaseResponse::id),
      fields::optional_field("name", &DatabaseResponse::name, model::UnsetValueCodec{}));
}

inline constexpr AnswerReader<WorkbookInfo> read_workbook_info{};
inline constexpr AnswerReader<AssetReferencesResponse> read_asset_references{};
inline constexpr AnswerReader<DatabaseTablesResponse> read_database_table{};
inline constexpr AnswerReader<DatabaseServersResponse> read_database_server{};
inline constexpr AnswerReader<DatabaseResponse> read_database{};

// A whole answer list: it must be an array ("invalid type: ..., expected a sequence"); the first
// item that fails ends the read with that item's error.
template <class T, class F>
std::vector<T> read_answer_list(const nlohmann::json& list, F&& read_item) {
  if (!list.is_array()) {
    fields::json::Reader().invalid_type(fields::json::from_json(list), "a sequence");
  }
  std::vector<T> out{};
  out.reserve(list.size());
  for (const auto& item : list) out.push_back(read_item(item));
  return out;
}

// The items of one answer list that could not be read: how many, and the first one (in list
// order) with its error, so that the list is said once with an example.
struct UnreadItems {
  std::size_t count = 0;
  std::string example{};  // the item's "luid" or "id", else its place in the list ("item 3")
  std::string error{};
  // Counts the item at `index` (from 0) that failed with `error`.
  void add(const nlohmann::json& item, std::size_t index, const std::exception& error) {
    if (count++ > 0) return;
    example = "item " + std::to_string(index + 1);
    if (item.is_object()) {
      for (const char* key : {"luid", "id"}) {
        const auto id = item.find(key);
        if (id != item.end() && id->is_string() && !id->get_ref<const std::string&>().empty()) {
          example = id->get<std::string>();
          break;
        }
      }
    }
    this->error = error_text(error);
  }
  // Adds the items of a later part of the same list.
  void add(UnreadItems later) {
    if (later.count == 0) return;
    if (count == 0) {
      example = std::move(later.example);
      error = std::move(later.error);
    }
    count += later.count;
  }
};

// What `read_item` makes of the item at `index` of a list; none when its read fails, the item
// then counted in `unread`.
template <class F>
auto read_or_count(const nlohmann::json& item, std::size_t index, F&& read_item,
                   UnreadItems& unread) -> std::optional<std::decay_t<decltype(read_item(item))>> {
  try {
    return read_item(item);
  } catch (const Error& error) {
    unread.add(item, index, error);
  } catch (const nlohmann::json::exception& error) {
    unread.add(item, index, error);
  }
  return std::nullopt;
}

// The items of an answer list that read: it must be an array ("invalid type: ..., expected a
// sequence"); an item whose read fails is left out and counted in `unread`.
template <class T, class F>
std::vector<T> read_answer_items(const nlohmann::json& list, F&& read_item, UnreadItems& unread) {
  if (!list.is_array()) {
    fields::json::Reader().invalid_type(fields::json::from_json(list), "a sequence");
  }
  std::vector<T> out{};
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (auto item = read_or_count(list[i], i, read_item, unread)) out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace corbel::tableau::client
