/*
 * Tests the translation of raw connector data into processed records that use global node names,
 * from users and groups to asset references and effective permissions. The usual path is to fill a
 * ConnectorDataList, build a Translator from it and only then hand the list to
 * local_to_processed_data, because the translator's name maps come from that same data. A sink
 * passed along receives progress and warnings, which the tests read back. A name or cual that
 * cannot be resolved costs only the entry concerned, or the whole record when the record itself
 * cannot be translated without it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/flat_hash_map.hpp"
#include "common/logging.hpp"
#include "core/model/cell_row_sharing.hpp"
#include "core/translate/events.hpp"
#include "core/translate/processed_nodes.hpp"
#include "core/translate/translator.hpp"
#include "support/captured_output.hpp"
#include "support/recording_sink.hpp"
#include "translate_fixtures.hpp"

namespace corbel::core::translate {
namespace {

using namespace fixtures;
using connectors::RawAsset;
using connectors::RawAssetReference;
using connectors::RawDefaultPolicy;
using connectors::RawDefaultPolicyGrantee;
using connectors::RawTag;
using model::EffectivePermission;
using model::EffectivePermissionSet;
using model::PermissionMode;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::VariantWith;
using translate::ProcessedConnectorData;

// No connector in these tests has this account as its prefix, so a cual that starts with it is
// well formed but belongs to no connector.
const std::string kOtherAccount = "snowflake://elsewhere.snowflakecomputing.com";

// The lines the console sink would print for the progress `body` reports.
std::vector<std::string> printed_lines(const std::function<void(diagnostics::Sink&)>& body) {
  test::RecordingSink sink;
  body(sink);
  return test::lines_of(sink.out);
}

// Timed-step lines with the elapsed time checked for its form and replaced by "<t>".
std::vector<std::string> step_shapes(const std::vector<std::string>& lines) {
  // Takes a label, a colon and a number with a unit, without leading zeros or a fraction that ends
  // in zero: 1.05ms passes, 1.50ms and 01s do not. Static, so the pattern is compiled once.
  static const std::regex elapsed(R"(^(.+): (0|[1-9][0-9]*)(\.[0-9]*[1-9])?(s|ms|µs|ns)$)");
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::smatch m;
    // The suffix alone is 10 characters long, so the size test demands a label before it. The bare
    // suffix does not fit the pattern below either and is marked unexpected.
    if (line.size() > 10 && line.ends_with(": starting")) {
      out.push_back(line);
    } else if (std::regex_match(line, m, elapsed)) {
      out.push_back(m[1].str() + ": <t>");
    } else {
      // A line of another form is kept and marked, not dropped, so an extra message or a malformed
      // time breaks the caller's comparison.
      out.push_back("unexpected: " + line);
    }
  }
  return out;
}

// The label "translate assets" occurs twice, before the tags and again after the policies. Seven
// steps with two lines each give 14 lines, and their order counts.
std::vector<std::string> connector_steps() {
  std::vector<std::string> out;
  for (const char* label :
       {"translate users", "translate groups", "translate assets", "translate tags",
        "translate policies", "translate assets", "translate default policies"}) {
    out.push_back(std::string(label) + ": starting");
    out.push_back(std::string(label) + ": <t>");
  }
  return out;
}

// The name is the last path part, so path must not be empty. The links are plain cual texts, which
// lets a test put in text that is no cual at all.
RawAsset raw_asset(const std::vector<std::string>& path, const std::string& type,
                   connectors::CualTextSet child_of = {}, connectors::CualTextSet parent_of = {}) {
  return RawAsset{.cual = sf_cual(path, type),
                  .name = path.back(),
                  .asset_type = AssetType{type},
                  .metadata = {{"owner", "SYSADMIN"}},
                  .child_of = std::move(child_of),
                  .parent_of = std::move(parent_of)};
}

EffectivePermission permission(std::string privilege, PermissionMode mode, std::string reason) {
  return EffectivePermission(std::move(privilege), std::move(mode), {std::move(reason)});
}

// The effective permission step belongs to the whole list and not to a connector, so it is
// reported even when there is nothing to translate.
TEST(LocalToProcessedSteps, AnEmptyListPrintsOnlyTheEffectivePermissionStep) {
  Translator t;
  ProcessedConnectorData out;
  auto lines = printed_lines([&](diagnostics::Sink& r) { out = t.local_to_processed_data({}, r); });
  EXPECT_THAT(step_shapes(lines),
              ElementsAre("translate ep axes: starting", "translate ep axes: <t>"));
  EXPECT_EQ(out, ProcessedConnectorData{});
}

// The axes step comes once and first, then each connector's steps: 2 + 2 * 14 = 30 lines. The
// translator has to be built before the list is moved into the call.
TEST(LocalToProcessedSteps, EveryConnectorPrintsItsSevenStepsAlsoWhenEmpty) {
  ConnectorDataList list;
  list.emplace_back(ConnectorData{}, "a");
  list.emplace_back(ConnectorData{}, "b");
  Translator t = Translator::new_translator(list, {});
  auto lines =
      printed_lines([&](diagnostics::Sink& r) { t.local_to_processed_data(std::move(list), r); });
  std::vector<std::string> expected = {"translate ep axes: starting", "translate ep axes: <t>"};
  for (int i = 0; i < 2; ++i) {
    auto steps = connector_steps();
    expected.insert(expected.end(), steps.begin(), steps.end());
  }
  EXPECT_EQ(lines.size(), 30u);
  EXPECT_THAT(step_shapes(lines), ElementsAreArray(expected));
}

// One Snowflake connector with a database, schema and table, a tag, a policy and a default
// policy, and a dbt connector adding lineage to the Snowflake tables.
class LocalToProcessed : public ::testing::Test {
 protected:
  // The assets form a tree of DB, SCH, then T and V, with each containment link stated from both
  // ends. Records refer to each other by local names or cual text, and the translation has to turn
  // these into node names.
  void SetUp() override {
    const std::string db = sf_text({"DB"}, "DATABASE");
    const std::string schema = sf_text({"DB", "SCH"}, "SCHEMA");
    const std::string table = sf_text({"DB", "SCH", "T"}, "TABLE");
    const std::string view = sf_text({"DB", "SCH", "V"}, "VIEW");

    ConnectorData sf;
    sf.cual_prefix = kSfPrefix;
    sf.users = {raw_user("ALICE", {UserIdentifier::email("alice@x.io")}, {"ANALYST"}, {"P1"}),
                raw_user("BOB")};
    sf.groups = {raw_group("ANALYST", {"PARENT"}, {"ALICE"}, {}, {"P1"}),
                 raw_group("PARENT", {}, {}, {"ANALYST"})};
    RawAsset t = raw_asset({"DB", "SCH", "T"}, "TABLE", {schema});
    t.name = "display name";  // informative only
    t.governed_by = {"P1"};
    // One source resolves and the other does not, so the test can tell the loss of a single link
    // from the loss of the whole lineage.
    t.derived_from = {kOtherAccount + "/X/Y/Z?type=TABLE", view};
    t.derived_to = {view};
    t.tagged_as = {"pii"};
    sf.assets = {raw_asset({"DB"}, "DATABASE", {}, {schema}),
                 raw_asset({"DB", "SCH"}, "SCHEMA", {db}, {table, view}), std::move(t),
                 raw_asset({"DB", "SCH", "V"}, "VIEW", {schema})};
    RawTag tag;
    tag.name = "pii";
    tag.value = "high";
    tag.pass_through_lineage = true;
    tag.applied_to = {table};
    tag.removed_from = {view};
    tag.governed_by = {"P1"};
    sf.tags = {tag};
    sf.policies = {raw_policy("P1", {table}, {"ANALYST"}, {"ALICE"})};
    // No connector here defines this tag. The reference is still expected in the result, whereas
    // an unknown user or group would be left out.
    sf.policies[0].governs_tags = {"undefined_tag"};
    RawDefaultPolicy dp;
    dp.root_asset = sf_cual({"DB"}, "DATABASE");
    dp.matching_path = "/*";
    dp.target_type = AssetType{"SCHEMA"};
    dp.grantee = RawDefaultPolicyGrantee::group("ANALYST");
    dp.privileges = {"USAGE"};
    dp.metadata = {{"k", "v"}};
    sf.default_policies = {dp};
    // Both keys are local, a connector's user name and a Cual, and both have to be translated.
    sf.effective_permissions["ALICE"][sf_cual({"DB", "SCH", "T"}, "TABLE")] = {
        permission("SELECT", PermissionMode::allow(), "P1")};
    sf.effective_permissions["BOB"] = {};  // an empty row contributes nothing

    // This connector sets no prefix, users or assets of its own. Its references point at Snowflake
    // cuals and are resolved through the prefix of the sf connector.
    ConnectorData dbt;
    dbt.asset_references = {
        RawAssetReference{.cual = sf_cual({"DB", "SCH", "V"}, "VIEW"),
                          .metadata = {{"dbt", "model"}},
                          .child_of = {kOtherAccount + "/X?type=DATABASE"},
                          .derived_from = {table},
                          .tagged_as = {"pii"}},
        // A reference to an account that is not configured is dropped whole.
        RawAssetReference{.cual = Cual(kOtherAccount + "/X/Y/Z?type=TABLE"),
                          .derived_from = {table}},
    };

    list_.emplace_back(std::move(sf), "sf");
    list_.emplace_back(std::move(dbt), "dbt");
    translator_ = Translator::new_translator(list_, {});
  }

  // Also stores the printed lines in printed_, so a test that looks at them has to call run()
  // first.
  ProcessedConnectorData run() {
    ProcessedConnectorData out;
    printed_ = printed_lines(
        [&](diagnostics::Sink& r) { out = translator_.local_to_processed_data(list_, r); });
    return out;
  }

  ConnectorDataList list_;
  Translator translator_;
  std::vector<std::string> printed_;
  // The expected global name is the email from ALICE's identifiers, so a local name copied without
  // translation would not match.
  NodeName alice_ = NodeName::user("alice@x.io");
  NodeName analyst_ = NodeName::group("ANALYST", "sf");
  NodeName parent_ = NodeName::group("PARENT", "sf");
  NodeName p1_ = NodeName::policy("P1", "sf");
  NodeName db_ = sf_asset({"DB"}, "DATABASE");
  NodeName schema_ = sf_asset({"DB", "SCH"}, "SCHEMA");
  NodeName table_ = sf_asset({"DB", "SCH", "T"}, "TABLE");
  NodeName view_ = sf_asset({"DB", "SCH", "V"}, "VIEW");
};

// The names inside the records are translated as well as the records' own. Groups and policies
// carry the connector in their node names, while users do not, which is what allows one person to
// span connectors.
TEST_F(LocalToProcessed, UsersAndGroupsTakeGlobalNamesThroughTheirConnectorsMaps) {
  ProcessedConnectorData out = run();
  ASSERT_EQ(out.users.size(), 2u);
  EXPECT_EQ(out.users[0],
            (translate::ProcessedUser{
                alice_, {UserIdentifier::email("alice@x.io")}, {}, {analyst_}, {p1_}, "sf"}));
  EXPECT_EQ(out.users[1].name, NodeName::user("BOB"));
  ASSERT_EQ(out.groups.size(), 2u);
  EXPECT_EQ(out.groups[0],
            (translate::ProcessedGroup{analyst_, {}, {parent_}, {alice_}, {}, {p1_}, "sf"}));
  EXPECT_EQ(out.groups[1], (translate::ProcessedGroup{parent_, {}, {}, {}, {analyst_}, {}, "sf"}));
}

TEST_F(LocalToProcessed, AssetsAreNamedByTheirCualsAndLoseLineageToUnconfiguredAccounts) {
  ProcessedConnectorData out = run();
  ASSERT_EQ(out.assets.size(), 4u);
  EXPECT_EQ(out.assets[0].name, db_);
  EXPECT_EQ(out.assets[0].relations.parent_of, (translate::NodeNameSet{schema_}));
  EXPECT_EQ(out.assets[1].relations.child_of, (translate::NodeNameSet{db_}));
  EXPECT_EQ(out.assets[1].relations.parent_of, (translate::NodeNameSet{table_, view_}));
  const auto& table = out.assets[2];
  // The six relation sets are, in order, governed_by, child_of, parent_of, derived_from,
  // derived_to and tagged_as. Of the two derived_from entries only view_ is left. The raw display
  // name appears nowhere, because the node name comes from the cual.
  EXPECT_EQ(table, (translate::ProcessedAsset{
                       table_,
                       AssetType{"TABLE"},
                       {{"owner", "SYSADMIN"}},
                       {{p1_}, {schema_}, {}, {view_}, {view_}, {NodeName::tag("pii")}},
                       "sf"}));
  EXPECT_EQ(out.assets[3].name, view_);
}

TEST_F(LocalToProcessed, TagsPoliciesAndDefaultPolicies) {
  ProcessedConnectorData out = run();
  ASSERT_EQ(out.tags.size(), 1u);
  // The two booleans differ, so mixing up pass_through_lineage with its neighbour would be caught,
  // as would swapping the applied and removed assets.
  EXPECT_EQ(out.tags[0], (translate::ProcessedTag{NodeName::tag("pii"),
                                                  "high",
                                                  std::nullopt,
                                                  false,
                                                  true,
                                                  {table_},
                                                  {view_},
                                                  {p1_},
                                                  "sf"}));
  ASSERT_EQ(out.policies.size(), 1u);
  EXPECT_EQ(out.policies[0], (translate::ProcessedPolicy{p1_,
                                                         {"SELECT"},
                                                         {table_},
                                                         {NodeName::tag("undefined_tag")},
                                                         {analyst_},
                                                         {alice_},
                                                         false,
                                                         false,
                                                         "sf"}));
  ASSERT_EQ(out.default_policies.size(), 1u);
  const auto& dp = out.default_policies[0];
  // The raw default policy sets no name. Its node name is put together from the root asset, the
  // path pattern, the target type and the grantee, with asset and grantee already in global form.
  EXPECT_EQ(dp.name, NodeName::default_policy(db_, "/*", AssetType{"SCHEMA"}, analyst_));
  EXPECT_EQ(dp.root_node, db_);
  EXPECT_EQ(dp.grantee, analyst_);
  EXPECT_EQ(dp.matching_path, "/*");
  EXPECT_EQ(dp.target_type, AssetType{"SCHEMA"});
  EXPECT_EQ(dp.privileges, (std::set<std::string>{"USAGE"}));
  EXPECT_EQ(dp.metadata, (model::Metadata{{"k", "v"}}));
  EXPECT_EQ(dp.connector, "sf");
}

TEST_F(LocalToProcessed, ReferencesToUnconfiguredAccountsAreDroppedAndOthersKeepTheirRelations) {
  ProcessedConnectorData out = run();
  ASSERT_EQ(out.asset_references.size(), 1u);
  // Of two references the one on V stays, even though its child_of entry points at the other
  // account. That entry alone is dropped, which leaves the second set empty, while derived_from
  // and tagged_as keep theirs.
  EXPECT_EQ(out.asset_references[0],
            (translate::ProcessedAssetReference{
                view_, {{"dbt", "model"}}, {{}, {}, {}, {table_}, {}, {NodeName::tag("pii")}}}));
}

TEST_F(LocalToProcessed, EffectivePermissionsAreKeyedByGlobalNamesAndEmptyRowsLeaveNoRow) {
  ProcessedConnectorData out = run();
  // BOB's empty row leaves no key, so a user missing here may still be present in out.users.
  ASSERT_EQ(out.effective_permissions.size(), 1u);
  const auto& row = out.effective_permissions.at(alice_);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row.at(table_),
            (EffectivePermissionSet{permission("SELECT", PermissionMode::allow(), "P1")}));
  // Nothing was wrong with the data: only step lines were printed.
  EXPECT_THAT(step_shapes(printed_), Not(::testing::Contains(HasSubstr("unexpected"))));
  // Two lines for the axes step and 14 for each of the two connectors; the dropped links to the
  // other account add no line.
  EXPECT_EQ(printed_.size(), 2u + 2 * 14);
}

// The user "shared" has the same global name on both connectors and still yields two records, told
// apart by the connector field. Z ahead of A shows that the raw order is kept and nothing is
// sorted.
TEST(LocalToProcessedOrder, ListsKeepConnectorOrderThenRawOrderAndDoNotMerge) {
  ConnectorDataList list;
  list.emplace_back(data_with(kSfPrefix, {raw_user("Z"), raw_user("shared"), raw_user("A")}), "sf");
  list.emplace_back(data_with(kTabPrefix, {raw_user("shared"), raw_user("B")}), "tab");
  Translator t = Translator::new_translator(list, {});
  ProcessedConnectorData out;
  out = t.local_to_processed_data(std::move(list));
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& u : out.users) seen.emplace_back(u.name.display(), u.connector);
  EXPECT_THAT(seen, ElementsAre(std::pair<std::string, std::string>{"Z", "sf"},
                                std::pair<std::string, std::string>{"shared", "sf"},
                                std::pair<std::string, std::string>{"A", "sf"},
                                std::pair<std::string, std::string>{"shared", "tab"},
                                std::pair<std::string, std::string>{"B", "tab"}));
}

// Cells merge privilege by privilege. Equal modes join their reasons, so allow and allow give both
// "earlier" and "later". With different modes the later one replaces the earlier, and the earlier
// reason goes with it.
TEST(LocalToProcessedPermissions, CellsOfTwoConnectorsMergeWithTheLaterDecidingTheMode) {
  struct Case {
    PermissionMode earlier;
    PermissionMode later;
    EffectivePermission expected;
  };
  // The first case alone could be read as deny winning over allow. The third has two modes of
  // which neither is a deny, and y still wins, so the position in the connector list decides.
  const Case cases[] = {
      {PermissionMode::allow(), PermissionMode::deny(),
       EffectivePermission("SELECT", PermissionMode::deny(), {"later"})},
      {PermissionMode::allow(), PermissionMode::allow(),
       EffectivePermission("SELECT", PermissionMode::allow(), {"earlier", "later"})},
      {PermissionMode::other_mode("x"), PermissionMode::other_mode("y"),
       EffectivePermission("SELECT", PermissionMode::other_mode("y"), {"later"})},
  };
  const Cual table = sf_cual({"DB", "S", "T"}, "TABLE");
  for (const auto& c : cases) {
    // One person on two connectors, joined by the email; both report the same Snowflake table.
    ConnectorData first = data_with(kSfPrefix, {raw_user("ALICE", {UserIdentifier::email("a@x")})});
    first.effective_permissions["ALICE"][table] = {
        permission("SELECT", c.earlier, "earlier"),
        permission("USAGE", PermissionMode::allow(), "u")};
    ConnectorData second =
        data_with(kTabPrefix, {raw_user("alice", {UserIdentifier::email("a@x")})});
    // The tab connector reports on a Snowflake cual here. The asset follows from the cual's prefix
    // and not from the reporting connector, so both rows reach the same cell. USAGE, which only
    // the first connector reports, must survive the merge unchanged.
    second.effective_permissions["alice"][table] = {permission("SELECT", c.later, "later")};
    ConnectorDataList list;
    list.emplace_back(std::move(first), "sf");
    list.emplace_back(std::move(second), "tab");
    Translator t = Translator::new_translator(list, {});
    ProcessedConnectorData out;
    out = t.local_to_processed_data(std::move(list));
    const auto& cell =
        out.effective_permissions.at(NodeName::user("a@x")).at(sf_asset({"DB", "S", "T"}, "TABLE"));
    EXPECT_EQ(cell, (EffectivePermissionSet{c.expected,
                                            permission("USAGE", PermissionMode::allow(), "u")}));
  }
}

// Rows in the shared form are renamed whole: equal rows stay one block and the keys come in the
// order a cell-by-cell renaming gives. A row with a cual no connector owns is merged cell by
// cell and loses that cell with a warning.
TEST(LocalToProcessedPermissions, SharedRowsAreRenamedWholeInTheirCellByCellOrder) {
  const EffectivePermissionSet far = {
      permission("SELECT", PermissionMode::deny(), "User does not have usage on the parent")};
  const EffectivePermissionSet granted = {permission("SELECT", PermissionMode::allow(), "P1")};
  std::vector<std::pair<Cual, EffectivePermissionSet>> entries;
  std::vector<NodeName> names;
  // The tables with i = 0, 5, 10, 15, 20 and 25 get granted and the other 24 get far, so a cell
  // put under the wrong table can show. names runs parallel to entries, index by index.
  for (int i = 0; i < 30; ++i) {
    const std::string table = "T" + std::to_string(i);
    entries.emplace_back(sf_cual({"DB", "S", table}, "TABLE"), i % 5 == 0 ? granted : far);
    names.push_back(sf_asset({"DB", "S", table}, "TABLE"));
  }
  model::CellRowSharer<Cual> sharer([](const Cual&) { return 0u; });
  ConnectorData sf = data_with(kSfPrefix, {raw_user("ALICE"), raw_user("BOB"), raw_user("CAROL")});
  // Both users get this one row, so that shares_with below can check that they still share a block
  // after the renaming. Comparing values alone would not reveal two separate copies.
  const auto row = sharer.share(entries);
  sf.effective_permissions["ALICE"] = row;
  sf.effective_permissions["BOB"] = row;
  // Copied first, so the unknown cual ends up in CAROL's row alone: 31 entries, of which 30 can be
  // renamed.
  auto broken = entries;
  broken.emplace_back(Cual(kOtherAccount + "/Q?type=DATABASE"), far);
  sf.effective_permissions["CAROL"] = sharer.share(broken);
  ConnectorDataList list;
  list.emplace_back(std::move(sf), "sf");
  Translator t = Translator::new_translator(list, {});
  test::RecordingSink sink;
  const ProcessedConnectorData out = t.local_to_processed_data(std::move(list), sink);

  const auto& alice = out.effective_permissions.at(NodeName::user("ALICE"));
  EXPECT_TRUE(alice.shares_with(out.effective_permissions.at(NodeName::user("BOB"))));
  // Gives the order to expect: the same names put one by one into a map reserved for the same 30
  // entries. The reservation matters, as the iteration order of a hash map can depend on its
  // capacity as well as on the insertions.
  FlatHashMap<NodeName, EffectivePermissionSet> plain;
  plain.reserve(row.size());
  for (std::size_t i = 0; i < entries.size(); ++i) plain.try_emplace(names[i], entries[i].second);
  // Both maps are walked in step below, so a shorter row would take the iterator past its end.
  ASSERT_EQ(alice.size(), plain.size());
  auto it = alice.begin();
  for (const auto& [name, cell] : plain) {
    EXPECT_EQ(it->first, name);
    EXPECT_EQ(it->second, cell) << name.display();
    ++it;
  }
  const auto& carol = out.effective_permissions.at(NodeName::user("CAROL"));
  // The cell-by-cell route must give the same content as renaming the row whole, once the unknown
  // cual is gone.
  EXPECT_EQ(carol, alice);
  EXPECT_THAT(
      sink.events_of<events::Event>(),
      Contains(VariantWith<events::PermissionCellsLeftOut>(
          AllOf(Field(&events::PermissionCellsLeftOut::count, 1u),
                Field(&events::PermissionCellsLeftOut::user, "user \"CAROL\" of connector sf")))));
}

// Connector data that breaks its own rules loses only the offending entries, with a warning.
class BrokenConnectorData : public ::testing::Test {
 protected:
  void SetUp() override { logging::setup_logging(logging::LevelFilter::Info); }

  // What the translation says, in the order it says it.
  std::vector<events::Event> run(ConnectorDataList list, ProcessedConnectorData& out) {
    // The translator comes from the same list that it translates, so a gap in the result stems
    // from the data and not from a mismatch between the two.
    Translator t = Translator::new_translator(list, {});
    test::RecordingSink sink;
    out = t.local_to_processed_data(std::move(list), sink);
    return sink.events_of<events::Event>();
  }
};

// The good entry beside a broken one has to survive: R next to GHOST, ALICE next to NOBODY, and DB
// next to the other account.
TEST_F(BrokenConnectorData, UnknownLocalNamesAndCualsAreLeftOutWithAWarning) {
  ConnectorData sf =
      data_with(kSfPrefix, {raw_user("ALICE", {}, {"GHOST", "R"})}, {raw_group("R")},
                {raw_policy("P", {sf_text({"DB"}, "DATABASE"), kOtherAccount + "/Q?type=DATABASE"},
                            {}, {"NOBODY", "ALICE"})});
  sf.assets = {raw_asset({"DB"}, "DATABASE", {}, {"not a locator"}),
               // An asset whose own cual belongs to no connector is left out whole.
               RawAsset{.cual = Cual(kOtherAccount + "/Q?type=DATABASE"),
                        .name = "Q",
                        .asset_type = AssetType{"DATABASE"}}};
  // Permissions get lost in two ways. The unknown user GHOST loses the whole row although its cual
  // is valid, while the known user ALICE loses the one cell whose cual matches no connector.
  sf.effective_permissions["GHOST"][sf_cual({"DB"}, "DATABASE")] = {
      permission("USAGE", PermissionMode::allow(), "x")};
  sf.effective_permissions["ALICE"][Cual(kOtherAccount + "/Q?type=DATABASE")] = {
      permission("USAGE", PermissionMode::allow(), "x")};
  ConnectorDataList list;
  list.emplace_back(std::move(sf), "sf");
  ProcessedConnectorData out;
  const auto said = run(std::move(list), out);

  ASSERT_EQ(out.users.size(), 1u);
  EXPECT_EQ(out.users[0].member_of, (translate::NodeNameSet{NodeName::group("R", "sf")}));
  EXPECT_THAT(said, Contains(events::Event(
                        events::UnknownNameLeftOut{.kind = "group",
                                                   .name = "GHOST",
                                                   .field = "member_of",
                                                   .record = "user \"ALICE\" of connector sf"})));
  ASSERT_EQ(out.policies.size(), 1u);
  EXPECT_EQ(out.policies[0].granted_to_users, (translate::NodeNameSet{NodeName::user("ALICE")}));
  EXPECT_EQ(out.policies[0].governs_assets, (translate::NodeNameSet{sf_asset({"DB"}, "DATABASE")}));
  EXPECT_THAT(said, Contains(events::Event(
                        events::UnknownNameLeftOut{.kind = "user",
                                                   .name = "NOBODY",
                                                   .field = "granted_to_users",
                                                   .record = "policy \"P\" of connector sf"})));
  EXPECT_THAT(said, Contains(events::Event(events::CualLeftOut{
                        .cual_value = kOtherAccount + "/Q?type=DATABASE",
                        .field = "governs_assets",
                        .record = "policy \"P\" of connector sf",
                        .reason = "unable to match cual prefix (" + kOtherAccount + ")"})));
  // Q cannot be named, so the whole record goes and a RecordLeftOut is reported. DB only has a bad
  // link in parent_of, so it stays without that link and the event is a CualLeftOut.
  ASSERT_EQ(out.assets.size(), 1u);
  EXPECT_THAT(out.assets[0].relations.parent_of, IsEmpty());
  EXPECT_THAT(said, Contains(VariantWith<events::CualLeftOut>(
                        AllOf(Field(&events::CualLeftOut::cual_value, "not a locator"),
                              Field(&events::CualLeftOut::field, "parent_of"),
                              Field(&events::CualLeftOut::record, StartsWith("asset "))))));
  EXPECT_THAT(said, Contains(VariantWith<events::RecordLeftOut>(
                        Field(&events::RecordLeftOut::reason,
                              StartsWith("asset \"" + kOtherAccount +
                                         "/Q?type=DATABASE\" of connector sf: unable to match cual "
                                         "prefix")))));
  // GHOST's row was left out whole and ALICE's only cell was dropped. A row that ends up without
  // cells is not kept, just like one that was empty from the start.
  EXPECT_THAT(out.effective_permissions, IsEmpty());
  EXPECT_THAT(said, Contains(events::Event(events::UnknownUserPermissionsLeftOut{
                        .user = "user \"GHOST\" of connector sf"})));
  EXPECT_THAT(said,
              Contains(VariantWith<events::PermissionCellsLeftOut>(AllOf(
                  Field(&events::PermissionCellsLeftOut::count, 1u),
                  Field(&events::PermissionCellsLeftOut::user, "user \"ALICE\" of connector sf"),
                  Field(&events::PermissionCellsLeftOut::first_reason,
                        StartsWith("unable to match cual prefix"))))));
}

// The run translates each record through the translator's own record operations: one record
// translated alone comes out as the run makes it and says the same warnings to its sink.
TEST_F(BrokenConnectorData, ARecordTranslatedAloneMatchesTheRunAndWarnsItsSink) {
  // A function and not a value, because the list is moved into the run and the single records need
  // fresh, equal data afterwards.
  const auto sf_data = [] {
    return data_with(
        kSfPrefix, {raw_user("ALICE", {}, {"GHOST", "R"})}, {raw_group("R")},
        {raw_policy("P", {sf_text({"DB"}, "DATABASE"), "not a locator"}, {}, {"NOBODY", "ALICE"})});
  };
  ConnectorDataList list;
  list.emplace_back(sf_data(), "sf");
  // Being const, it shows that the record operations leave the translator unchanged. run() builds
  // its own from the same list.
  const Translator t = Translator::new_translator(list, {});
  ProcessedConnectorData run_out;
  const auto run_said = run(std::move(list), run_out);
  ASSERT_EQ(run_out.users.size(), 1u);
  ASSERT_EQ(run_out.policies.size(), 1u);

  ConnectorData alone = sf_data();
  // Separate sinks keep the user's warnings apart from the policy's, so exactly one event can be
  // demanded here.
  test::RecordingSink user_sink;
  EXPECT_EQ(t.translate_user(alone.users[0], "sf", user_sink), run_out.users[0]);
  EXPECT_THAT(user_sink.events_of<events::Event>(),
              ElementsAre(events::Event(
                  events::UnknownNameLeftOut{.kind = "group",
                                             .name = "GHOST",
                                             .field = "member_of",
                                             .record = "user \"ALICE\" of connector sf"})));
  test::RecordingSink policy_sink;
  EXPECT_EQ(t.translate_policy(alone.policies[0], "sf", policy_sink), run_out.policies[0]);
  const auto policy_said = policy_sink.events_of<events::Event>();
  // One event is for the text that is not a locator and one for NOBODY. The run's events also
  // include the one for GHOST, so the policy's are looked up among them and not compared as a
  // whole.
  EXPECT_EQ(policy_said.size(), 2u);
  for (const auto& event : policy_said) EXPECT_THAT(run_said, Contains(event));
  // Without a sink the record is the same.
  EXPECT_EQ(t.translate_user(alone.users[0], "sf"), run_out.users[0]);
}

// Three policies go in and one comes out. ALICE on sf resolves to a@x and GHOST is unknown there.
// ALICE on tab fails although sf knows her, since a grantee is looked up on the policy's own
// connector.
TEST_F(BrokenConnectorData, ADefaultPolicyWithAnUnknownUserGranteeIsReportedAndLeftOut) {
  auto policy_for = [](const std::string& user) {
    RawDefaultPolicy dp;
    dp.root_asset = sf_cual({"DB"}, "DATABASE");
    dp.matching_path = "/*";
    dp.target_type = AssetType{"SCHEMA"};
    dp.grantee = RawDefaultPolicyGrantee::user(user);
    return dp;
  };
  ConnectorData sf = data_with(kSfPrefix, {raw_user("ALICE", {UserIdentifier::email("a@x")})});
  sf.default_policies = {policy_for("ALICE"), policy_for("GHOST")};
  ConnectorData other = data_with(kTabPrefix, {});
  other.default_policies = {policy_for("ALICE")};
  ConnectorDataList list;
  list.emplace_back(std::move(sf), "sf");
  list.emplace_back(std::move(other), "tab");
  ProcessedConnectorData out;
  const auto said = run(std::move(list), out);

  ASSERT_EQ(out.default_policies.size(), 1u);
  EXPECT_EQ(out.default_policies[0].grantee, NodeName::user("a@x"));
  EXPECT_THAT(said, Contains(events::Event(events::DefaultPolicyUserUnknown{
                        .user = "GHOST", .known = "{\"ALICE\": User(\"a@x\")}"})));
  // The data of tab has no users, and the event then names the connector as unknown and not the
  // user.
  EXPECT_THAT(said,
              Contains(events::Event(events::DefaultPolicyConnectorUnknown{.connector = "tab"})));
  // Reported for GHOST in addition to the more specific event above. The reason reads from the
  // outside in: the policy's root asset, then the user, then why the lookup failed.
  EXPECT_THAT(said, Contains(events::Event(events::RecordLeftOut{
                        .reason = "default policy on \"" + sf_text({"DB"}, "DATABASE") +
                                  "\" of connector sf: user \"GHOST\" of connector sf: unknown "
                                  "to the translator"})));
}

}  // namespace
}  // namespace corbel::core::translate
