#pragma once
// What the Tableau connector says: what a fetch leaves out or reads as empty, the cuals it
// cannot make, the requests that fail, the writes of an apply that fail or are withheld, and the
// notices of default-policy changes. Assets are named by kind and Tableau id (or name) as the
// environment holds them; `error` fields hold the whole chain of the failure on one line.
//
// The events sit beside the model's value types, which they name, so that the model and every
// part above it (client, read, write, the connector) say things through one header and no part
// of the model includes one above it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/diagnostics.hpp"
#include "tableau/model/asset_type.hpp"
#include "tableau/model/site_data.hpp"

namespace corbel::tableau::events {

using model::TableauAssetType;

// ---- the connector ----

// The saved environment file could not be read or parsed; the connector starts from an empty
// environment.
struct SavedEnvironmentIgnored {
  std::string path;
  std::string error;
  bool operator==(const SavedEnvironmentIgnored&) const = default;
};

// ---- the REST client ----

// The first request of a fetch could not be sent. `request` is "<method> <url>".
struct RequestNotSent {
  std::string request;
  std::string error;
  bool operator==(const RequestNotSent&) const = default;
};

// The first request of a fetch was answered with 400 to 599 or a redirect.
struct RequestRefused {
  std::string request;
  std::string error;
  bool operator==(const RequestRefused&) const = default;
};

// The first answer of a fetch was not JSON.
struct AnswerNotJson {
  std::string request;
  std::string error;
  bool operator==(const AnswerNotJson&) const = default;
};

// A later page of a paged list was answered with 400 to 599 or a redirect; `request` is the
// list's first request.
struct PageRequestRefused {
  std::string request;
  std::string error;
  bool operator==(const PageRequestRefused&) const = default;
};

// A paged list ended at a page holding fewer items than the page size before the total the
// server stated: what came is the list.
struct ListEndedShort {
  std::string list;  // the path of the items in each page, "users.user"
  std::string request;
  std::uint64_t page = 0;
  std::uint64_t items_on_page = 0;
  std::uint64_t page_size = 0;
  std::uint64_t items_read = 0;
  std::uint64_t total = 0;
  bool operator==(const ListEndedShort&) const = default;
};

// ---- the fetch ----

// A list the site does not have (its answer says the resource is absent, with `status`), read as
// empty.
struct ListUnavailable {
  std::string list;
  long status = 0;
  bool operator==(const ListUnavailable&) const = default;
};

// A list that could not be read; the fetch fails.
struct ListFetchFailed {
  std::string list;
  std::string error;  // the failure's outermost message
  bool operator==(const ListFetchFailed&) const = default;
};

// The per-record stages of a fetch.
enum class FetchStage { Permissions, DefaultPermissions, GroupMemberships };

// One request of a per-record stage failed; the fetch fails after the stage.
struct StageRequestFailed {
  FetchStage stage = FetchStage::Permissions;
  std::string error;  // the failure's outermost message
  bool operator==(const StageRequestFailed&) const = default;
};

// The server's Metadata API is off: the workbooks are read from the REST API and lineage is
// skipped.
struct MetadataApiOff {
  bool operator==(const MetadataApiOff&) const = default;
};

// The lineage could not be brought up to date by one of its queries; the environment keeps what
// the others gave.
struct LineageUpdateFailed {
  std::string error;
  bool operator==(const LineageUpdateFailed&) const = default;
};

// A user whose site role is unknown, left out with everything that names it.
struct UserSkipped {
  std::string name;
  std::string id;
  std::string site_role;
  bool operator==(const UserSkipped&) const = default;
};

// A project whose content-permissions value is unknown, left out.
struct ProjectSkipped {
  std::string name;
  std::string id;
  std::string content_permissions;
  bool operator==(const ProjectSkipped&) const = default;
};

// Items of a content list that came without an owner, kept without ownership; `example` is the
// smallest of their ids.
struct ContentWithoutOwner {
  std::string list;
  std::size_t count = 0;
  std::string example;
  bool operator==(const ContentWithoutOwner&) const = default;
};

// Items of a content list that came without a project, left out.
struct ContentWithoutProjectSkipped {
  std::string list;
  std::size_t count = 0;
  std::string example;
  bool operator==(const ContentWithoutProjectSkipped&) const = default;
};

// Items of a list (`list`: "users", "workbooks", "permissions of views", ...) that could not be
// read, left out; `example` is the first one's id (or its place in the list) and `error` why it
// could not be read.
struct UnreadItemsSkipped {
  std::string list;
  std::size_t count = 0;
  std::string example;
  std::string error;
  bool operator==(const UnreadItemsSkipped&) const = default;
};

// Permission entries read for `kind` that name a grantee the answer had already named ("user
// <id>", "group <id>"; `example` is the smallest), merged into that grantee's one permission.
struct RepeatedGranteeEntriesMerged {
  std::string kind;
  std::size_t count = 0;
  std::string example;
  bool operator==(const RepeatedGranteeEntriesMerged&) const = default;
};

// Items of `collection` deleted since its list was read, left out.
struct VanishedItemsSkipped {
  std::string collection;
  std::size_t count = 0;
  std::string example;
  bool operator==(const VanishedItemsSkipped&) const = default;
};

// Permission entries read for `kind` whose grantee ("user <id>", "group <id>") the users and
// groups lists lacked, left out.
struct UnknownGranteeEntriesSkipped {
  std::string kind;
  std::size_t count = 0;
  std::string example;
  bool operator==(const UnknownGranteeEntriesSkipped&) const = default;
};

// Capabilities of entries read for `kind` that the capability tables do not hold, left out.
struct UnknownCapabilitiesSkipped {
  std::string kind;
  std::size_t count = 0;
  std::string example;
  bool operator==(const UnknownCapabilitiesSkipped&) const = default;
};

// Permission entries read for `kind` whose grantee is a group set, left out.
struct GroupSetEntriesSkipped {
  std::string kind;
  std::size_t count = 0;
  bool operator==(const GroupSetEntriesSkipped&) const = default;
};

// The default permissions of `collection` that the site does not have (answered with `status`),
// read as none.
struct DefaultPermissionsUnavailable {
  std::string collection;
  long status = 0;
  bool operator==(const DefaultPermissionsUnavailable&) const = default;
};

// A member of a group that the users list lacks, left out of the group; `known_users` is the
// debug form of the users the fetch holds.
struct MemberNotInUsers {
  std::string user_id;
  std::string group_id;
  std::string known_users;
  bool operator==(const MemberNotInUsers&) const = default;
};

// ---- lineage ----

// A table whose full name cannot be read, left out of the lineage.
struct TableNameUnreadable {
  std::string full_name;
  std::string error;
  bool operator==(const TableNameUnreadable&) const = default;
};

// A table whose full name reads as neither schema.table nor database.schema.table, left out.
struct TableNameIncomplete {
  std::string full_name;
  std::size_t parts = 0;
  bool operator==(const TableNameIncomplete&) const = default;
};

// A table whose host name cannot stand in a cual, left out.
struct TableCualFailed {
  std::string full_name;
  std::string host;
  std::string error;
  bool operator==(const TableCualFailed&) const = default;
};

// An asset that reads a custom SQL table the Metadata API cannot resolve (said once for every
// such table it references).
struct UnsupportedSqlReferenced {
  std::string asset_name;
  bool operator==(const UnsupportedSqlReferenced&) const = default;
};

// Tables the Metadata API gave without a name or a database, left out with the lineage through
// them; `example` is the id of the first.
struct UnnamedTablesSkipped {
  std::size_t count = 0;
  std::string example;
  bool operator==(const UnnamedTablesSkipped&) const = default;
};

// Items of one lineage list (`kind`: "databaseServers", "workbooks", "flows", ..., or "the
// workbooks list" for the Metadata API's list of the workbooks themselves) that the
// Metadata API gave with null where the schema allows it (`field`, the first item's), left out
// with their lineage; the Metadata API gives null for content the signed-in user may not see.
// `example` is the first one's id or luid.
struct NullLineageItemsSkipped {
  std::string kind;
  std::string field;
  std::size_t count = 0;
  std::string example;
  bool operator==(const NullLineageItemsSkipped&) const = default;
};

// An asset kind ("metrics", "lenses") that the site's Metadata API no longer has, whose lineage
// is skipped.
struct LineageKindRetired {
  std::string kind;
  bool operator==(const LineageKindRetired&) const = default;
};

// ---- cuals and connector records ----

// A project missing from a project chain: the cual carries the segment "Unknown" for it.
struct ChainProjectMissing {
  std::string project_id;
  bool operator==(const ChainProjectMissing&) const = default;
};

// A project chain that comes back to `project_id`; the chain ends there.
struct ChainLoops {
  std::string project_id;
  bool operator==(const ChainLoops&) const = default;
};

// The parent (a lens's data source; a metric's view or that view's workbook; a view's workbook)
// of the asset `name` of kind `asset_type` is missing: its cual carries "Unknown" instead.
struct CualParentMissing {
  TableauAssetType asset_type = TableauAssetType::View;
  std::string name;
  std::string parent_id;
  bool operator==(const CualParentMissing&) const = default;
};

// The cual of an asset of `asset_type` could not be made: its record is left out.
struct AssetCualFailed {
  TableauAssetType asset_type = TableauAssetType::Project;
  std::string error;
  bool operator==(const AssetCualFailed&) const = default;
};

// The parent of the asset `name` of `asset_type` (a lens, metric or view) is missing: the asset
// is kept without a parent.
struct AssetParentMissing {
  TableauAssetType asset_type = TableauAssetType::View;
  std::string name;
  std::string parent_id;
  bool operator==(const AssetParentMissing&) const = default;
};

// The cual of the parent of an asset of `asset_type` could not be made: the asset is kept
// without a parent.
struct ParentCualFailed {
  TableauAssetType asset_type = TableauAssetType::View;
  std::string error;
  bool operator==(const ParentCualFailed&) const = default;
};

// A lineage origin of `asset_type` and `id` that the environment does not hold, left out.
struct LineageOriginMissing {
  TableauAssetType asset_type = TableauAssetType::Datasource;
  std::string id;
  bool operator==(const LineageOriginMissing&) const = default;
};

// The cual of a lineage origin of `asset_type` could not be made: the origin is left out.
struct LineageOriginCualFailed {
  TableauAssetType asset_type = TableauAssetType::Datasource;
  std::string error;
  bool operator==(const LineageOriginCualFailed&) const = default;
};

// The cual of an asset of `asset_type` could not be made: its permissions give no policies.
struct PoliciesCualFailed {
  TableauAssetType asset_type = TableauAssetType::Project;
  std::string error;
  bool operator==(const PoliciesCualFailed&) const = default;
};

// The cual of a project could not be made: its default permissions are left out.
struct DefaultPoliciesCualFailed {
  std::string error;
  bool operator==(const DefaultPoliciesCualFailed&) const = default;
};

// The cual of an asset of `asset_type` could not be made: its effective permissions are left
// out.
struct EffectivePermissionsCualFailed {
  TableauAssetType asset_type = TableauAssetType::Project;
  std::string error;
  bool operator==(const EffectivePermissionsCualFailed&) const = default;
};

// The cual of the asset `name` (`asset_type`, `id`) could not be made: the cual index has
// no entry for it.
struct IndexCualFailed {
  TableauAssetType asset_type = TableauAssetType::Project;
  std::string name;
  std::string id;
  std::string error;
  bool operator==(const IndexCualFailed&) const = default;
};

// A cual that names several assets (sorted by id), dropped from the cual index: no change
// can be applied to it.
struct AmbiguousCualDropped {
  std::string cual_value;
  std::vector<model::TableauAssetReference> assets;
  bool operator==(const AmbiguousCualDropped&) const = default;
};

// ---- the write-back ----

// A write of an apply failed. `request_line` names the request when it went out; `error` is the
// failure's chain.
struct WriteFailed {
  std::optional<std::string> request_line;
  std::string error;
  bool operator==(const WriteFailed&) const = default;
};

// A group deletion not sent because an earlier write failed; `shown` is how the write is shown.
struct WriteWithheld {
  std::string shown;
  bool operator==(const WriteWithheld&) const = default;
};

// A default policy set for workbooks of the project `root`: views inherit it.
struct WorkbookDefaultsReachViews {
  std::string root;
  bool operator==(const WorkbookDefaultsReachViews&) const = default;
};

// A default policy set for views, which is applied to workbooks; `root` (the project's cual)
// is given in a plan.
struct ViewDefaultsAppliedToWorkbooks {
  std::optional<std::string> root;
  bool operator==(const ViewDefaultsAppliedToWorkbooks&) const = default;
};

using Event = std::variant<
    SavedEnvironmentIgnored, RequestNotSent, RequestRefused, AnswerNotJson, PageRequestRefused,
    ListEndedShort, ListUnavailable, ListFetchFailed, StageRequestFailed, MetadataApiOff,
    LineageUpdateFailed, UserSkipped, ProjectSkipped, ContentWithoutOwner,
    ContentWithoutProjectSkipped, UnreadItemsSkipped, RepeatedGranteeEntriesMerged,
    VanishedItemsSkipped, UnknownGranteeEntriesSkipped, UnknownCapabilitiesSkipped,
    GroupSetEntriesSkipped, DefaultPermissionsUnavailable, MemberNotInUsers, TableNameUnreadable,
    TableNameIncomplete, TableCualFailed, UnsupportedSqlReferenced, UnnamedTablesSkipped,
    NullLineageItemsSkipped, LineageKindRetired, ChainProjectMissing, ChainLoops, CualParentMissing,
    AssetCualFailed, AssetParentMissing, ParentCualFailed, LineageOriginMissing,
    LineageOriginCualFailed, PoliciesCualFailed, DefaultPoliciesCualFailed,
    EffectivePermissionsCualFailed, IndexCualFailed, AmbiguousCualDropped, WriteFailed,
    WriteWithheld, WorkbookDefaultsReachViews, ViewDefaultsAppliedToWorkbooks>;

inline void emit(diagnostics::Sink& sink, Event event) {
  sink.event(diagnostics::Event(std::move(event)));
}

}  // namespace corbel::tableau::events
