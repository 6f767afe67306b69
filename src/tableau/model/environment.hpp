#pragma once
// The connector's saved picture of its site, `tableau_env.json`: nine maps of records keyed by
// Tableau id and the index from asset cuals to Tableau ids.
//
// The text is one object with the keys "users", "groups", "projects", "datasources", "flows",
// "lenses", "metrics", "views", "workbooks" and "cual_id_map", in that order, pretty-printed with
// two-space indentation and no final newline. Entries of maps and sets are written sorted (by id,
// by cual text, by origin), so the same environment always gives the same bytes. The keys of
// "cual_id_map" are cuals written as compact JSON text ({"uri":"tableau://..."}).

#include <string>
#include <string_view>
#include <unordered_map>

#include "core/model/cual.hpp"
#include "tableau/model/content_data.hpp"
#include "tableau/model/site_data.hpp"

namespace corbel::tableau::model {

struct Environment {
  std::unordered_map<std::string, User> users{};
  std::unordered_map<std::string, Group> groups{};
  std::unordered_map<std::string, Project> projects{};
  std::unordered_map<std::string, Datasource> datasources{};
  std::unordered_map<std::string, Flow> flows{};
  std::unordered_map<std::string, Lens> lenses{};
  std::unordered_map<std::string, Metric> metrics{};
  std::unordered_map<std::string, View> views{};
  std::unordered_map<std::string, Workbook> workbooks{};
  using CualIdMap = std::unordered_map<core::model::cual::Cual, TableauAssetReference>;
  CualIdMap cual_id_map{};
  bool operator==(const Environment&) const = default;
};

// The record with the id `id` in one of the environment's maps (`environment.projects`, ...), or
// null when there is none.
template <class Map>
const typename Map::mapped_type* find_record(const Map& map, const std::string& id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

// The file text of `environment`.
std::string write_environment(const Environment& environment);

// Reads a whole environment or throws corbel::Error naming the fault and its line and column
// ("missing field `cual_id_map` at line 12 column 1"); never yields part of one.
Environment read_environment(std::string text);

}  // namespace corbel::tableau::model
