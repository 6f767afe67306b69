#pragma once
// One row per kind of Tableau content. Everything that differs between kinds and is not a field
// of the record itself stands here: the names (environment file, cuals, REST collections,
// messages), how the kind's list is read and checked, its Metadata API name, its default
// permissions, the code of its vanished items, its capabilities and what limited site roles lose
// of them, the record its cual hangs under, and how the diagnostic lines name its steps. The
// reads, the asset records, the cuals, the writes and the event lines take those from here, so
// a new kind is its enumerator (asset_type.hpp), one row and its record's own fields (its struct,
// its field list in record_json.hpp, its map in the environment and its answer's reader).
//
// The rows stand in the order of the environment file: projects, then the other kinds by
// collection name. Whatever goes over every kind goes in that order (the list reads' failures,
// the cual index) unless it keeps an order of its own: the connector's data
// (kConnectorDataOrder), the permission reads (by collection name), the lineage queries.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "tableau/model/asset_type.hpp"
#include "tableau/model/environment.hpp"

namespace corbel::tableau::model {

// How the list of a kind is read.
enum class ListRead : std::uint8_t {
  // A paged list of the site's REST API.
  Rest,
  // One unversioned GET, not paged.
  Unversioned,
  // The Metadata API's paged connection, or the REST list when the Metadata API is off.
  Metadata,
};

// The list of a kind: where it is read and which keys of the answer hold its items.
struct KindList {
  ListRead read = ListRead::Rest;
  std::string_view path{};
  // The path to the items in the answer: the collection, then (a REST list) the item.
  std::array<std::string_view, 2> answer_keys{};
  // Items without a project are left out, said once for the list.
  bool needs_project = false;
  // Items without an owner are kept without ownership, said once for the list.
  bool says_unowned = false;
};

// The capabilities of a kind in their fixed order, and what the limited site roles lose of them.
struct KindCapabilities {
  std::span<const std::string_view> all{};
  std::span<const std::string_view> explorer_loses{};
  std::span<const std::string_view> viewer_loses{};
  // What a guest keeps; it loses the rest.
  std::span<const std::string_view> guest_keeps{};
};

// How the diagnostic lines name a kind's steps.
struct KindSteps {
  // Making a cual of the kind: "making cual for lens".
  std::string_view cual_value{};
  // Making an asset record's own cual: "Generating cual from Lens".
  std::string_view record{};
  // Looking up the record's parent: "getting lens parent datasource by id".
  std::string_view parent{};
  // What a cual misses when the parent is gone: "datasource".
  std::string_view missing_parent{};
};

struct KindRow {
  TableauAssetType type = TableauAssetType::Project;
  // The environment file's and the messages' name: "Lens".
  std::string_view value_name{};
  // The cuals' "type" and the default permissions' kind: "lens". Also the member that names
  // an asset in a permission body.
  std::string_view singular{};
  // The REST collection, the environment file's key and the list's name: "lenses".
  std::string_view plural{};
  KindList list{};
  // A kind that current sites no longer have: its list, lineage and default permissions may
  // answer that there is no such resource, and are then read as empty.
  bool may_be_retired = false;
  // The root of its lineage query in the Metadata API; empty when its lineage is not read.
  std::string_view metadata_name{};
  // Whether projects hold default permissions for it, under "default-permissions/<plural>".
  bool has_default_permissions = false;
  // The error code of a permission read of an item that was deleted meanwhile; empty when the
  // site gives none.
  std::string_view vanished_code{};
  // The kind of the record a record of this kind sits under; none for one placed by its project
  // alone. Its cual carries the parent's segments after the project chain.
  std::optional<TableauAssetType> parent{};
  // Its records take their data from their parent: their asset derives from it.
  bool data_from_parent = false;
  KindCapabilities capabilities{};
  KindSteps steps{};
};

// One row and where its records are: the environment's map of them and, for a kind with a
// parent, the record's field that holds the parent's id.
template <class Record>
struct Kind {
  using RecordType = Record;
  KindRow row{};
  std::unordered_map<std::string, Record> Environment::*records = nullptr;
  std::string Record::*parent_id = nullptr;
};

namespace kinds {
using namespace std::string_view_literals;
using T = TableauAssetType;

// The capability lists. A capability that permission answers carry on current releases is in
// its kind's list (ExtractRefresh on workbooks and data sources, VizqlDataApiAccess and
// PulseMetricDefine on data sources), so that a policy holding one reads back.
inline constexpr std::array kProject = {"Read"sv, "Write"sv, "ProjectLeader"sv,
                                        "InheritedProjectLeader"sv};
inline constexpr std::array kDatasource = {"Connect"sv,
                                           "ChangeHierarchy"sv,
                                           "SaveAs"sv,
                                           "Delete"sv,
                                           "Write"sv,
                                           "Read"sv,
                                           "ExportXml"sv,
                                           "ChangePermissions"sv,
                                           "ExtractRefresh"sv,
                                           "VizqlDataApiAccess"sv,
                                           "PulseMetricDefine"sv};
inline constexpr std::array kFlow = {"ChangeHierarchy"sv,
                                     "Delete"sv,
                                     "WebAuthoringForFlows"sv,
                                     "Read"sv,
                                     "ChangePermissions"sv,
                                     "Execute"sv,
                                     "Write"sv,
                                     "ExportXml"sv};
inline constexpr std::array kWorkbook = {"ViewComments"sv,
                                         "Filter"sv,
                                         "CreateRefreshMetrics"sv,
                                         "ChangePermissions"sv,
                                         "Read"sv,
                                         "Write"sv,
                                         "Delete"sv,
                                         "ShareView"sv,
                                         "ChangeHierarchy"sv,
                                         "RunExplainData"sv,
                                         "ExportData"sv,
                                         "ExportXml"sv,
                                         "WebAuthoring"sv,
                                         "ViewUnderlyingData"sv,
                                         "AddComment"sv,
                                         "ExportImage"sv,
                                         "ExtractRefresh"sv};
inline constexpr std::array kLensOrMetric = {"ChangeHierarchy"sv, "Delete"sv, "Write"sv, "Read"sv,
                                             "ChangePermissions"sv};
inline constexpr std::array kView = {"ViewComments"sv, "Filter"sv,       "ChangePermissions"sv,
                                     "Read"sv,         "Delete"sv,       "ShareView"sv,
                                     "ExportData"sv,   "WebAuthoring"sv, "ViewUnderlyingData"sv,
                                     "AddComment"sv,   "ExportImage"sv};

// What Explorer and SiteAdministratorExplorer lose.
inline constexpr std::array kExplorerProject = {"Write"sv};
inline constexpr std::array kExplorerDatasource = {"Write"sv, "Delete"sv, "ChangePermissions"sv};
inline constexpr std::array kExplorerFlow = {"Execute"sv, "Write"sv, "ChangeHierarchy"sv,
                                             "Delete"sv, "ChangePermissions"sv};
inline constexpr std::array kExplorerWorkbook = {
    "Write"sv, "CreateRefreshMetrics"sv, "ChangeHierarchy"sv, "Delete"sv, "ChangePermissions"sv};
inline constexpr std::array kExplorerLensOrMetric = {"Write"sv, "ChangeHierarchy"sv, "Delete"sv,
                                                     "ChangePermissions"sv};
inline constexpr std::array kExplorerView = {"Delete"sv, "ChangePermissions"sv};

// What ReadOnly and Viewer lose.
inline constexpr std::array kViewerDatasource = {"ExportXml"sv, "Write"sv, "Delete"sv,
                                                 "ChangePermissions"sv};
inline constexpr std::array kViewerFlow = {
    "ExportXml"sv, "WebAuthoringForFlows"sv, "Execute"sv, "Write"sv, "ChangeHierarchy"sv,
    "Delete"sv,    "ChangePermissions"sv};
inline constexpr std::array kViewerWorkbook = {"ShareView"sv,
                                               "ViewUnderlyingData"sv,
                                               "WebAuthoring"sv,
                                               "ExportXml"sv,
                                               "Write"sv,
                                               "CreateRefreshMetrics"sv,
                                               "ChangeHierarchy"sv,
                                               "Delete"sv,
                                               "ChangePermissions"sv};
inline constexpr std::array kViewerMetric = {"ChangeHierarchy"sv, "Delete"sv, "Write"sv,
                                             "ChangePermissions"sv};
inline constexpr std::array kViewerView = {"ShareView"sv, "ViewUnderlyingData"sv, "WebAuthoring"sv,
                                           "Delete"sv, "ChangePermissions"sv};

// The Guest user sees and interacts with views only: on workbooks and views at most View,
// Export Image, Summary Data, View Comments, Filter, Full Data, Web Edit and Download, on data
// sources View and Download, on projects View; nothing on other kinds.
inline constexpr std::array kGuestProject = {"Read"sv};
inline constexpr std::array kGuestDatasource = {"Read"sv, "ExportXml"sv};
inline constexpr std::array kGuestWorkbook = {
    "Read"sv,   "ExportImage"sv,        "ExportData"sv,   "ViewComments"sv,
    "Filter"sv, "ViewUnderlyingData"sv, "WebAuthoring"sv, "ExportXml"sv};
inline constexpr std::array kGuestView = {"Read"sv,         "ExportImage"sv, "ExportData"sv,
                                          "ViewComments"sv, "Filter"sv,      "ViewUnderlyingData"sv,
                                          "WebAuthoring"sv};

// The REST list of `plural` with `singular` items, checked as content.
constexpr KindList rest_content(std::string_view plural, std::string_view singular) {
  return {.read = ListRead::Rest,
          .path = plural,
          .answer_keys = {plural, singular},
          .needs_project = true,
          .says_unowned = true};
}

}  // namespace kinds

inline constexpr std::tuple kKinds{
    Kind<Project>{.row = {.type = kinds::T::Project,
                          .value_name = "Project",
                          .singular = "project",
                          .plural = "projects",
                          .list = {.read = ListRead::Rest,
                                   .path = "projects",
                                   .answer_keys = {"projects", "project"},
                                   .needs_project = false,
                                   .says_unowned = true},
                          .vanished_code = "404005",
                          .capabilities = {.all = kinds::kProject,
                                           .explorer_loses = kinds::kExplorerProject,
                                           .viewer_loses = kinds::kExplorerProject,
                                           .guest_keeps = kinds::kGuestProject},
                          .steps = {.cual_value = "making cual for tableau asset Project",
                                    .record = "Generating cual from project",
                                    .parent = "getting project parent by id"}},
                  .records = &Environment::projects},
    Kind<Datasource>{.row = {.type = kinds::T::Datasource,
                             .value_name = "Datasource",
                             .singular = "datasource",
                             .plural = "datasources",
                             .list = kinds::rest_content("datasources", "datasource"),
                             .metadata_name = "publishedDatasources",
                             .has_default_permissions = true,
                             .vanished_code = "404004",
                             .capabilities = {.all = kinds::kDatasource,
                                              .explorer_loses = kinds::kExplorerDatasource,
                                              .viewer_loses = kinds::kViewerDatasource,
                                              .guest_keeps = kinds::kGuestDatasource},
                             .steps = {.cual_value = "making cual for tableau asset Datasource",
                                       .record = "Generating cual from datasource",
                                       .parent = "getting datasource parent by id"}},
                     .records = &Environment::datasources},
    Kind<Flow>{.row = {.type = kinds::T::Flow,
                       .value_name = "Flow",
                       .singular = "flow",
                       .plural = "flows",
                       .list = kinds::rest_content("flows", "flow"),
                       .metadata_name = "flows",
                       .has_default_permissions = true,
                       .vanished_code = "404027",
                       .capabilities = {.all = kinds::kFlow,
                                        .explorer_loses = kinds::kExplorerFlow,
                                        .viewer_loses = kinds::kViewerFlow},
                       .steps = {.cual_value = "making cual for tableau asset Flow",
                                 .record = "Generating cual from flow",
                                 .parent = "getting flow parent by id"}},
               .records = &Environment::flows},
    Kind<Lens>{.row = {.type = kinds::T::Lens,
                       .value_name = "Lens",
                       .singular = "lens",
                       .plural = "lenses",
                       .list = {.read = ListRead::Unversioned,
                                .path = "askdata/lenses",
                                .answer_keys = {"lenses"}},
                       .may_be_retired = true,
                       .metadata_name = "lenses",
                       .has_default_permissions = true,
                       .parent = kinds::T::Datasource,
                       .capabilities = {.all = kinds::kLensOrMetric,
                                        .explorer_loses = kinds::kExplorerLensOrMetric,
                                        .viewer_loses = kinds::kExplorerLensOrMetric},
                       .steps = {.cual_value = "making cual for lens",
                                 .record = "Generating cual from Lens",
                                 .parent = "getting lens parent datasource by id",
                                 .missing_parent = "datasource"}},
               .records = &Environment::lenses,
               .parent_id = &Lens::datasource_id},
    Kind<Metric>{.row = {.type = kinds::T::Metric,
                         .value_name = "Metric",
                         .singular = "metric",
                         .plural = "metrics",
                         .list = kinds::rest_content("metrics", "metric"),
                         .may_be_retired = true,
                         .metadata_name = "metrics",
                         .has_default_permissions = true,
                         .parent = kinds::T::View,
                         .capabilities = {.all = kinds::kLensOrMetric,
                                          .explorer_loses = kinds::kExplorerLensOrMetric,
                                          .viewer_loses = kinds::kViewerMetric},
                         .steps = {.cual_value = "making cual for metric",
                                   .record = "making cual for metric",
                                   .parent = "getting metric parent view by id",
                                   .missing_parent = "view and workbook"}},
                 .records = &Environment::metrics,
                 .parent_id = &Metric::underlying_view_id},
    Kind<View>{.row = {.type = kinds::T::View,
                       .value_name = "View",
                       .singular = "view",
                       .plural = "views",
                       .list = kinds::rest_content("views", "view"),
                       .vanished_code = "404011",
                       .parent = kinds::T::Workbook,
                       .data_from_parent = true,
                       .capabilities = {.all = kinds::kView,
                                        .explorer_loses = kinds::kExplorerView,
                                        .viewer_loses = kinds::kViewerView,
                                        .guest_keeps = kinds::kGuestView},
                       .steps = {.cual_value = "making cual for view",
                                 .record = "making cual for view",
                                 .parent = "getting view parent workbook by id",
                                 .missing_parent = "workbook"}},
               .records = &Environment::views,
               .parent_id = &View::workbook_id},
    Kind<Workbook>{.row = {.type = kinds::T::Workbook,
                           .value_name = "Workbook",
                           .singular = "workbook",
                           .plural = "workbooks",
                           .list = {.read = ListRead::Metadata,
                                    .path = "workbooks",
                                    .answer_keys = {"workbooks", "workbook"},
                                    .needs_project = true,
                                    .says_unowned = true},
                           .metadata_name = "workbooks",
                           .has_default_permissions = true,
                           .vanished_code = "404006",
                           .capabilities = {.all = kinds::kWorkbook,
                                            .explorer_loses = kinds::kExplorerWorkbook,
                                            .viewer_loses = kinds::kViewerWorkbook,
                                            .guest_keeps = kinds::kGuestWorkbook},
                           .steps = {.cual_value = "making cual for tableau asset Workbook",
                                     .record = "Generating cual from workbook",
                                     .parent = "getting workbook parent by id"}},
                   .records = &Environment::workbooks},
};

inline constexpr std::size_t kKindCount = std::tuple_size_v<decltype(kKinds)>;

// The rows alone, in the table's order.
inline constexpr std::array<KindRow, kKindCount> kKindRows = std::apply(
    [](const auto&... kind) { return std::array<KindRow, kKindCount>{kind.row...}; }, kKinds);

namespace kinds {
// `pick` of each row, placed at the index of its kind's enumerator.
template <class Pick>
constexpr auto by_enumerator(Pick pick) {
  std::array<decltype(pick(kKindRows[0])), kKindCount> out{};
  for (const auto& row : kKindRows) out[static_cast<std::size_t>(row.type)] = pick(row);
  return out;
}
}  // namespace kinds

// Every kind, in declaration order of the enumerators.
inline constexpr std::array<TableauAssetType, kKindCount> kAllAssetTypes =
    kinds::by_enumerator([](const KindRow& row) { return row.type; });

// "Project", "Datasource", ... in declaration order of the enumerators.
inline constexpr std::array<std::string_view, kKindCount> kAssetTypeValueNames =
    kinds::by_enumerator([](const KindRow& row) { return row.value_name; });

// The order of the kinds in the connector's data (its assets, policies and effective
// permissions), which those who read the data rely on: every kind once.
inline constexpr std::array<TableauAssetType, kKindCount> kConnectorDataOrder = {
    TableauAssetType::Flow,       TableauAssetType::Project,  TableauAssetType::Lens,
    TableauAssetType::Datasource, TableauAssetType::Workbook, TableauAssetType::Metric,
    TableauAssetType::View};
static_assert(
    [] {
      for (const auto& row : kKindRows) {
        std::size_t found = 0;
        for (const auto type : kConnectorDataOrder) found += type == row.type ? 1 : 0;
        if (found != 1) return false;
      }
      return true;
    }(),
    "every kind has one place in the connector's data");

// The row of `type`.
constexpr const KindRow& kind_row(TableauAssetType type) {
  for (const auto& row : kKindRows) {
    if (row.type == type) return row;
  }
  return kKindRows[0];
}

// The row whose collection is `plural`; none for another text.
constexpr const KindRow* find_kind_of_collection(std::string_view plural) {
  for (const auto& row : kKindRows) {
    if (row.plural == plural) return &row;
  }
  return nullptr;
}

// The kind of a record type.
template <class Record>
constexpr const Kind<Record>& kind_of() {
  return std::get<Kind<Record>>(kKinds);
}

// Calls `visit` with each kind (a Kind<Record>) in the table's order.
template <class Visit>
constexpr void for_each_kind(Visit&& visit) {
  std::apply([&](const auto&... kind) { (visit(kind), ...); }, kKinds);
}

// Calls `visit` with the kind of `type` and gives what it gives (the same type for every kind).
template <class Visit, std::size_t I = 0>
decltype(auto) visit_kind(TableauAssetType type, Visit&& visit) {
  if constexpr (I + 1 == kKindCount) {
    return visit(std::get<I>(kKinds));
  } else {
    if (std::get<I>(kKinds).row.type == type) return visit(std::get<I>(kKinds));
    return visit_kind<Visit, I + 1>(type, std::forward<Visit>(visit));
  }
}

}  // namespace corbel::tableau::model
