// Effective permissions of Tableau users: the explicit, owner, project-leader, administrator and
// site-role rules and how they combine, checked cell by cell as (mode, reasons).
#include "tableau/model/effective_permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "support/captured_output.hpp"
#include "tableau/model/capability_tables.hpp"
#include "tableau/model/connector_assets.hpp"
#include "tableau/sample_records.hpp"
#include "tableau/tableau_events.hpp"

namespace corbel::tableau::model {
namespace {

using core::model::PermissionMode;
using samples::grant;
using samples::user;

// Each test builds a small site in memory, changes the few records its rule depends on, evaluates
// the matrix and looks up user, then asset cual, then privilege. Most rules are rows of a table
// run by one parameterized test, which evaluates every row twice, with the grants as listed and
// reversed, because their order must not matter. The separate tests below cover what a single
// entry cannot show: whole cells, row counts, log lines, events and records that are missing or
// out of date. The cual texts here have to agree with the names and project chain of the base
// environment, or the lookups find no cell.
const CualPrefix kPrefix("srv", "site");
// Corp and Finance come from the project chain of w1, and the space in its name is escaped as %20.
// Renaming any of the three records means changing this text too.
const std::string kWorkbookCual = "tableau://srv@site/Corp/Finance/Sales%20Q1?type=workbook";
const std::string kFlow = "tableau://srv@site/Corp/Finance/Clean?type=flow";
const std::string kFinance = "tableau://srv@site/Corp/Finance?type=project";
const std::string kCorp = "tableau://srv@site/Corp?type=project";

// Corp > Finance, the workbook "Sales Q1" and the flow "Clean" in Finance, both owned by "own";
// users of every role the cases need; the group Analysts holding "ann" and "bea".
Environment base_environment() {
  Environment env;
  // The key repeats the record's id, since Finance names its parent as "corp" and the workbook and
  // flow name their project as "fin".
  env.projects.emplace("corp", samples::project("corp", "Corp", std::nullopt, "own"));
  env.projects.emplace("fin", samples::project("fin", "Finance", "corp", "own"));
  // One user per site role. Apart from "own", none of them owns anything, and no grants are set,
  // so whatever a case finds comes from its own setup or from the site role.
  for (const auto& [id, role] :
       std::vector<std::pair<std::string, SiteRole>>{{"ann", SiteRole::Creator},
                                                     {"bea", SiteRole::Explorer},
                                                     {"own", SiteRole::Creator},
                                                     {"vic", SiteRole::Viewer},
                                                     {"ro", SiteRole::ReadOnly},
                                                     {"unl", SiteRole::Unlicensed},
                                                     {"unk", SiteRole::Unknown},
                                                     {"sadm", SiteRole::ServerAdministrator},
                                                     {"sac", SiteRole::SiteAdministratorCreator},
                                                     {"sae", SiteRole::SiteAdministratorExplorer},
                                                     {"gst", SiteRole::Guest},
                                                     {"sup", SiteRole::SupportUser}}) {
    env.users.emplace(id, user(id, role));
  }
  // The group holds user records of its own, so the users must be in the environment before this
  // line; at() throws for an id that is not there yet.
  env.groups.emplace("g1",
                     samples::group("g1", "Analysts", {env.users.at("ann"), env.users.at("bea")}));
  env.workbooks.emplace("w1", Workbook{.id = "w1",
                                       .name = "Sales Q1",
                                       .owner_id = "own",
                                       .project_id = "fin",
                                       .has_embedded_sources = false,
                                       .sources = {},
                                       .updated_at = "",
                                       .permissions = {}});
  env.flows.emplace("f1",
                    Flow{.id = "f1", .name = "Clean", .project_id = "fin", .owner_id = "own"});
  return env;
}

// Returns a copy of the user's record as a grantee. A mistyped id throws from at() instead of
// quietly making a grant to nobody.
Grantee user_grantee(const Environment& env, const std::string& id) { return env.users.at(id); }
Grantee group_grantee(const Environment& env) { return env.groups.at("g1"); }

const std::string kAnnExplicit = "Permission set explicitly on user ann@example.com.";
const std::string kGroupExplicit = "Permission set explicitly on group Analysts.";

const std::string kOrdersSource = "tableau://srv@site/Corp/Finance/Orders?type=datasource";

// The data source "Orders" in Finance, owned by "own".
void add_orders_source(Environment& env) {
  // Kept out of the base environment so that only the data source cases carry it; the test that
  // counts the assets of the whole site relies on its absence.
  env.datasources.emplace(
      "d1", Datasource{.id = "d1", .name = "Orders", .project_id = "fin", .owner_id = "own"});
}

const std::string kReviewers = "Permission set explicitly on group Reviewers.";

// A second group, Reviewers, holding "ann" only.
void add_reviewers(Environment& env) {
  // With this group "ann" is in both groups and "bea" in Analysts alone, so one pair of grants can
  // show a conflict for one user and none for the other.
  env.groups.emplace("g2", samples::group("g2", "Reviewers", {env.users.at("ann")}));
}

// Reasons are compared as an ordered list: a missing, repeated or misplaced reason fails the case.
struct Expected {
  PermissionMode mode;
  std::vector<std::string> reasons;
};

// One question to the matrix: after setup, what does this user hold for this privilege on this
// asset. The type chooses the kind that is evaluated, so cual_value must name an asset of the same
// kind.
struct CellCase {
  const char* label;
  // May be empty, for cases that the base environment already answers.
  std::function<void(Environment&)> setup;
  std::string user;
  TableauAssetType type;
  std::string cual_value;
  std::string privilege;
  std::optional<Expected> expected;  // none: the cell holds no entry for the privilege
};

// Short forms for the table rows; the reasons must be given in the order the cell is expected to
// list them.
Expected allow(std::vector<std::string> reasons) { return {PermissionMode::allow(), reasons}; }
Expected deny(std::vector<std::string> reasons) { return {PermissionMode::deny(), reasons}; }

// Replaces the workbook's whole grant list. A case that needs several grants has to pass them in
// one call, as a second call would drop the first ones.
void on_workbook(Environment& env, std::vector<Permission> grants) {
  env.workbooks.at("w1").permissions = std::move(grants);
}

// The same site with the grants of every asset and project in the opposite order.
Environment with_grants_reversed(Environment env) {
  // Turns round the list of grants of an asset, not the capabilities inside one grant. The lambda
  // is generic because each map holds a different asset type.
  auto reverse = [](auto& assets) {
    for (auto& [id, asset] : assets) {
      std::reverse(asset.permissions.begin(), asset.permissions.end());
    }
  };
  reverse(env.projects);
  reverse(env.datasources);
  reverse(env.flows);
  reverse(env.lenses);
  reverse(env.metrics);
  reverse(env.views);
  reverse(env.workbooks);
  // The environment came in by value, so the caller's site keeps its original order.
  return env;
}

void expect_cell(const CellCase& c, const Environment& env) {
  // Evaluates just the kind of the case, so the matrix holds no cells of other kinds.
  const auto matrix = get_effective_permissions(kPrefix, env, c.type, diagnostics::silent());
  const auto row = matrix.find(c.user);
  // A failed ASSERT leaves only this function, so the caller still goes on to check the other
  // grant order.
  ASSERT_NE(row, matrix.end()) << "no row for " << c.user;
  const auto cell = row->second.find(core::model::cual::Cual(c.cual_value));
  // The row and the cell must exist even when no entry is expected. "No entry" therefore means
  // that no rule spoke about the privilege, not that the asset was skipped.
  ASSERT_NE(cell, row->second.end()) << "no cell for " << c.cual_value;
  const auto* entry = cell->second.find(c.privilege);
  if (!c.expected) {
    // The message is evaluated only when the check fails, which is exactly when entry is not null,
    // so reading its reasons does not dereference a null pointer.
    EXPECT_EQ(entry, nullptr) << entry->reasons.front();
    // Needed because the checks below read both entry and c.expected, and neither is there in this
    // case.
    return;
  }
  ASSERT_NE(entry, nullptr) << c.privilege;
  // On failure this prints the text of a mode that is neither allow nor deny.
  EXPECT_EQ(entry->mode, c.expected->mode) << entry->mode.other;
  EXPECT_EQ(entry->reasons, c.expected->reasons);
}

// Holds no state; it only ties the two tables below to the same test body.
class Cell : public ::testing::TestWithParam<CellCase> {};

// Each case holds whichever order the answers list the grants in.
TEST_P(Cell, HoldsTheModeAndReasonsOfItsRules) {
  const auto& c = GetParam();
  // Built anew for each case, so one setup cannot affect the next.
  Environment env = base_environment();
  // Calling an empty std::function would throw.
  if (c.setup) c.setup(env);
  {
    // The inner block ends this trace before the second one starts; without it a failure in the
    // second run would carry both labels.
    SCOPED_TRACE("grants as listed");
    expect_cell(c, env);
  }
  SCOPED_TRACE("grants in the opposite order");
  expect_cell(c, with_grants_reversed(env));
}

// The site role has the last word over grants and ownership, but only for the capabilities it
// restricts: "vic" as owner of the flow is denied Execute with this reason and still reads it as
// owner.
const std::string kViewerRestricts =
    "User has site role Viewer, which doesn't allow this capability.";

// The rows follow the layers of a cell: explicit grants, then owner, leader and administrator
// rules, then site-role restrictions. An allow added to an allow appends its reason, while a rule
// that overrides replaces mode and reasons together. SiteAdministratorExplorer shows that not
// every administrator role is treated alike: it gets no administrator entry for Read and is denied
// Delete as an Explorer would be.
INSTANTIATE_TEST_SUITE_P(
    Rules, Cell,
    ::testing::Values(
        CellCase{"explicit_user_allow",
                 [](Environment& e) {
                   // A grant is a grantee with pairs of capability and mode, both given as text.
                   on_workbook(e, {grant(user_grantee(e, "ann"), {{"Read", "Allow"}})});
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "Read", allow({kAnnExplicit})},
        CellCase{"explicit_group_deny_reaches_members",
                 [](Environment& e) {
                   // The grant names only the group; "bea" gets the entry through membership, and
                   // the reason names the group, not her.
                   on_workbook(e, {grant(group_grantee(e), {{"Read", "Deny"}})});
                 },
                 "bea", TableauAssetType::Workbook, kWorkbookCual, "Read", deny({kGroupExplicit})},
        CellCase{"user_deny_wins_over_group_allow_listed_first",
                 [](Environment& e) {
                   // "ann" is a member of Analysts, so both grants reach her. The user's own grant
                   // replaces the group's result, and the group's reason does not appear.
                   on_workbook(e, {grant(group_grantee(e), {{"Read", "Allow"}}),
                                   grant(user_grantee(e, "ann"), {{"Read", "Deny"}})});
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "Read", deny({kAnnExplicit})},
        CellCase{"user_allow_wins_over_group_deny_listed_first",
                 [](Environment& e) {
                   // The mirror of the case before. Together they show that the user's grant wins
                   // because it is the user's, not because a deny beats an allow.
                   on_workbook(e, {grant(group_grantee(e), {{"Read", "Deny"}}),
                                   grant(user_grantee(e, "ann"), {{"Read", "Allow"}})});
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "Read", allow({kAnnExplicit})},
        CellCase{"user_without_grant_has_no_entry",
                 [](Environment& e) {
                   // "bea" is not named, and an Explorer is not restricted from Read, so the cell
                   // has no entry. Absence is not the same as a deny.
                   on_workbook(e, {grant(user_grantee(e, "ann"), {{"Read", "Allow"}})});
                 },
                 "bea", TableauAssetType::Workbook, kWorkbookCual, "Read", std::nullopt},
        CellCase{"owner_overrides_explicit_deny",
                 [](Environment& e) {
                   // The owner rule turns the deny into an allow and discards its reason, leaving
                   // the owner reason alone.
                   on_workbook(e, {grant(user_grantee(e, "own"), {{"Delete", "Deny"}})});
                 },
                 "own", TableauAssetType::Workbook, kWorkbookCual, "Delete", allow({kOwnerReason})},
        CellCase{"owner_adds_to_explicit_allow",
                 [](Environment& e) {
                   // Here both rules allow, so both reasons stay, the explicit one first.
                   on_workbook(e, {grant(user_grantee(e, "own"), {{"Delete", "Allow"}})});
                 },
                 "own", TableauAssetType::Workbook, kWorkbookCual, "Delete",
                 allow({"Permission set explicitly on user own@example.com.", kOwnerReason})},
        CellCase{"viewer_owner_of_flow_is_denied_execute",
                 [](Environment& e) { e.flows.at("f1").owner_id = "vic"; }, "vic",
                 TableauAssetType::Flow, kFlow, "Execute", deny({kViewerRestricts})},
        CellCase{"viewer_owner_of_flow_reads_as_owner",
                 [](Environment& e) { e.flows.at("f1").owner_id = "vic"; }, "vic",
                 TableauAssetType::Flow, kFlow, "Read", allow({kOwnerReason})},
        CellCase{"viewer_explicit_allow_write_is_denied",
                 [](Environment& e) {
                   // The role's deny replaces the allow, and the explicit reason goes with it.
                   on_workbook(e, {grant(user_grantee(e, "vic"), {{"Write", "Allow"}})});
                 },
                 "vic", TableauAssetType::Workbook, kWorkbookCual, "Write", deny({kViewerRestricts})},
        CellCase{"read_only_keeps_explicit_read",
                 [](Environment& e) {
                   // Read is not among the capabilities the role restricts, so the explicit allow
                   // passes through unchanged.
                   on_workbook(e, {grant(user_grantee(e, "ro"), {{"Read", "Allow"}})});
                 },
                 "ro", TableauAssetType::Workbook, kWorkbookCual, "Read",
                 allow({"Permission set explicitly on user ro@example.com."})},
        CellCase{"unlicensed_is_denied_whatever_the_grants",
                 [](Environment& e) {
                   // Combined with the ownership set next, this gives the user two separate
                   // grounds for an allow; the role still denies, with its own reason only.
                   on_workbook(e, {grant(user_grantee(e, "unl"), {{"Read", "Allow"}})});
                   e.workbooks.at("w1").owner_id = "unl";
                 },
                 "unl", TableauAssetType::Workbook, kWorkbookCual, "Read",
                 deny({"User has site role Unlicensed, which doesn't allow this capability."})},
        CellCase{"guest_keeps_explicit_filter_on_a_workbook",
                 [](Environment& e) {
                   // The Guest restriction depends on kind and capability: Filter on a workbook is
                   // kept, Write on it is denied, and on a flow even the owner's Read is denied.
                   on_workbook(e, {grant(user_grantee(e, "gst"), {{"Filter", "Allow"}})});
                 },
                 "gst", TableauAssetType::Workbook, kWorkbookCual, "Filter",
                 allow({"Permission set explicitly on user gst@example.com."})},
        CellCase{"guest_is_denied_write_even_as_owner",
                 [](Environment& e) {
                   // Both the grant and the ownership would allow Write, so the deny can only come
                   // from the role.
                   on_workbook(e, {grant(user_grantee(e, "gst"), {{"Write", "Allow"}})});
                   e.workbooks.at("w1").owner_id = "gst";
                 },
                 "gst", TableauAssetType::Workbook, kWorkbookCual, "Write",
                 deny({"User has site role Guest, which doesn't allow this capability."})},
        CellCase{"guest_is_denied_every_flow_capability",
                 [](Environment& e) { e.flows.at("f1").owner_id = "gst"; }, "gst",
                 TableauAssetType::Flow, kFlow, "Read",
                 deny({"User has site role Guest, which doesn't allow this capability."})},
        CellCase{"support_user_is_denied_whatever_the_grants",
                 [](Environment& e) {
                   on_workbook(e, {grant(user_grantee(e, "sup"), {{"Read", "Allow"}})});
                 },
                 "sup", TableauAssetType::Workbook, kWorkbookCual, "Read",
                 deny({"User has site role SupportUser, which doesn't allow this capability."})},
        CellCase{"unknown_role_is_denied_leadership_too",
                 [](Environment& e) {
                   // The grant is on Corp, but the question is about Finance below it. The role
                   // denies the ProjectLeader capability itself, not just what a leader would gain
                   // from it.
                   e.projects.at("corp").permissions = {
                       grant(user_grantee(e, "unk"), {{"ProjectLeader", "Allow"}})};
                 },
                 "unk", TableauAssetType::Project, kFinance, "ProjectLeader",
                 deny({"User has site role Unknown, which doesn't allow this capability."})},
        CellCase{"server_administrator_is_allowed_everything",
                 nullptr, "sadm", TableauAssetType::Workbook, kWorkbookCual, "ChangePermissions",
                 allow({"user has site role ServerAdministrator"})},
        CellCase{"site_administrator_creator_overrides_explicit_deny",
                 [](Environment& e) {
                   // Like the owner rule, the administrator rule overwrites an explicit deny and
                   // its reason.
                   on_workbook(e, {grant(user_grantee(e, "sac"), {{"Write", "Deny"}})});
                 },
                 "sac", TableauAssetType::Workbook, kWorkbookCual, "Write",
                 allow({"user has site role SiteAdministratorCreator"})},
        CellCase{"site_administrator_creator_adds_to_explicit_allow",
                 [](Environment& e) {
                   // Two allows again give two reasons, the explicit one before the
                   // administrator's.
                   on_workbook(e, {grant(user_grantee(e, "sac"), {{"Write", "Allow"}})});
                 },
                 "sac", TableauAssetType::Workbook, kWorkbookCual, "Write",
                 allow({"Permission set explicitly on user sac@example.com.",
                        "user has site role SiteAdministratorCreator"})},
        CellCase{"site_administrator_explorer_gets_no_administrator_entry", nullptr, "sae",
                 TableauAssetType::Workbook, kWorkbookCual, "Read", std::nullopt},
        CellCase{"site_administrator_explorer_has_explorer_restrictions", nullptr, "sae",
                 TableauAssetType::Workbook, kWorkbookCual, "Delete",
                 deny({"User has site role SiteAdministratorExplorer, which doesn't allow this "
                       "capability."})},
        CellCase{"deny_project_leader_grant_makes_no_leader",
                 [](Environment& e) {
                   // The denied capability is ProjectLeader on Finance, not ExportXml on the
                   // workbook. It only stops "ann" from leading, so ExportXml has no entry instead
                   // of a deny.
                   e.projects.at("fin").permissions = {
                       grant(user_grantee(e, "ann"), {{"ProjectLeader", "Deny"}})};
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "ExportXml", std::nullopt},
        CellCase{"leader_of_top_level_project_reaches_content_below",
                 [](Environment& e) {
                   // Leadership is inherited twice here: "bea" has it through the group, and the
                   // workbook is reached from Corp through Finance. The reason names the project
                   // that is led, not the one the workbook is in.
                   e.projects.at("corp").permissions = {
                       grant(group_grantee(e), {{"ProjectLeader", "Allow"}})};
                 },
                 "bea", TableauAssetType::Workbook, kWorkbookCual, "Read",
                 allow({"user has the project leader role on Corp"})},
        CellCase{"leader_of_top_level_project_gets_projects_below",
                 [](Environment& e) {
                   // Finance is itself an asset below Corp, so its leader gains Write on the
                   // project as well as on its content.
                   e.projects.at("corp").permissions = {
                       grant(user_grantee(e, "ann"), {{"ProjectLeader", "Allow"}})};
                 },
                 "ann", TableauAssetType::Project, kFinance, "Write",
                 allow({"user has the project leader role on Corp"})},
        CellCase{"leader_rule_gives_the_led_top_level_project_nothing",
                 [](Environment& e) {
                   // The same grant as in the case before, but asked about Corp itself. The leader
                   // rule adds nothing to the top-level project that carries the grant.
                   e.projects.at("corp").permissions = {
                       grant(user_grantee(e, "ann"), {{"ProjectLeader", "Allow"}})};
                 },
                 "ann", TableauAssetType::Project, kCorp, "Write", std::nullopt},
        CellCase{"a_project_owner_missing_gives_its_leaders_nothing",
                 [](Environment& e) {
                   // Apart from this owner, the setup matches the case where "ann" gets Write on
                   // Finance, so the lost entry comes from the owner that cannot be found.
                   e.projects.at("fin").owner_id = "gone";
                   e.projects.at("corp").permissions = {
                       grant(user_grantee(e, "ann"), {{"ProjectLeader", "Allow"}})};
                 },
                 "ann", TableauAssetType::Project, kFinance, "Write", std::nullopt},
        CellCase{"owner_then_leaders_top_level_first",
                 [](Environment& e) {
                   // "ann" gains AddComment in three ways. The reasons run owner first, then
                   // leaders from the top of the chain down, so Corp comes before Finance even
                   // though Finance is set up first here.
                   e.workbooks.at("w1").owner_id = "ann";
                   e.projects.at("fin").permissions = {
                       grant(user_grantee(e, "ann"), {{"ProjectLeader", "Allow"}})};
                   e.projects.at("corp").permissions = {
                       grant(user_grantee(e, "ann"), {{"ProjectLeader", "Allow"}})};
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "AddComment",
                 allow({kOwnerReason, "user has the project leader role on Corp",
                        "user has the project leader role on Finance"})},
        CellCase{"missing_owner_gives_no_owner_or_leader_entries",
                 [](Environment& e) {
                   // When the owner's id matches no user, the leader rule is left out along with
                   // the owner rule, so the leader of Finance gets no Read.
                   e.workbooks.at("w1").owner_id = "gone";
                   e.projects.at("fin").permissions = {
                       grant(user_grantee(e, "ann"), {{"ProjectLeader", "Allow"}})};
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "Read", std::nullopt},
        CellCase{"missing_owner_keeps_explicit_entries",
                 [](Environment& e) {
                   // Explicit grants do not depend on finding the owner, so this entry survives.
                   e.workbooks.at("w1").owner_id = "gone";
                   on_workbook(e, {grant(user_grantee(e, "ann"), {{"Read", "Allow"}})});
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "Read", allow({kAnnExplicit})},
        CellCase{"owner_holds_extract_refresh_of_a_workbook", nullptr, "own",
                 TableauAssetType::Workbook, kWorkbookCual, "ExtractRefresh",
                 allow({kOwnerReason})},
        CellCase{"owner_holds_pulse_metric_define_of_a_data_source", add_orders_source, "own",
                 TableauAssetType::Datasource, kOrdersSource, "PulseMetricDefine",
                 allow({kOwnerReason})},
        CellCase{"administrator_holds_api_access_of_a_data_source", add_orders_source, "sac",
                 TableauAssetType::Datasource, kOrdersSource, "VizqlDataApiAccess",
                 allow({"user has site role SiteAdministratorCreator"})},
        CellCase{"leader_holds_extract_refresh_of_a_data_source",
                 [](Environment& e) {
                   add_orders_source(e);
                   // The grant sits on the project while the question is about the data source in
                   // it, and leadership covers ExtractRefresh for that kind too.
                   e.projects.at("fin").permissions = {
                       grant(user_grantee(e, "ann"), {{"ProjectLeader", "Allow"}})};
                 },
                 "ann", TableauAssetType::Datasource, kOrdersSource, "ExtractRefresh",
                 allow({"user has the project leader role on Finance"})},
        CellCase{"unlicensed_loses_api_access",
                 [](Environment& e) {
                   // Must come first, since the next statement looks up "d1" with at().
                   add_orders_source(e);
                   e.datasources.at("d1").permissions = {
                       grant(user_grantee(e, "unl"), {{"VizqlDataApiAccess", "Allow"}})};
                 },
                 "unl", TableauAssetType::Datasource, kOrdersSource, "VizqlDataApiAccess",
                 deny({"User has site role Unlicensed, which doesn't allow this capability."})},
        CellCase{"capability_outside_the_kind_is_kept",
                 [](Environment& e) {
                   // Explicit entries are not filtered by the kind's own capabilities, so one that
                   // a flow does not normally have still appears in its cell.
                   e.flows.at("f1").permissions = {grant(
                       user_grantee(e, "ann"), {{"InheritedProjectLeader", "Allow"}})};
                 },
                 "ann", TableauAssetType::Flow, kFlow, "InheritedProjectLeader",
                 allow({kAnnExplicit})},
        CellCase{"mode_text_in_capitals_is_allow",
                 [](Environment& e) {
                   // The mode text is compared without regard to case, so "ALLOW" gives the same
                   // mode as "Allow".
                   on_workbook(e, {grant(user_grantee(e, "ann"), {{"Read", "ALLOW"}})});
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "Read", allow({kAnnExplicit})},
        CellCase{"other_mode_text_is_kept_lower_cased",
                 [](Environment& e) {
                   // A mode that is neither allow nor deny is carried along in lower case instead
                   // of being dropped or read as a deny.
                   on_workbook(e, {grant(user_grantee(e, "ann"), {{"Read", "Inherited"}})});
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "Read",
                 Expected{PermissionMode::other_mode("inherited"), {kAnnExplicit}}},
        CellCase{"group_unknown_to_the_environment_has_no_members",
                 [](Environment& e) {
                   // The grant's own group record lists "ann", but g9 is not in the environment's
                   // groups. Members are taken from there, so nobody receives the grant.
                   on_workbook(e, {grant(samples::group("g9", "Ghosts", {e.users.at("ann")}),
                                         {{"Read", "Allow"}})});
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "Read", std::nullopt},
        CellCase{"project_cycle_ends_the_chain",
                 [](Environment& e) {
                   // Corp and Finance are now each other's parent. The walk up from the workbook
                   // has to stop by itself, and the reason for Finance appears once, not once per
                   // round.
                   e.projects.at("corp").parent_project_id = "fin";
                   e.projects.at("fin").permissions = {
                       grant(user_grantee(e, "ann"), {{"ProjectLeader", "Allow"}})};
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "Read",
                 allow({"user has the project leader role on Finance"})}),
    [](const auto& info) { return std::string(info.param.label); });

// Both ways of becoming leader, by a user grant or through a group, end in this same reason, which
// names the project only.
const std::string kLeadsFinance = "user has the project leader role on Finance";

// Group rules against group rules, and leadership decided like any other capability.
INSTANTIATE_TEST_SUITE_P(
    GroupAndLeaderRules, Cell,
    ::testing::Values(
        CellCase{"group_allow_reaches_a_member_the_user_rule_leaves_out",
                 [](Environment& e) {
                   // Precedence is decided per capability. The user's grant speaks only about
                   // Write, so for Read the group's allow still applies.
                   on_workbook(e, {grant(group_grantee(e), {{"Read", "Allow"}}),
                                   grant(user_grantee(e, "ann"), {{"Write", "Deny"}})});
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "Read", allow({kGroupExplicit})},
        CellCase{"group_deny_wins_over_another_groups_allow_listed_first",
                 [](Environment& e) {
                   // Needed before the next statement, which looks up "g2".
                   add_reviewers(e);
                   // With no grant to the user herself, two group grants meet on the same
                   // capability. The deny wins, and the reason of the allowing group is left out.
                   on_workbook(e, {grant(group_grantee(e), {{"Read", "Allow"}}),
                                   grant(e.groups.at("g2"), {{"Read", "Deny"}})});
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "Read", deny({kReviewers})},
        CellCase{"group_deny_reaches_only_its_members",
                 [](Environment& e) {
                   add_reviewers(e);
                   // The same grants as above, but "bea" is not in Reviewers. A deny of one group
                   // does not cancel another group's allow for everyone.
                   on_workbook(e, {grant(group_grantee(e), {{"Read", "Allow"}}),
                                   grant(e.groups.at("g2"), {{"Read", "Deny"}})});
                 },
                 "bea", TableauAssetType::Workbook, kWorkbookCual, "Read", allow({kGroupExplicit})},
        CellCase{"two_group_allows_give_both_reasons_in_text_order",
                 [](Environment& e) {
                   add_reviewers(e);
                   // Reviewers is listed first, yet the reason for Analysts comes first. Ordering
                   // by text makes the result independent of the order of the grants.
                   on_workbook(e, {grant(e.groups.at("g2"), {{"Read", "Allow"}}),
                                   grant(group_grantee(e), {{"Read", "Allow"}})});
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "Read",
                 allow({kGroupExplicit, kReviewers})},
        CellCase{"a_group_listed_twice_gives_its_reason_once",
                 [](Environment& e) {
                   // Equal reasons are merged, so a duplicate grant leaves no trace in the cell.
                   on_workbook(e, {grant(group_grantee(e), {{"Read", "Allow"}}),
                                   grant(group_grantee(e), {{"Read", "Allow"}})});
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "Read", allow({kGroupExplicit})},
        CellCase{"user_deny_of_project_leader_wins_over_the_groups_allow",
                 [](Environment& e) {
                   // ProjectLeader follows the same precedence as other capabilities: the user's
                   // deny beats the group's allow, "ann" does not lead Finance, and ExportXml gets
                   // no entry.
                   e.projects.at("fin").permissions = {
                       grant(group_grantee(e), {{"ProjectLeader", "Allow"}}),
                       grant(user_grantee(e, "ann"), {{"ProjectLeader", "Deny"}})};
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "ExportXml", std::nullopt},
        CellCase{"group_leader_allow_still_leads_the_members_not_denied",
                 [](Environment& e) {
                   // The grants are those of the case before, asked for "bea", whom the user deny
                   // does not name, so she still leads through the group.
                   e.projects.at("fin").permissions = {
                       grant(group_grantee(e), {{"ProjectLeader", "Allow"}}),
                       grant(user_grantee(e, "ann"), {{"ProjectLeader", "Deny"}})};
                 },
                 "bea", TableauAssetType::Workbook, kWorkbookCual, "ExportXml",
                 allow({kLeadsFinance})},
        CellCase{"user_allow_of_project_leader_wins_over_a_group_deny",
                 [](Environment& e) {
                   // The reverse conflict: a user allow is enough to lead even where the user's
                   // group is denied.
                   e.projects.at("fin").permissions = {
                       grant(group_grantee(e), {{"ProjectLeader", "Deny"}}),
                       grant(user_grantee(e, "ann"), {{"ProjectLeader", "Allow"}})};
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "ExportXml",
                 allow({kLeadsFinance})},
        CellCase{"a_leader_in_two_allowed_groups_gets_one_leader_reason",
                 [](Environment& e) {
                   add_reviewers(e);
                   // Leadership arrives twice for "ann", once per group, but the reason does not
                   // mention the groups, so the two would be equal and only one is kept.
                   e.projects.at("fin").permissions = {
                       grant(group_grantee(e), {{"ProjectLeader", "Allow"}}),
                       grant(e.groups.at("g2"), {{"ProjectLeader", "Allow"}})};
                 },
                 "ann", TableauAssetType::Workbook, kWorkbookCual, "ExportXml",
                 allow({kLeadsFinance})}),
    [](const auto& info) { return std::string(info.param.label); });

// Checks a complete cell where three layers meet: explicit grants, ownership and the Viewer
// restrictions.
TEST(EffectivePermissions, TheViewerOwnerExampleEndsAsDescribed) {
  Environment env = base_environment();
  env.workbooks.at("w1").owner_id = "vic";
  // Write is one of the capabilities a Viewer loses and Read is not, so the two grants end
  // differently.
  on_workbook(env, {grant(user_grantee(env, "vic"), {{"Write", "Allow"}, {"Read", "Allow"}})});
  const auto matrix =
      get_effective_permissions(kPrefix, env, TableauAssetType::Workbook, diagnostics::silent());
  const auto& cell = matrix.at("vic").at(core::model::cual::Cual(kWorkbookCual));
  // The 17 entries split into the 9 denied ones listed at the end and 8 allowed ones, Read among
  // them. Counting first makes sure that no entry is missing, which the loop alone would not
  // notice.
  ASSERT_EQ(cell.size(), 17u);
  const std::string explicit_reason = "Permission set explicitly on user vic@example.com.";
  // Collected as a set, so the order of entries in the cell does not matter.
  std::set<std::string> denied;
  for (const auto& entry : cell) {
    if (entry.mode == PermissionMode::deny()) {
      denied.insert(entry.privilege);
      // This covers Write too: although granted and owned, it keeps neither of those reasons.
      EXPECT_EQ(entry.reasons, std::vector<std::string>{kViewerRestricts});
    } else if (entry.privilege == "Read") {
      // Read is both granted and owned, so it is the only entry with two reasons.
      EXPECT_EQ(entry.reasons, (std::vector<std::string>{explicit_reason, kOwnerReason}));
    } else {
      EXPECT_EQ(entry.mode, PermissionMode::allow());
      // For the other seven, ownership is the only source of the allow.
      EXPECT_EQ(entry.reasons, std::vector<std::string>{kOwnerReason}) << entry.privilege;
    }
  }
  EXPECT_EQ(denied, (std::set<std::string>{"ShareView", "ViewUnderlyingData", "WebAuthoring",
                                           "ExportXml", "Write", "CreateRefreshMetrics",
                                           "ChangeHierarchy", "Delete", "ChangePermissions"}));
}

TEST(EffectivePermissions, EveryUserGetsACellForEveryAssetOfTheKind) {
  Environment env = base_environment();
  // A second workbook in another project, so that each row should hold two cells.
  env.workbooks.emplace(
      "w2", Workbook{.id = "w2", .name = "Other", .owner_id = "own", .project_id = "corp"});
  env.users.at("own").site_role = SiteRole::Creator;
  const auto matrix =
      get_effective_permissions(kPrefix, env, TableauAssetType::Workbook, diagnostics::silent());
  // Every user has a row, including those whom no rule mentions.
  EXPECT_EQ(matrix.size(), env.users.size());
  // Cells exist per asset, not per granted permission, so a user without any entry still has both.
  for (const auto& [id, row] : matrix) EXPECT_EQ(row.size(), 2u) << id;
  // A Creator named by no grant, owning and leading nothing, has an empty cell.
  EXPECT_TRUE(matrix.at("ann").at(core::model::cual::Cual(kWorkbookCual)).empty());
}

// With no asset of the kind there are no rows at all, rather than one empty row for each user.
TEST(EffectivePermissions, AnEmptyKindGivesAnEmptyMatrix) {
  const Environment env = base_environment();
  EXPECT_TRUE(get_effective_permissions(kPrefix, env, TableauAssetType::Lens, diagnostics::silent())
                  .empty());
}

TEST(EffectivePermissions, ExplicitEntriesOfSeveralAssetsStayInTheirOwnCells) {
  Environment env = base_environment();
  on_workbook(env, {grant(user_grantee(env, "ann"), {{"Read", "Allow"}})});
  // The same user gets different capabilities on assets of two kinds, so an entry put in the wrong
  // cell would show.
  env.flows.at("f1").permissions = {grant(user_grantee(env, "ann"), {{"Execute", "Deny"}})};
  // Unlike get_effective_permissions, this evaluates all kinds in one call and puts them in one
  // matrix.
  const auto matrix = effective_permissions_of_site(kPrefix, env, diagnostics::silent());
  const auto& row = matrix.at("ann");
  EXPECT_EQ(row.size(), 4u);  // two projects, the workbook and the flow
  EXPECT_TRUE(row.at(core::model::cual::Cual(kWorkbookCual)).contains("Read"));
  // Execute belongs to the flow's grant; finding it here would mean that entries had leaked
  // between assets.
  EXPECT_FALSE(row.at(core::model::cual::Cual(kWorkbookCual)).contains("Execute"));
  EXPECT_EQ(row.at(core::model::cual::Cual(kFlow)).find("Execute")->mode, PermissionMode::deny());
}

TEST(EffectivePermissions, AMissingOwnerIsADebugLineNamingTheId) {
  Environment env = base_environment();
  // The quote in the id shows that the log line escapes the value: it must appear as a backslash
  // followed by a quote.
  env.workbooks.at("w1").owner_id = "gone\"x";
  // The result of the call is dropped, as only the text it logs matters here.
  const std::string log = test::captured_log([&] {
    get_effective_permissions(kPrefix, env, TableauAssetType::Workbook, diagnostics::silent());
  });
  // Searches for the sentence inside the log, so other lines, timestamps or levels around it do
  // not matter.
  EXPECT_NE(log.find("Failed getting user \"gone\\\"x\" from env. Assuming it's the default "
                     "project default owner."),
            std::string::npos)
      << log;
}

// An asset whose cual cannot be made has no cells; that is said once for the asset.
TEST(EffectivePermissions, AnAssetWithoutACualIsLeftOutAndSaid) {
  Environment env = base_environment();
  // With a usable cual this grant would fill a cell, so the empty rows below are due to the cual
  // alone.
  on_workbook(env, {grant(user_grantee(env, "ann"), {{"Read", "Allow"}})});
  // The text after the colon is not a valid port number, so the cual made from this prefix is
  // refused.
  const CualPrefix refused("srv", "site:port");
  test::RecordingSink sink;
  const auto matrix = get_effective_permissions(refused, env, TableauAssetType::Workbook, sink);
  // A user may keep a row, but it must hold no cell for the asset that was left out.
  for (const auto& [user, row] : matrix) EXPECT_TRUE(row.empty()) << user;
  const auto said = fixtures::tableau_events<events::EffectivePermissionsCualFailed>(sink);
  // Twelve users are evaluated against the one workbook, yet the event comes once. The ASSERT also
  // guards the indexing that follows.
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].asset_type, TableauAssetType::Workbook);
  // Only the outer context is fixed; what the parser says after it is left open.
  EXPECT_TRUE(said[0].error.starts_with("Getting tableau CUAL: ")) << said[0].error;
  // The list above was filtered by event type; this one counts all Tableau events, so nothing else
  // may have been reported.
  EXPECT_EQ(fixtures::tableau_events(sink).size(), 1u);
}

// A group that lists a user with an older record (another site role) still lists that user: the
// user's own rule decides over the group's, whichever record each holds.
TEST(EffectivePermissions, AnOlderRecordInAGroupIsTheSameUser) {
  Environment env = base_environment();
  // A copy that keeps the id but gets another role and email, so comparing whole records would
  // take it for a different user.
  User stale = env.users.at("ann");
  stale.site_role = SiteRole::Viewer;
  stale.email = "ann.old@example.com";
  // The current record serves as the control: both rounds have to give the same cell.
  for (const bool older : {true, false}) {
    SCOPED_TRACE(older ? "older record" : "current record");
    // Replaces the members, which leaves "ann" as the only one and "bea" out of the group.
    env.groups.at("g1").includes = {older ? stale : env.users.at("ann")};
    // Read is in both grants and Filter only in the group's. The first shows that the user's rule
    // still wins, the second that the group still reaches her.
    on_workbook(env, {grant(group_grantee(env), {{"Read", "Allow"}, {"Filter", "Deny"}}),
                      grant(user_grantee(env, "ann"), {{"Read", "Deny"}})});
    const auto matrix =
        get_effective_permissions(kPrefix, env, TableauAssetType::Workbook, diagnostics::silent());
    const auto& cell = matrix.at("ann").at(core::model::cual::Cual(kWorkbookCual));
    ASSERT_NE(cell.find("Read"), nullptr);
    EXPECT_EQ(cell.find("Read")->mode, PermissionMode::deny());
    // The user's deny stands alone. Were the stale member taken for someone else, the precedence
    // over the group's allow could be lost.
    EXPECT_EQ(cell.find("Read")->reasons, std::vector<std::string>{kAnnExplicit});
    ASSERT_NE(cell.find("Filter"), nullptr);
    // Filter comes through the membership, so the older record must still count as "ann".
    EXPECT_EQ(cell.find("Filter")->reasons, std::vector<std::string>{kGroupExplicit});
  }
}

// A grant to an id that the environment's users lack still gives that id its explicit cells, and
// no cell where nothing names it.
TEST(EffectivePermissions, AGranteeMissingFromTheUsersKeepsItsExplicitCells) {
  Environment env = base_environment();
  // This record is never added to env.users; the grant is the only place that names it.
  User ghost = samples::user("ghost", SiteRole::Creator);
  on_workbook(env, {grant(ghost, {{"Read", "Allow"}})});
  const auto matrix = effective_permissions_of_site(kPrefix, env, diagnostics::silent());
  // Rows come from the grants as well as from the user list. The ASSERT stops the test before at()
  // could throw.
  ASSERT_TRUE(matrix.contains("ghost"));
  // The site has four assets, but an id outside the user list gets a cell only where a grant names
  // it, while a listed user would get all four.
  EXPECT_EQ(matrix.at("ghost").size(), 1u);
  EXPECT_EQ(matrix.at("ghost").at(core::model::cual::Cual(kWorkbookCual)).find("Read")->reasons,
            std::vector<std::string>{"Permission set explicitly on user ghost@example.com."});
}

TEST(ParentProject, IsTheChainFromTheTopLevelProjectDown) {
  Environment env = base_environment();
  // A third level, so that the order of the chain can be told apart from a simple parent and child
  // pair.
  env.projects.emplace("aud", samples::project("aud", "Audit", "fin"));
  const auto chain = get_parent_project(env, env.projects.at("aud"));
  // The project asked for is part of the chain and comes last.
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0]->name, "Corp");
  EXPECT_EQ(chain[1]->name, "Finance");
  EXPECT_EQ(chain[2]->name, "Audit");
  // For a top-level project the chain is just that project.
  EXPECT_EQ(get_parent_project(env, env.projects.at("corp")).size(), 1u);
  // The chain now breaks above Finance. It is cut there without an error and holds Finance and
  // Audit, so its first element is not always a top-level project.
  env.projects.at("fin").parent_project_id = "missing";
  EXPECT_EQ(get_parent_project(env, env.projects.at("aud")).size(), 2u);
}

}  // namespace
}  // namespace corbel::tableau::model
