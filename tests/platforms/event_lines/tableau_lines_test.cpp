/*
 * Fixes the level, log target and wording that event_line must give for Tableau events, in the
 * order a run meets them: saved environment, REST requests, fetch, lineage, locators and
 * write-back. Each row names a case, builds one event from literals and states the line expected,
 * and check_event_rows receives them all with the function under test. Targets are spelled out per
 * row because they differ by the stage that reports: a missing parent is an error under kCual,
 * where "Unknown" takes its place in the locator, but a warning under kNodes, where the asset is
 * kept without its parent.
 */
#include <gtest/gtest.h>

#include "platforms/event_lines.hpp"
#include "support/event_rows.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/events.hpp"

namespace corbel::platforms {
namespace {

using namespace test::event_rows;  // NOLINT: the rows' vocabulary

// TableauAssetType decides more than a noun. When a locator cannot be built, projects, data
// sources, flows, workbooks and lenses give "Generating cual from ...", while metrics and views
// give "making cual for ...". The spelling differs by event as well: "Lens" has a capital in that
// message, but the one about its policies says "lens", and origins and effective permissions say
// "Datasource" and "Workbook". For a missing parent the type also tells which parent was sought: a
// data source for a lens, a view for a metric, a workbook for a view. One shared way of naming
// types would break several rows.
TEST(EventLines, Tableau) {
  namespace events = tableau::events;
  namespace log_targets = tableau::log_targets;
  using tableau::model::TableauAssetType;
  // Request text shared by the refused, undecodable and paging rows, whose messages must repeat it
  // whole, query included. Its page size agrees with the page_size of the short list rows. In the
  // first of these, page 2 holds 500 items, fewer than 1000, so the list ends with 1000 + 500 =
  // 1500 of the 2500 items stated; the message gives all of these numbers, so that a reader can
  // see how much is absent. The second ends on page 1 with 1 of 20 and covers the singular "1
  // item". Keep the figures consistent when changing one.
  const std::string users = "GET https://srv/api/3.16/sites/s1/users?pageSize=1000";
  // Optional fields change the shape of a line: a failed write without a request_line is only its
  // error, and view defaults without a root lose the closing parenthesis that names it. A lineage
  // error of two lines must come out on one, the break turned into a space. Some examples are
  // quoted and escaped, so t"5 appears as "t\"5", while others, such as d2 or "group g1", stay
  // bare. An ambiguous locator lists all its assets, not just one example, since the user has to
  // rename among them. Literals split over source lines join without a space, so each piece needs
  // its own.
  check_event_rows<events::Event>(
      event_line,
      {
          // ---- the connector ----
          {"saved environment ignored",
           events::SavedEnvironmentIgnored{.path = "data/tab/tableau_env.json",
                                           .error = "parsing environment: expected a value"},
           warn(log_targets::kTableau,
                "ignoring the saved Tableau environment data/tab/tableau_env.json: parsing "
                "environment: expected a value; starting from an empty one")},
          // ---- the REST client ----
          {"request not sent",
           events::RequestNotSent{.request = "GET https://srv/api/3.16/x",
                                  .error = "connection refused"},
           error(log_targets::kRest,
                 "error with request (GET https://srv/api/3.16/x): connection "
                 "refused")},
          {"request refused",
           events::RequestRefused{.request = users, .error = "HTTP status server error (500)"},
           error(log_targets::kRest, "error with request - bad response (" + users +
                                         "): HTTP status server error (500)")},
          {"answer not JSON", events::AnswerNotJson{.request = users, .error = "expected value"},
           error(log_targets::kRest,
                 "error parsing json response (" + users + "): expected value")},
          {"page refused",
           events::PageRequestRefused{.request = users, .error = "HTTP status server error (502)"},
           error(log_targets::kRest, "error with pagination request - bad response (" + users +
                                         "): HTTP status server error (502)")},
          {"list ended short, items",
           events::ListEndedShort{.list = "users.user",
                                  .request = users,
                                  .page = 2,
                                  .items_on_page = 500,
                                  .page_size = 1000,
                                  .items_read = 1500,
                                  .total = 2500},
           warn(log_targets::kRest, "the list users.user of " + users +
                                        " ended at page 2 with 500 items (the page size is 1000), "
                                        "having 1500 of the 2500 "
                                        "items the server stated; the list ends there")},
          {"list ended short, one item",
           events::ListEndedShort{.list = "users.user",
                                  .request = users,
                                  .page = 1,
                                  .items_on_page = 1,
                                  .page_size = 1000,
                                  .items_read = 1,
                                  .total = 20},
           warn(
               log_targets::kRest,
               "the list users.user of " + users +
                   " ended at page 1 with 1 item (the page size is 1000), having 1 of the 20 items "
                   "the server stated; the list ends there")},
          // ---- the fetch ----
          {"list unavailable", events::ListUnavailable{.list = "metrics", .status = 400},
           warn(
               log_targets::kCoordinator,
               "The metrics list is not available on this site (status 400); it is read as empty")},
          {"list failed",
           events::ListFetchFailed{.list = "users", .error = "HTTP status server error (500)"},
           error(log_targets::kCoordinator,
                 "unable to fetch users: HTTP status server error (500)")},
          {"permission request failed",
           events::StageRequestFailed{.stage = events::FetchStage::Permissions,
                                      .error = "unable to parse permissions"},
           error(log_targets::kCoordinator,
                 "problem fetching tableau permissions: unable to parse permissions")},
          {"default permission request failed",
           events::StageRequestFailed{.stage = events::FetchStage::DefaultPermissions,
                                      .error = "HTTP status server error (500)"},
           error(log_targets::kCoordinator,
                 "problem fetching tableau default permissions: HTTP status server error (500)")},
          {"membership request failed",
           events::StageRequestFailed{.stage = events::FetchStage::GroupMemberships,
                                      .error = "getting membership for group Finance"},
           error(log_targets::kCoordinator,
                 "problem fetching tableau groups: getting membership for group Finance")},
          {"Metadata API off", events::MetadataApiOff{},
           warn(log_targets::kCoordinator,
                "The Metadata API is off on this Tableau Server: the workbooks are read from the "
                "REST "
                "API and lineage is skipped. A server administrator turns it on with `tsm "
                "maintenance metadata-services enable`")},
          {"lineage failed, on one line",
           events::LineageUpdateFailed{.error =
                                           "Metadata API query flows: the answer holds errors:\n"
                                           "\"Reached time limit of PT5S for query execution.\""},
           warn(log_targets::kCoordinator,
                "problem updating Tableau lineage: Metadata API query flows: the answer holds "
                "errors: "
                "\"Reached time limit of PT5S for query execution.\"")},
          {"user skipped",
           events::UserSkipped{.name = "carol", .id = "u3", .site_role = "GalacticEmperor"},
           warn(log_targets::kUserNodes,
                "Skipping user carol (id u3): unknown site role \"GalacticEmperor\"; the "
                "permissions, "
                "ownerships and group memberships that name this user are left out too")},
          {"project skipped",
           events::ProjectSkipped{.name = "Finance", .id = "p1", .content_permissions = "Sealed"},
           warn(log_targets::kProjectNodes,
                "Skipping project Finance (id p1): unknown content permissions \"Sealed\"")},
          {"without owner",
           events::ContentWithoutOwner{.list = "datasources", .count = 1, .example = "d2"},
           warn(log_targets::kCoordinator,
                "1 of the datasources came without an owner (for example d2); kept without "
                "ownership")},
          {"without project",
           events::ContentWithoutProjectSkipped{.list = "datasources", .count = 2, .example = "d3"},
           warn(log_targets::kCoordinator,
                "Skipping 2 of the datasources, which came without a project (for example d3): "
                "content without a project cannot be placed in the project tree")},
          {"unread items, one",
           events::UnreadItemsSkipped{.list = "users",
                                      .count = 1,
                                      .example = "u2",
                                      .error = "parsing user information: missing field `name`"},
           warn(log_targets::kCoordinator,
                "Skipping 1 item of the users that could not be read (for example \"u2\": parsing "
                "user information: missing field `name`)")},
          {"unread items, several",
           events::UnreadItemsSkipped{.list = "permissions of flows",
                                      .count = 3,
                                      .example = "f1",
                                      .error = "invalid type: integer `5`, expected a string"},
           warn(log_targets::kCoordinator,
                "Skipping 3 items of the permissions of flows that could not be read (for example "
                "\"f1\": invalid type: integer `5`, expected a string)")},
          {"repeated grantee, one",
           events::RepeatedGranteeEntriesMerged{
               .kind = "default permissions", .count = 1, .example = "group g1"},
           warn(
               log_targets::kCoordinator,
               "Merging 1 permission entry of default permissions that named a grantee the answer "
               "had already named (for example group g1); a capability given both modes is read as "
               "Deny")},
          {"repeated grantees, several",
           events::RepeatedGranteeEntriesMerged{
               .kind = "workbooks", .count = 2, .example = "user u1"},
           warn(log_targets::kCoordinator,
                "Merging 2 permission entries of workbooks that named a grantee the answer had "
                "already named (for example user u1); a capability given both modes is read as "
                "Deny")},
          {"vanished",
           events::VanishedItemsSkipped{.collection = "workbooks", .count = 1, .example = "w1"},
           warn(log_targets::kCoordinator,
                "Skipping 1 of the workbooks, deleted since the list was read (for example w1)")},
          {"unknown grantee, one",
           events::UnknownGranteeEntriesSkipped{
               .kind = "projects", .count = 1, .example = "user u9"},
           warn(log_targets::kCoordinator,
                "Skipping 1 permission entry of projects whose grantee was not in the users and "
                "groups lists, added since they were read (for example user u9)")},
          {"unknown grantees, several",
           events::UnknownGranteeEntriesSkipped{
               .kind = "projects", .count = 2, .example = "group g7"},
           warn(log_targets::kCoordinator,
                "Skipping 2 permission entries of projects whose grantee was not in the users and "
                "groups lists, added since they were read (for example group g7)")},
          {"unknown capability, one",
           events::UnknownCapabilitiesSkipped{
               .kind = "projects", .count = 1, .example = "Teleport"},
           warn(log_targets::kCoordinator,
                "Skipping 1 capability of projects that Corbel does not know (for example "
                "Teleport); "
                "it is left out of the graph")},
          {"unknown capabilities, several",
           events::UnknownCapabilitiesSkipped{.kind = "workbooks", .count = 2, .example = "Fly"},
           warn(log_targets::kCoordinator,
                "Skipping 2 capabilities of workbooks that Corbel does not know (for example Fly); "
                "they are left out of the graph")},
          {"group set, one",
           events::GroupSetEntriesSkipped{.kind = "default permissions", .count = 1},
           warn(log_targets::kCoordinator,
                "Skipping 1 permission entry of default permissions whose grantee is a group set: "
                "the "
                "graph holds users and groups only")},
          {"group sets, several", events::GroupSetEntriesSkipped{.kind = "flows", .count = 3},
           warn(log_targets::kCoordinator,
                "Skipping 3 permission entries of flows whose grantee is a group set: the graph "
                "holds "
                "users and groups only")},
          {"default permissions unavailable",
           events::DefaultPermissionsUnavailable{.collection = "lenses", .status = 404},
           warn(log_targets::kCoordinator,
                "The default permissions of lenses are not available on this site (status 404); "
                "they "
                "are read as none")},
          {"member not in users",
           events::MemberNotInUsers{.user_id = "ghost",
                                    .group_id = "g1",
                                    .known_users = "{\"u1\": User { id: \"u1\" }}"},
           error(
               log_targets::kGroupNodes,
               "user id \"ghost\" not in tableau users {\"u1\": User { id: \"u1\" }} (included in "
               "group id: g1)")},
          // ---- lineage ----
          {"table name unreadable",
           events::TableNameUnreadable{.full_name = "SALES.MY-ORDERS",
                                       .error = "expected compound identifier"},
           warn(log_targets::kLineage,
                "unable to clean table name (SALES.MY-ORDERS); skipping table: "
                "expected compound identifier")},
          {"table name incomplete", events::TableNameIncomplete{.full_name = "ORDERS", .parts = 1},
           warn(log_targets::kLineage, "unable to clean table name (ORDERS); skipping table")},
          {"table locator",
           events::TableCualFailed{
               .full_name = "[S].[T]", .host = "bad host", .error = "invalid host"},
           warn(log_targets::kLineage,
                "unable to build a locator for table ([S].[T]) on host bad host; skipping table: "
                "invalid host")},
          {"unsupported SQL", events::UnsupportedSqlReferenced{.asset_name = "Ask"},
           warn(log_targets::kLineageAssets,
                "Ask contains unsupported SQL: lineage may be incomplete")},
          {"unnamed table, one", events::UnnamedTablesSkipped{.count = 1, .example = "t2"},
           warn(log_targets::kLineage,
                "Skipping 1 lineage table without a name or a database (for example \"t2\"); the "
                "lineage through it is left out")},
          {"unnamed tables, several", events::UnnamedTablesSkipped{.count = 2, .example = "t\"5"},
           warn(log_targets::kLineage,
                "Skipping 2 lineage tables without a name or a database (for example \"t\\\"5\"); "
                "the "
                "lineage through them is left out")},
          {"null lineage item, one",
           events::NullLineageItemsSkipped{
               .kind = "databaseServers", .field = "hostName", .count = 1, .example = "db2"},
           warn(
               log_targets::kLineage,
               "Skipping the lineage of 1 item of databaseServers that came with a null `hostName` "
               "(for example \"db2\"): the signed-in user may not see it")},
          {"null lineage items, several",
           events::NullLineageItemsSkipped{
               .kind = "workbooks", .field = "name", .count = 3, .example = "w\"9"},
           warn(log_targets::kLineage,
                "Skipping the lineage of 3 items of workbooks that came with a null `name` (for "
                "example \"w\\\"9\"): the signed-in user may not see them")},
          {"lineage kind retired", events::LineageKindRetired{.kind = "metrics"},
           warn(log_targets::kLineage,
                "The Metadata API of this site has no metricsConnection (metrics are retired "
                "there); "
                "their lineage is skipped")},
          // ---- cuals and connector records ----
          {"chain project missing", events::ChainProjectMissing{.project_id = "p9"},
           error(log_targets::kCual,
                 "Project p9 not in environment. Will use \"Unknown\" instead")},
          {"chain loops", events::ChainLoops{.project_id = "a"},
           error(log_targets::kCual, "Project a is its own ancestor; its chain ends there")},
          {"lens's data source missing",
           events::CualParentMissing{
               .asset_type = TableauAssetType::Lens, .name = "Ask", .parent_id = "d9"},
           error(log_targets::kCual,
                 "Getting parent datasource from env; name: Ask parent: d9. Will use \"Unknown\" "
                 "instead")},
          {"metric's view missing",
           events::CualParentMissing{
               .asset_type = TableauAssetType::Metric, .name = "Growth", .parent_id = "v9"},
           error(log_targets::kCual,
                 "Getting parent view and workbook from env; name: Growth parent: v9. Will use "
                 "\"Unknown\" instead")},
          {"view's workbook missing",
           events::CualParentMissing{
               .asset_type = TableauAssetType::View, .name = "Summary", .parent_id = "w9"},
           error(log_targets::kCual,
                 "Getting parent workbook from env; name: Summary parent: w9. Will use \"Unknown\" "
                 "instead")},
          {"asset locator, project",
           events::AssetCualFailed{.asset_type = TableauAssetType::Project, .error = "bad"},
           warn(log_targets::kNodes, "Generating cual from project: bad")},
          {"asset locator, data source",
           events::AssetCualFailed{.asset_type = TableauAssetType::Datasource, .error = "bad"},
           warn(log_targets::kNodes, "Generating cual from datasource: bad")},
          {"asset locator, flow",
           events::AssetCualFailed{.asset_type = TableauAssetType::Flow, .error = "bad"},
           warn(log_targets::kNodes, "Generating cual from flow: bad")},
          {"asset locator, workbook",
           events::AssetCualFailed{.asset_type = TableauAssetType::Workbook, .error = "bad"},
           warn(log_targets::kNodes, "Generating cual from workbook: bad")},
          {"asset locator, lens",
           events::AssetCualFailed{.asset_type = TableauAssetType::Lens, .error = "bad"},
           warn(log_targets::kNodes, "Generating cual from Lens: bad")},
          {"asset locator, metric",
           events::AssetCualFailed{.asset_type = TableauAssetType::Metric, .error = "bad"},
           warn(log_targets::kNodes, "making cual for metric: bad")},
          {"asset locator, view",
           events::AssetCualFailed{.asset_type = TableauAssetType::View, .error = "bad"},
           warn(log_targets::kNodes, "making cual for view: bad")},
          {"lens's parent missing",
           events::AssetParentMissing{
               .asset_type = TableauAssetType::Lens, .name = "Ask", .parent_id = "d9"},
           warn(log_targets::kNodes,
                "getting lens parent datasource by id: d9 is not in the "
                "environment; Ask is kept without its parent")},
          {"metric's parent missing",
           events::AssetParentMissing{
               .asset_type = TableauAssetType::Metric, .name = "Growth", .parent_id = "v9"},
           warn(log_targets::kNodes,
                "getting metric parent view by id: v9 is not in the "
                "environment; Growth is kept without its parent")},
          {"view's parent missing",
           events::AssetParentMissing{
               .asset_type = TableauAssetType::View, .name = "Summary", .parent_id = "w9"},
           warn(log_targets::kNodes,
                "getting view parent workbook by id: w9 is not in the "
                "environment; Summary is kept without its parent")},
          {"parent locator",
           events::ParentCualFailed{.asset_type = TableauAssetType::View,
                                    .error = "Getting tableau CUAL: bad"},
           warn(log_targets::kNodes, "getting parent cual: Getting tableau CUAL: bad")},
          {"origin missing",
           events::LineageOriginMissing{.asset_type = TableauAssetType::Datasource, .id = "d9"},
           warn(log_targets::kNodes,
                "lineage origin Datasource d9 is not in the environment; it is left out")},
          {"origin locator",
           events::LineageOriginCualFailed{.asset_type = TableauAssetType::Datasource,
                                           .error = "bad"},
           warn(log_targets::kNodes, "making cual for tableau asset Datasource: bad")},
          {"policies' locator",
           events::PoliciesCualFailed{.asset_type = TableauAssetType::Lens, .error = "bad"},
           warn(log_targets::kNodes,
                "making cual for lens: bad; its permissions give no policies")},
          {"default policies' locator", events::DefaultPoliciesCualFailed{.error = "bad"},
           warn(log_targets::kNodes,
                "Generating cual from project: bad; its default permissions are left out")},
          {"effective permissions' locator",
           events::EffectivePermissionsCualFailed{.asset_type = TableauAssetType::Workbook,
                                                  .error = "bad"},
           warn(log_targets::kPermissionsManager,
                "making cual for tableau asset Workbook: bad; its effective permissions are left "
                "out")},
          {"index locator",
           events::IndexCualFailed{
               .asset_type = TableauAssetType::View, .name = "Summary", .id = "v1", .error = "bad"},
           warn(log_targets::kCoordinator, "no locator for View Summary (id v1): bad")},
          {"ambiguous locator",
           events::AmbiguousCualDropped{
               .cual_value = "tableau://srv@site/Corp/Book?type=workbook",
               .assets = {{.asset_type = TableauAssetType::Workbook, .id = "w1"},
                          {.asset_type = TableauAssetType::Workbook, .id = "w2"}}},
           warn(log_targets::kNodes,
                "tableau://srv@site/Corp/Book?type=workbook names 2 assets (Workbook w1, Workbook "
                "w2); changes to it cannot be applied until their names differ")},
          // ---- the write-back ----
          {"write failed after sending",
           events::WriteFailed{.request_line = "POST /api/3.16/sites/site-1/groups/g2/users",
                               .error = "HTTP error (403 Forbidden)"},
           error(log_targets::kTableau,
                 "failed request: POST /api/3.16/sites/site-1/groups/g2/users "
                 "-- error: HTTP error (403 Forbidden)")},
          {"write failed before sending",
           events::WriteFailed{.request_line = std::nullopt,
                               .error = "Unable to find group id for Audit"},
           error(log_targets::kTableau, "Unable to find group id for Audit")},
          {"write withheld", events::WriteWithheld{.shown = "DELETE groups/g2"},
           error(log_targets::kTableau,
                 "request not sent: DELETE groups/g2 -- an earlier request failed, and the groups "
                 "are "
                 "kept so that their members keep their access")},
          {"workbook defaults",
           events::WorkbookDefaultsReachViews{.root = "tableau://srv@site/Corp?type=project"},
           info(
               log_targets::kWrite,
               "default policies set for workbooks are inherited by views; this may cause a policy "
               "conflict if the view policy isn't also updated "
               "(tableau://srv@site/Corp?type=project)")},
          {"view defaults in a plan",
           events::ViewDefaultsAppliedToWorkbooks{.root = "tableau://srv@site/Corp?type=project"},
           info(
               log_targets::kWrite,
               "default policies set for views are applied to workbooks (and then inherited by "
               "views); this may cause a policy conflict if the workbook policy isn't also updated "
               "(tableau://srv@site/Corp?type=project)")},
          {"view defaults in an apply",
           events::ViewDefaultsAppliedToWorkbooks{.root = std::nullopt},
           info(log_targets::kWrite,
                "default policies set for views are applied to workbooks (and then inherited by "
                "views); this may cause a policy conflict if the workbook policy isn't also "
                "updated")},
      });
}

}  // namespace
}  // namespace corbel::platforms
