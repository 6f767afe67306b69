// The capability vocabulary: the capabilities of each kind and what each site role loses.
#include "tableau/model/capability_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/tableau_request_rules.hpp"
#include "tableau/client/rest_client.hpp"
#include "tableau/write/write_requests.hpp"

namespace corbel::tableau::model {
namespace {

using Names = std::vector<std::string>;

TEST(ValidCapabilities, EachKindHasItsList) {
  // Sizes alone catch a capability added to or lost from a kind; CapabilitiesOfKind further down
  // also fixes the names and their order. A change to a vocabulary has to be made in both places.
  const std::vector<std::pair<TableauAssetType, std::size_t>> sizes = {
      {TableauAssetType::Project, 4}, {TableauAssetType::Datasource, 11},
      {TableauAssetType::Flow, 8},    {TableauAssetType::Workbook, 17},
      {TableauAssetType::Lens, 5},    {TableauAssetType::Metric, 5},
      {TableauAssetType::View, 11}};
  for (const auto& [type, size] : sizes) {
    EXPECT_EQ(valid_capabilities(type).size(), size) << value_name(type);
  }
  // Names is a vector, so this comparison fixes the order as well as the content.
  EXPECT_EQ(valid_capabilities(TableauAssetType::Project),
            (Names{"Read", "Write", "ProjectLeader", "InheritedProjectLeader"}));
  EXPECT_EQ(
      valid_capabilities(TableauAssetType::View),
      (Names{"ViewComments", "Filter", "ChangePermissions", "Read", "Delete", "ShareView",
             "ExportData", "WebAuthoring", "ViewUnderlyingData", "AddComment", "ExportImage"}));
}

// The capabilities of current releases that permission answers carry (the official client's
// Permission.Capability lists them) belong to their kinds, so policies holding them read back.
TEST(ValidCapabilities, HoldTheCapabilitiesOfCurrentReleases) {
  // Pairs of kind and capability, not a full list: one capability may belong to several kinds, as
  // ExtractRefresh does for workbooks and data sources, and each pairing needs its own row.
  const std::vector<std::pair<TableauAssetType, std::string>> held = {
      {TableauAssetType::Workbook, "ExtractRefresh"},
      {TableauAssetType::Datasource, "ExtractRefresh"},
      {TableauAssetType::Datasource, "VizqlDataApiAccess"},
      {TableauAssetType::Datasource, "PulseMetricDefine"},
      {TableauAssetType::Datasource, "SaveAs"},
      {TableauAssetType::Workbook, "RunExplainData"},
      {TableauAssetType::Workbook, "CreateRefreshMetrics"},
      {TableauAssetType::Flow, "WebAuthoringForFlows"}};
  for (const auto& [type, capability] : held) {
    const auto& valid = valid_capabilities(type);
    EXPECT_NE(std::find(valid.begin(), valid.end(), capability), valid.end())
        << capability << " on " << value_name(type);
    // Membership in the vocabulary is not enough: a policy carries the joined text, so
    // ExtractRefresh has to turn up as both AllowExtractRefresh and DenyExtractRefresh.
    EXPECT_TRUE(privilege_names(type).contains("Allow" + capability)) << capability;
    EXPECT_TRUE(privilege_names(type).contains("Deny" + capability)) << capability;
  }
  // Where a kind does not have one, it stays refused.
  const auto& flow = valid_capabilities(TableauAssetType::Flow);
  // The same name is held by data sources above, so this shows that the vocabularies are kept
  // apart by kind and not merged into one list.
  EXPECT_EQ(std::find(flow.begin(), flow.end(), "VizqlDataApiAccess"), flow.end());
}

// Each kind's whole vocabulary, in its fixed order, and the privilege texts drawn from it.
struct KindVocabulary {
  TableauAssetType type;
  // Order matters, since the list is compared with valid_capabilities as a vector.
  Names capabilities;
};

class CapabilitiesOfKind : public ::testing::TestWithParam<KindVocabulary> {};

// Builds the expected privilege texts from the row's own list rather than from valid_capabilities,
// so a wrong vocabulary cannot confirm itself through privilege_names.
TEST_P(CapabilitiesOfKind, ListsTheKindAndGiveItsPrivilegeNames) {
  const auto& c = GetParam();
  EXPECT_EQ(valid_capabilities(c.type), c.capabilities) << value_name(c.type);
  // A set, so a capability listed twice adds nothing the second time; the count at the end of this
  // test relies on that.
  std::set<std::string> names;
  for (const auto& capability : c.capabilities) {
    // Read from answers, never granted (see PrivilegeNames below).
    if (capability == kInheritedProjectLeader) continue;
    names.insert("Allow" + capability);
    names.insert("Deny" + capability);
  }
  EXPECT_EQ(privilege_names(c.type), names) << value_name(c.type);
  // No capability stands twice in a kind.
  const auto marks = std::count(c.capabilities.begin(), c.capabilities.end(),
                                std::string(kInheritedProjectLeader));
  // For Project the list has 4 entries and 1 mark, so 2 * (4 - 1) = 6 texts. If "Read" stood there
  // twice, the set would still hold 6 while the formula gave 2 * (5 - 1) = 8, and the check would
  // fail.
  EXPECT_EQ(names.size(), 2 * (c.capabilities.size() - marks)) << value_name(c.type);
}

// Every privilege a policy may hold is sent as a capability: each must be a name the REST API
// takes in a request of the version Corbel speaks, on that kind's permissions. Tableau's mark on
// nested projects is not one, and CreateRefreshMetrics only on workbooks before its retirement.
TEST(PrivilegeNames, AreCapabilitiesTheRestApiTakes) {
  // Taken from the client, so raising the API version there checks every privilege again under the
  // new version's rules.
  const std::string version(client::kApiVersion);
  for (const auto type : kAllAssetTypes) {
    const std::string collection(write::collection_name(type));
    for (const auto& privilege : privilege_names(type)) {
      // Cuts the mode off by length, 5 letters for Allow and 4 for Deny: "DenyExportXml" becomes
      // "ExportXml". This needs every privilege text to begin with one of the two modes.
      const std::string name = privilege.substr(privilege.starts_with("Allow") ? 5 : 4);
      EXPECT_TRUE(test::tableau_capability_accepted(name, collection, version))
          << privilege << " on " << collection;
    }
  }
  EXPECT_FALSE(privilege_names(TableauAssetType::Project).contains("AllowInheritedProjectLeader"));
  EXPECT_FALSE(privilege_names(TableauAssetType::Project).contains("DenyInheritedProjectLeader"));
  // These four calls test the rules themselves: the answer has to depend on name, collection and
  // version together. As the workbook vocabulary holds CreateRefreshMetrics, the loop above would
  // fail if kApiVersion became 3.22 while the name stayed in the list.
  EXPECT_TRUE(test::tableau_capability_accepted("CreateRefreshMetrics", "workbooks", "3.16"));
  EXPECT_FALSE(test::tableau_capability_accepted("CreateRefreshMetrics", "workbooks", "3.22"));
  EXPECT_FALSE(test::tableau_capability_accepted("CreateRefreshMetrics", "views", "3.16"));
  EXPECT_FALSE(test::tableau_capability_accepted("InheritedProjectLeader", "projects", "3.16"));
}

// One row per kind, seven in all. A new kind is not picked up from kAllAssetTypes here, so it
// needs its own row, with the capabilities in the exact order valid_capabilities returns them.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CapabilitiesOfKind,
    ::testing::Values(
        KindVocabulary{TableauAssetType::Project,
                       {"Read", "Write", "ProjectLeader", "InheritedProjectLeader"}},
        KindVocabulary{
            TableauAssetType::Datasource,
            {"Connect", "ChangeHierarchy", "SaveAs", "Delete", "Write", "Read", "ExportXml",
             "ChangePermissions", "ExtractRefresh", "VizqlDataApiAccess", "PulseMetricDefine"}},
        KindVocabulary{TableauAssetType::Flow,
                       {"ChangeHierarchy", "Delete", "WebAuthoringForFlows", "Read",
                        "ChangePermissions", "Execute", "Write", "ExportXml"}},
        KindVocabulary{
            TableauAssetType::Workbook,
            {"ViewComments", "Filter", "CreateRefreshMetrics", "ChangePermissions", "Read", "Write",
             "Delete", "ShareView", "ChangeHierarchy", "RunExplainData", "ExportData", "ExportXml",
             "WebAuthoring", "ViewUnderlyingData", "AddComment", "ExportImage", "ExtractRefresh"}},
        KindVocabulary{TableauAssetType::Lens,
                       {"ChangeHierarchy", "Delete", "Write", "Read", "ChangePermissions"}},
        KindVocabulary{TableauAssetType::Metric,
                       {"ChangeHierarchy", "Delete", "Write", "Read", "ChangePermissions"}},
        KindVocabulary{
            TableauAssetType::View,
            {"ViewComments", "Filter", "ChangePermissions", "Read", "Delete", "ShareView",
             "ExportData", "WebAuthoring", "ViewUnderlyingData", "AddComment", "ExportImage"}}));

struct RestrictionCase {
  SiteRole role;
  TableauAssetType type;
  // The capabilities the role may not have on this kind, in the table's order. An empty list means
  // the role loses nothing, which is not the same as a pair the table lacks.
  Names lost;
};

class Restrictions : public ::testing::TestWithParam<RestrictionCase> {};

TEST_P(Restrictions, ListWhatTheRoleLoses) {
  const auto table = build_capability_tables();
  const auto* lost = get_restricted_capabilities(table, GetParam().role, GetParam().type);
  // Stops the test before the pointer is followed; a null result means the table has no entry for
  // the pair.
  ASSERT_NE(lost, nullptr);
  // Compares as vectors, so a list with the right names in another order fails too.
  EXPECT_EQ(*lost, GetParam().lost);
}

// A sample of role and kind pairs, not the full grid; EveryPairIsPresentAndNamesValidCapabilities
// walks the rest. The order inside a list is the table's own: the Guest lists follow the kind's
// vocabulary, while Explorer on metrics starts with Write although the vocabulary starts with
// ChangeHierarchy. The Guest workbook row loses 9 of 17 capabilities, which leaves the 8 named in
// the comment above that row.
INSTANTIATE_TEST_SUITE_P(
    Roles, Restrictions,
    ::testing::Values(
        RestrictionCase{SiteRole::Creator, TableauAssetType::Workbook, {}},
        RestrictionCase{SiteRole::ServerAdministrator, TableauAssetType::Flow, {}},
        RestrictionCase{SiteRole::Unknown,
                        TableauAssetType::Project,
                        {"Read", "Write", "ProjectLeader", "InheritedProjectLeader"}},
        RestrictionCase{SiteRole::Explorer,
                        TableauAssetType::Metric,
                        {"Write", "ChangeHierarchy", "Delete", "ChangePermissions"}},
        RestrictionCase{SiteRole::Viewer, TableauAssetType::Project, {"Write"}},
        RestrictionCase{
            SiteRole::ReadOnly,
            TableauAssetType::View,
            {"ShareView", "ViewUnderlyingData", "WebAuthoring", "Delete", "ChangePermissions"}},
        RestrictionCase{SiteRole::SiteAdministratorExplorer,
                        TableauAssetType::Flow,
                        {"Execute", "Write", "ChangeHierarchy", "Delete", "ChangePermissions"}},
        // A Guest sees and interacts with views: on workbooks at most View, Export
        // Image, Summary Data, View Comments, Filter, Full Data, Web Edit and
        // Download; on data sources View and Download; on projects View.
        RestrictionCase{
            SiteRole::Guest,
            TableauAssetType::Workbook,
            {"CreateRefreshMetrics", "ChangePermissions", "Write", "Delete", "ShareView",
             "ChangeHierarchy", "RunExplainData", "AddComment", "ExtractRefresh"}},
        RestrictionCase{SiteRole::Guest,
                        TableauAssetType::View,
                        {"ChangePermissions", "Delete", "ShareView", "AddComment"}},
        RestrictionCase{
            SiteRole::Guest,
            TableauAssetType::Datasource,
            {"Connect", "ChangeHierarchy", "SaveAs", "Delete", "Write", "ChangePermissions",
             "ExtractRefresh", "VizqlDataApiAccess", "PulseMetricDefine"}},
        RestrictionCase{SiteRole::Guest,
                        TableauAssetType::Project,
                        {"Write", "ProjectLeader", "InheritedProjectLeader"}},
        RestrictionCase{SiteRole::Guest,
                        TableauAssetType::Flow,
                        {"ChangeHierarchy", "Delete", "WebAuthoringForFlows", "Read",
                         "ChangePermissions", "Execute", "Write", "ExportXml"}},
        RestrictionCase{SiteRole::Guest,
                        TableauAssetType::Metric,
                        {"ChangeHierarchy", "Delete", "Write", "Read", "ChangePermissions"}},
        RestrictionCase{
            SiteRole::SupportUser,
            TableauAssetType::View,
            {"ViewComments", "Filter", "ChangePermissions", "Read", "Delete", "ShareView",
             "ExportData", "WebAuthoring", "ViewUnderlyingData", "AddComment", "ExportImage"}}));

// Walks the whole grid of roles and kinds, so a role or kind added without restrictions shows up
// here as a null result even if no row above covers it. It runs under the plain suite name
// Restrictions, while the parameterised cases run as Roles/Restrictions, which matters when
// filtering tests.
TEST(Restrictions, EveryPairIsPresentAndNamesValidCapabilities) {
  const auto table = build_capability_tables();
  for (std::size_t r = 0; r < kSiteRoleNames.size(); ++r) {
    for (const auto type : kAllAssetTypes) {
      // The position in kSiteRoleNames is used as the role's value, so that array has to follow
      // the order of the SiteRole enumerators, counted from zero without gaps. Otherwise the loop
      // would ask about the wrong role, and the failure text would name another one.
      const auto* lost = get_restricted_capabilities(table, static_cast<SiteRole>(r), type);
      ASSERT_NE(lost, nullptr) << kSiteRoleNames[r] << " " << value_name(type);
      const auto& valid = valid_capabilities(type);
      for (const auto& name : *lost) {
        // A restriction on a name outside the kind's vocabulary would take nothing away, so a
        // misspelt entry is caught here.
        EXPECT_NE(std::find(valid.begin(), valid.end(), name), valid.end()) << name;
      }
    }
  }
  // Unlicensed loses the whole workbook list; groups of roles share their lists.
  EXPECT_EQ(*get_restricted_capabilities(table, SiteRole::Unlicensed, TableauAssetType::Workbook),
            valid_capabilities(TableauAssetType::Workbook));
  // Compares the contents of the lists, not their addresses: the roles of a group may hold
  // separate copies as long as these stay equal, order included.
  for (const auto type : kAllAssetTypes) {
    EXPECT_EQ(*get_restricted_capabilities(table, SiteRole::Explorer, type),
              *get_restricted_capabilities(table, SiteRole::SiteAdministratorExplorer, type));
    EXPECT_EQ(*get_restricted_capabilities(table, SiteRole::Viewer, type),
              *get_restricted_capabilities(table, SiteRole::ReadOnly, type));
  }
}

TEST(Restrictions, APairTheTableLacksGivesNothing) {
  CapabilityRestrictions partial;
  // One role with one kind, so that both ways of missing can be tried: Creator has no row at all,
  // and Viewer has a row but no entry for Flow. Both give null, not an empty list, which would
  // mean that nothing is restricted.
  partial[SiteRole::Viewer][TableauAssetType::View] = {"Delete"};
  EXPECT_EQ(get_restricted_capabilities(partial, SiteRole::Creator, TableauAssetType::View),
            nullptr);
  EXPECT_EQ(get_restricted_capabilities(partial, SiteRole::Viewer, TableauAssetType::Flow),
            nullptr);
}

TEST(PrivilegeNames, AreAllowAndDenyOfEachCapability) {
  // Five capabilities in two modes give ten texts. The order in which they are written does not
  // matter, since both sides are sets.
  EXPECT_EQ(privilege_names(TableauAssetType::Metric),
            (std::set<std::string>{"AllowChangeHierarchy", "AllowDelete", "AllowWrite", "AllowRead",
                                   "AllowChangePermissions", "DenyChangeHierarchy", "DenyDelete",
                                   "DenyWrite", "DenyRead", "DenyChangePermissions"}));
  // The 17 workbook capabilities hold no mark on nested projects, so all of them count twice: 2 *
  // 17 = 34.
  EXPECT_EQ(privilege_names(TableauAssetType::Workbook).size(), 34u);
  // Read, Write and ProjectLeader: the mark on nested projects is never a privilege.
  EXPECT_EQ(privilege_names(TableauAssetType::Project).size(), 6u);
  // Names match exactly: another letter case is not a privilege.
  EXPECT_FALSE(privilege_names(TableauAssetType::Project).contains("Allowread"));
}

}  // namespace
}  // namespace corbel::tableau::model
