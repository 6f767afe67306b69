// Cuals of Tableau assets: the project chain, parent names, escaping and missing records.

#include "tableau/model/cual.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error_messages.hpp"
#include "tableau/tableau_events.hpp"

namespace corbel::tableau::model {
namespace {

using fixtures::Events;
using fixtures::tableau_events;

// The cases build one small environment, ask for the cual of an asset and compare the complete
// text, so the prefix, the path, the escaping and the type suffix are checked together. A
// recording sink goes into most calls, because a lookup that fails does not throw: it puts Unknown
// in the path and reports an event. The table-driven tests use a new sink for each case, which
// keeps the events of one case out of the next. Only a text that the cual parser refuses ends in
// an error, and the last test checks its messages.
const CualPrefix kSalesPrefix("srv1", "sales");

// Builds a project from the three values that matter to a cual; the rest is fixed filler. Passing
// nullopt as the parent makes the project top-level.
Project project(std::string id, std::string name, std::optional<std::string> parent) {
  return Project{.id = id,
                 .name = name,
                 .owner_id = "owner",
                 .parent_project_id = std::move(parent),
                 .controlling_permissions_project_id = std::nullopt,
                 .permissions = {},
                 .content_permissions = ContentPermissions::ManagedByOwner,
                 .default_permissions = {}};
}

// Finance > Q3 Reports; the workbook Revenue/Cost in Q3 Reports with the view Summary; the data
// source Orders in Finance.
Environment sample_cual_environment() {
  Environment env;
  // Each map key repeats the id of its record, the value that parent_project_id, project_id and
  // workbook_id refer to. A key that differed would make the lookups fail and turn path segments
  // into Unknown.
  env.projects.emplace("p1", project("p1", "Finance", std::nullopt));
  env.projects.emplace("p2", project("p2", "Q3 Reports", "p1"));
  // A third level below Q3 Reports, needed to show that the chain is followed more than one step
  // up.
  env.projects.emplace("p3", project("p3", "Deep", "p2"));
  env.workbooks.emplace("w1", Workbook{.id = "w1", .name = "Revenue/Cost", .project_id = "p2"});
  // The metric case starts from this view and has to reach w1 through workbook_id to get both
  // parent names.
  env.views.emplace("v1",
                    View{.id = "v1", .name = "Summary", .workbook_id = "w1", .project_id = "p2"});
  env.datasources.emplace("d1", Datasource{.id = "d1", .name = "Orders", .project_id = "p1"});
  return env;
}

// One call of get_tableau_cual and the text it must give. The name only labels failures through
// SCOPED_TRACE.
struct CualCase {
  std::string name;
  TableauAssetType type;
  std::string asset_name;
  // No value means that the path has no project part. An empty string is different: it is looked
  // up, not found, and gives Unknown.
  std::optional<std::string> project_id;
  // Which map this id refers to depends on the type: a workbook for a view, a view for a metric, a
  // data source for a lens.
  std::optional<std::string> parent_id;
  std::string cual_value;
};

TEST(TableauCual, WorkedExamples) {
  const auto env = sample_cual_environment();
  using T = TableauAssetType;
  // In WorkbookWithSlash, p2 leads to its parent p1, giving Finance/Q3%20Reports; the slash in the
  // name becomes %2F so that it cannot be taken for a path separator. The metric takes its project
  // part from its own p1, then adds the names of v1's workbook and of v1, so the view's project Q3
  // Reports does not appear. An accented letter is escaped byte by byte, here as %C3%A9. In the
  // last case the absent project also stops the parent lookup, so the id "missing" causes neither
  // Unknown nor an event.
  const std::vector<CualCase> cases = {
      {"TopLevelProject", T::Project, "Finance", std::nullopt, std::nullopt,
       "tableau://srv1@sales/Finance?type=project"},
      {"NestedProject", T::Project, "Q3 Reports", "p1", std::nullopt,
       "tableau://srv1@sales/Finance/Q3%20Reports?type=project"},
      {"WorkbookWithSlash", T::Workbook, "Revenue/Cost", "p2", std::nullopt,
       "tableau://srv1@sales/Finance/Q3%20Reports/Revenue%2FCost?type=workbook"},
      {"Datasource", T::Datasource, "Orders", "p1", std::nullopt,
       "tableau://srv1@sales/Finance/Orders?type=datasource"},
      {"Flow", T::Flow, "Nightly Prep", "p1", std::nullopt,
       "tableau://srv1@sales/Finance/Nightly%20Prep?type=flow"},
      {"View", T::View, "Summary", "p2", "w1",
       "tableau://srv1@sales/Finance/Q3%20Reports/Revenue%2FCost/Summary?type=view"},
      {"MetricFromItsOwnProject", T::Metric, "Margin", "p1", "v1",
       "tableau://srv1@sales/Finance/Revenue%2FCost/Summary/Margin?type=metric"},
      {"Lens", T::Lens, "Orders Q&A", "p1", "d1",
       "tableau://srv1@sales/Finance/Orders/Orders%20Q%26A?type=lens"},
      {"ThreeLevels", T::Workbook, "B", "p3", std::nullopt,
       "tableau://srv1@sales/Finance/Q3%20Reports/Deep/B?type=workbook"},
      {"AccentEscaped", T::Workbook, "caf\xC3\xA9", "p1", std::nullopt,
       "tableau://srv1@sales/Finance/caf%C3%A9?type=workbook"},
      {"UnreservedStays", T::Workbook, "a-Z.0_~", "p1", std::nullopt,
       "tableau://srv1@sales/Finance/a-Z.0_~?type=workbook"},
      {"SpecialBytes", T::Workbook, "a?b#c%d", "p1", std::nullopt,
       "tableau://srv1@sales/Finance/a%3Fb%23c%25d?type=workbook"},
      {"EmptyName", T::Workbook, "", "p1", std::nullopt,
       "tableau://srv1@sales/Finance/?type=workbook"},
      {"NoProjectNoParentLookup", T::View, "Loose", std::nullopt, "missing",
       "tableau://srv1@sales/Loose?type=view"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingSink sink;
    EXPECT_EQ(
        get_tableau_cual(kSalesPrefix, c.type, c.asset_name, c.project_id, c.parent_id, env, sink)
            .to_string(),
        c.cual_value);
    // Each name here was found or not looked up, so nothing may be reported even where the text is
    // right.
    EXPECT_TRUE(sink.events.empty());
  }
}

TEST(TableauCual, MissingParentsBecomeUnknownAndAreSaid) {
  const auto env = sample_cual_environment();
  using T = TableauAssetType;
  // The table pairs each text with its events, since an Unknown segment alone does not tell which
  // id was missing. For the metric, the lost view also hides its workbook: two Unknown segments,
  // but one event with v9.
  const struct {
    const char* name;
    T type;
    std::string asset_name;
    std::optional<std::string> project_id;
    std::optional<std::string> parent_id;
    std::string cual_value;
    Events said;
  } cases[] = {
      {"view without its workbook",
       T::View,
       "Summary",
       "p1",
       "w9",
       "tableau://srv1@sales/Finance/Unknown/Summary?type=view",
       {events::CualParentMissing{.asset_type = T::View, .name = "Summary", .parent_id = "w9"}}},
      {"lens without its data source",
       T::Lens,
       "L",
       "p1",
       "d9",
       "tableau://srv1@sales/Finance/Unknown/L?type=lens",
       {events::CualParentMissing{.asset_type = T::Lens, .name = "L", .parent_id = "d9"}}},
      // The view and its workbook are said once.
      {"metric without its view",
       T::Metric,
       "M",
       "p1",
       "v9",
       "tableau://srv1@sales/Finance/Unknown/Unknown/M?type=metric",
       {events::CualParentMissing{.asset_type = T::Metric, .name = "M", .parent_id = "v9"}}},
      // A personal-space workbook's empty project id names no project of the environment.
      {"personal-space workbook",
       T::Workbook,
       "Mine",
       "",
       std::nullopt,
       "tableau://srv1@sales/Unknown/Mine?type=workbook",
       {events::ChainProjectMissing{.project_id = ""}}},
      {"project missing from the chain and view without its workbook",
       T::View,
       "Summary",
       "p9",
       "w9",
       "tableau://srv1@sales/Unknown/Unknown/Summary?type=view",
       {events::ChainProjectMissing{.project_id = "p9"},
        events::CualParentMissing{.asset_type = T::View, .name = "Summary", .parent_id = "w9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingSink sink;
    EXPECT_EQ(
        get_tableau_cual(kSalesPrefix, c.type, c.asset_name, c.project_id, c.parent_id, env, sink)
            .to_string(),
        c.cual_value);
    // Compares the whole list, so an extra or repeated event fails as well as a missing one.
    EXPECT_EQ(tableau_events(sink), c.said);
  }
}

TEST(TableauCual, ProjectChainAndParentCual) {
  // Not const, because projects with broken parents are added further down.
  auto env = sample_cual_environment();
  test::RecordingSink sink;
  // The chain starts at the project asked for and ends at the top level, the reverse of the order
  // in the cual's path.
  EXPECT_EQ(get_project_chain(env, "p3", sink),
            (std::vector<std::string>{"Deep", "Q3 Reports", "Finance"}));
  EXPECT_EQ(project_cual(kSalesPrefix, env.projects.at("p3"), env, sink).to_string(),
            "tableau://srv1@sales/Finance/Q3%20Reports/Deep?type=project");
  // A top-level project has no parent to name, which is an empty result and not an error.
  EXPECT_EQ(get_parent_project_cual(kSalesPrefix, env.projects.at("p1"), env, sink), std::nullopt);
  EXPECT_EQ(get_parent_project_cual(kSalesPrefix, env.projects.at("p3"), env, sink)->to_string(),
            "tableau://srv1@sales/Finance/Q3%20Reports?type=project");
  // The parent id is set but no such project exists. The result is the same nullopt as for a
  // top-level project, and no event is reported.
  env.projects.emplace("p4", project("p4", "Orphan", "gone"));
  EXPECT_EQ(get_parent_project_cual(kSalesPrefix, env.projects.at("p4"), env, sink), std::nullopt);
  EXPECT_TRUE(sink.events.empty());

  // A parent chain that loops ends instead of running forever, and says where.
  env.projects.emplace("a", project("a", "A", "b"));
  // From a the walk adds A, then B, whose parent is a again, so it stops with two names.
  env.projects.emplace("b", project("b", "B", "a"));
  EXPECT_EQ(get_project_chain(env, "a", sink), (std::vector<std::string>{"A", "B"}));
  // The sink has served the whole test, so this equality also relies on the earlier calls having
  // reported nothing.
  EXPECT_EQ(tableau_events(sink), (Events{events::ChainLoops{.project_id = "a"}}));
}

// Both calls use the same environment and asset, so the difference in the results can come only
// from the prefix passed in.
TEST(TableauCual, TwoConnectorsKeepTheirOwnPrefixes) {
  const auto env = sample_cual_environment();
  const CualPrefix other("srv2", "hr");
  auto& silent = diagnostics::silent();
  EXPECT_EQ(get_tableau_cual(kSalesPrefix, TableauAssetType::Project, "Finance", std::nullopt,
                             std::nullopt, env, silent)
                .prefix(),
            "tableau://srv1@sales");
  EXPECT_EQ(get_tableau_cual(other, TableauAssetType::Project, "Finance", std::nullopt,
                             std::nullopt, env, silent)
                .to_string(),
            "tableau://srv2@hr/Finance?type=project");
}

TEST(TableauCual, TextTheCualParserRefusesFailsWithContext) {
  const auto env = sample_cual_environment();
  // The colon makes the parser read "port" as a port number, which it is not. Building the prefix
  // succeeds; the failure comes when the full text is parsed, so only the call below is captured.
  const CualPrefix bad_port("srv1", "sales:port");
  const auto messages = test::error_messages([&] {
    get_tableau_cual(bad_port, TableauAssetType::Project, "Finance", std::nullopt, std::nullopt,
                     env, diagnostics::silent());
  });
  // Must be an ASSERT, as the next lines index the list. The lower bound leaves room for further
  // messages from the parser after the two contexts, which come outermost first.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Getting tableau CUAL");
  EXPECT_EQ(messages[1], "creating cual from uri");
}

}  // namespace
}  // namespace corbel::tableau::model
