// Locators of Tableau assets: the project chain, parent names, escaping and missing records.

#include "tableau/model/locator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/captured_output.hpp"
#include "support/error_messages.hpp"

namespace corbel::tableau::model {
namespace {

const LocatorPrefix kSalesPrefix("srv1", "sales");

// Only the id, name and parent vary between the samples; the other fields are fixed values that do
// not show up in a locator. A parent of nullopt makes a top-level project.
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
Environment sample_locator_environment() {
  Environment env;
  env.projects.emplace("p1", project("p1", "Finance", std::nullopt));
  env.projects.emplace("p2", project("p2", "Q3 Reports", "p1"));
  // Deep lies under Q3 Reports and gives the chains a third level: p3, p2, p1.
  env.projects.emplace("p3", project("p3", "Deep", "p2"));
  env.workbooks.emplace("w1", Workbook{.id = "w1", .name = "Revenue/Cost", .project_id = "p2"});
  env.views.emplace("v1",
                    View{.id = "v1", .name = "Summary", .workbook_id = "w1", .project_id = "p2"});
  env.datasources.emplace("d1", Datasource{.id = "d1", .name = "Orders", .project_id = "p1"});
  return env;
}

// One call of get_tableau_cual with its expected text. The project_id is the asset's own project,
// while parent_id is the asset directly above it: a workbook for a view, a view for a metric, a
// data source for a lens. The name only labels a failure.
struct LocatorCase {
  std::string name;
  TableauAssetType type;
  std::string asset_name;
  std::optional<std::string> project_id;
  std::optional<std::string> parent_id;
  std::string locator;
};

TEST(TableauLocator, WorkedExamples) {
  const auto env = sample_locator_environment();
  using T = TableauAssetType;
  // The metric case shows where each part comes from. Its project p1 gives "Finance"; its parent
  // v1 gives "Summary", and that view's workbook w1 gives "Revenue%2FCost". The workbook's own
  // project p2 is not used, so "Q3%20Reports" is absent. Names are escaped byte by byte, which
  // keeps a slash inside one segment and turns the two bytes of an accented e into "%C3%A9". With
  // no project at all the parent is not looked up either, so the id "missing" leaves no "Unknown"
  // behind.
  const std::vector<LocatorCase> cases = {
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
    EXPECT_EQ(get_tableau_cual(kSalesPrefix, c.type, c.asset_name, c.project_id, c.parent_id, env)
                  .to_string(),
              c.locator);
  }
}

// A missing parent does not fail the call: its place in the path is filled, so the asset keeps its
// depth, and the log tells which id was not found.
TEST(TableauLocator, MissingParentsBecomeUnknownWithAnErrorLine) {
  const auto env = sample_locator_environment();
  using T = TableauAssetType;
  std::string locator;
  // The callback stores the locator through its reference capture, because captured_log returns
  // the log text and not the callback's result.
  const auto log = test::captured_log([&] {
    locator = get_tableau_cual(kSalesPrefix, T::View, "Summary", "p1", "w9", env).to_string();
  });
  EXPECT_EQ(locator, "tableau://srv1@sales/Finance/Unknown/Summary?type=view");
  EXPECT_NE(log.find("Getting parent workbook from env; name: Summary parent: w9. Will use "
                     "\"Unknown\" instead"),
            std::string::npos)
      << log;

  // Runs a call that is expected to log, drops the log and hands back the locator, for the cases
  // below that check only the text.
  const auto quiet = [&](auto&& f) {
    std::string out;
    test::captured_log([&] { out = f(); });
    return out;
  };
  EXPECT_EQ(quiet([&] {
              return get_tableau_cual(kSalesPrefix, T::Lens, "L", "p1", "d9", env).to_string();
            }),
            "tableau://srv1@sales/Finance/Unknown/L?type=lens");
  // A metric needs two levels above it. Without the view v9 there is no workbook id to follow, so
  // both become "Unknown", where the lens above has just one.
  EXPECT_EQ(quiet([&] {
              return get_tableau_cual(kSalesPrefix, T::Metric, "M", "p1", "v9", env).to_string();
            }),
            "tableau://srv1@sales/Finance/Unknown/Unknown/M?type=metric");
  // A personal-space workbook's empty project id names no project of the environment.
  EXPECT_EQ(quiet([&] {
              // An empty string is still an id that gets looked up and not found, hence "Unknown";
              // nullopt, as in the worked examples, leaves the project part out.
              return get_tableau_cual(kSalesPrefix, T::Workbook, "Mine", "", std::nullopt, env)
                  .to_string();
            }),
            "tableau://srv1@sales/Unknown/Mine?type=workbook");
}

TEST(TableauLocator, ProjectChainAndParentLocator) {
  auto env = sample_locator_environment();
  // The chain runs from the project itself up to the top level, the reverse of the order in which
  // a locator writes it.
  EXPECT_EQ(get_project_chain(env, "p3"),
            (std::vector<std::string>{"Deep", "Q3 Reports", "Finance"}));
  EXPECT_EQ(project_cual(kSalesPrefix, env.projects.at("p3"), env).to_string(),
            "tableau://srv1@sales/Finance/Q3%20Reports/Deep?type=project");
  // A top-level project has no parent locator, so the result is nullopt and not a locator of the
  // bare site.
  EXPECT_EQ(get_parent_project_cual(kSalesPrefix, env.projects.at("p1"), env), std::nullopt);
  EXPECT_EQ(get_parent_project_cual(kSalesPrefix, env.projects.at("p3"), env)->to_string(),
            "tableau://srv1@sales/Finance/Q3%20Reports?type=project");
  // A parent id that names no project also gives nullopt here, unlike the "Unknown" segment that
  // an asset's locator gets.
  env.projects.emplace("p4", project("p4", "Orphan", "gone"));
  EXPECT_EQ(get_parent_project_cual(kSalesPrefix, env.projects.at("p4"), env), std::nullopt);

  // A parent chain that loops ends instead of running forever.
  env.projects.emplace("a", project("a", "A", "b"));
  // This closes the loop a, b, a. The walk collects A and B and stops on coming back to a, so each
  // name appears once.
  env.projects.emplace("b", project("b", "B", "a"));
  std::vector<std::string> chain;
  test::captured_log([&] { chain = get_project_chain(env, "a"); });
  EXPECT_EQ(chain, (std::vector<std::string>{"A", "B"}));
}

// The prefix is an argument of each call, so two sites can be used side by side on one
// environment. The second call must not change what the first prefix yields, nor the other way
// round. prefix() gives the part before the path, without the query.
TEST(TableauLocator, TwoConnectorsKeepTheirOwnPrefixes) {
  const auto env = sample_locator_environment();
  const LocatorPrefix other("srv2", "hr");
  EXPECT_EQ(get_tableau_cual(kSalesPrefix, TableauAssetType::Project, "Finance", std::nullopt,
                             std::nullopt, env)
                .prefix(),
            "tableau://srv1@sales");
  EXPECT_EQ(
      get_tableau_cual(other, TableauAssetType::Project, "Finance", std::nullopt, std::nullopt, env)
          .to_string(),
      "tableau://srv2@hr/Finance?type=project");
}

TEST(TableauLocator, TextTheLocatorParserRefusesFailsWithContext) {
  const auto env = sample_locator_environment();
  // After a colon in the authority a URI expects a numeric port, so "port" makes the text
  // unparsable although the prefix object itself can be built.
  const LocatorPrefix bad_port("srv1", "sales:port");
  const auto messages = test::error_messages([&] {
    get_tableau_cual(bad_port, TableauAssetType::Project, "Finance", std::nullopt, std::nullopt,
                     env);
  });
  // The messages come outermost first: the locator call, then the parsing step it wraps. The size
  // check is an ASSERT as both are indexed next, and it allows further, deeper messages.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Getting tableau CUAL");
  EXPECT_EQ(messages[1], "creating cual from uri");
}

}  // namespace
}  // namespace corbel::tableau::model
