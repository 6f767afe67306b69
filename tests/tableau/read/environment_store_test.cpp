// The environment as a store: loading and saving the file, the cual index, and the group and
// permission lookups.
#include "tableau/read/environment_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "support/error_messages.hpp"
#include "support/test_support.hpp"
#include "support/unprivileged.hpp"
#include "tableau/model/capability_tables.hpp"
#include "tableau/model/connector_assets.hpp"
#include "tableau/model/cual.hpp"
#include "tableau/tableau_events.hpp"

namespace corbel::tableau::read {
namespace {

// One asset of each of four kinds, linked by id: d1 and w1 lie in project p1, and v1 lies in w1.
// The user and the group get no index entry, so an index built from this environment has four
// entries. Adding an asset here changes the sizes that the tests below expect.
model::Environment sample_environment() {
  model::Environment env;
  env.users.emplace("u1", model::User{.id = "u1",
                                      .name = "alice",
                                      .email = "a@x",
                                      .external_auth_user_id = "",
                                      .full_name = "Alice",
                                      .site_role = model::SiteRole::Viewer});
  env.groups.emplace("g1", model::Group{.id = "g1", .name = "Finance", .includes = {}});
  env.projects.emplace(
      "p1", model::Project{.id = "p1",
                           .name = "Finance",
                           .owner_id = "u1",
                           .parent_project_id = std::nullopt,
                           .controlling_permissions_project_id = std::nullopt,
                           .permissions = {},
                           .content_permissions = model::ContentPermissions::LockedToProject,
                           .default_permissions = {}});
  model::Datasource datasource;
  datasource.id = "d1";
  datasource.name = "Orders";
  datasource.project_id = "p1";
  env.datasources.emplace("d1", datasource);
  model::Workbook workbook;
  workbook.id = "w1";
  workbook.name = "Rev";
  workbook.project_id = "p1";
  env.workbooks.emplace("w1", workbook);
  model::View view;
  view.id = "v1";
  view.name = "Summary";
  view.workbook_id = "w1";
  view.project_id = "p1";
  env.views.emplace("v1", view);
  return env;
}

class EnvironmentStore : public ::testing::Test {
 protected:
  test::TempDir dir_;
  model::CualPrefix prefix_{"srv", "sales"};
};

TEST_F(EnvironmentStore, SaveThenLoadGivesTheSameEnvironment) {
  model::Environment env = sample_environment();
  // The index is filled before the save, so the round trip also covers the cual_id_map with its
  // cual keys and asset references.
  update_cual_id_map(env, prefix_, diagnostics::silent());
  // Neither data nor data/tab has been made at this point, so the save has to create the missing
  // directories.
  TEST_save_environment(env, dir_ / "data/tab");
  const std::string text = test::read_text(dir_ / "data/tab/tableau_env.json");
  EXPECT_EQ(text, write_environment(env));
  EXPECT_EQ(load_environment(dir_ / "data/tab"), env);
}

TEST_F(EnvironmentStore, AnEmptyEnvironmentIsTheTenKeysWithoutAFinalNewline) {
  TEST_save_environment(model::Environment{}, dir_.path());
  // The text is compared byte by byte, which fixes the order of the keys, the indent of two spaces
  // and the missing newline at the end.
  EXPECT_EQ(test::read_text(dir_ / "tableau_env.json"),
            "{\n  \"users\": {},\n  \"groups\": {},\n  \"projects\": {},\n  \"datasources\": {},\n"
            "  \"flows\": {},\n  \"lenses\": {},\n  \"metrics\": {},\n  \"views\": {},\n"
            "  \"workbooks\": {},\n  \"cual_id_map\": {}\n}");
}

TEST_F(EnvironmentStore, LoadFailuresCarryTheirContexts) {
  // No file has been written yet, so this is the failure to open. Only the outermost message is
  // compared, and at(0) fails the test instead of reading past the end if the list is empty.
  EXPECT_EQ(test::error_messages([&] { (void)load_environment(dir_.path()); }).at(0),
            "opening environment file");
  // The texts are broken JSON, an object without the expected keys, and a list in place of an
  // object. That "{}" fails shows that missing keys are not read as empty maps, so an empty
  // environment has to be written out with its keys.
  struct Case {
    const char* text;
  } cases[] = {{"{ not json"}, {"{}"}, {"[]"}};
  for (const auto& c : cases) {
    test::write_text(dir_ / "tableau_env.json", c.text);
    const auto chain = test::error_messages([&] { (void)load_environment(dir_.path()); });
    // There must be at least one cause below the context. Its wording is left open, and the
    // assertion guards the read of chain[0].
    ASSERT_GE(chain.size(), 2u) << c.text;
    EXPECT_EQ(chain[0], "parsing environment") << c.text;
  }
}

TEST_F(EnvironmentStore, ASaveReplacesTheFileWholeAndAFailedOneLeavesItAlone) {
  // Root may write to a directory whatever its mode, so the failing save needs an ordinary user.
  // When the helper returns true, the body ends here before anything is written.
  if (test::ran_as_unprivileged_user()) return;
  TEST_save_environment(sample_environment(), dir_.path());
  const std::string first = test::read_text(dir_ / "tableau_env.json");
  TEST_save_environment(model::Environment{}, dir_.path());
  // The empty environment is much shorter than the sample, so any rest of the longer text left
  // behind in the file would show here.
  EXPECT_EQ(test::read_text(dir_ / "tableau_env.json"), write_environment(model::Environment{}));

  TEST_save_environment(sample_environment(), dir_.path());
  // A directory that cannot be written to: the save fails and the file is untouched.
  if (::geteuid() != 0) {
    // Without the write bit, files can still be found and opened, but none can be created or
    // renamed in the directory. The existing file itself stays writable, so a save that simply
    // overwrote it would succeed and fail this test.
    std::filesystem::permissions(
        dir_.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_ANY_THROW(TEST_save_environment(model::Environment{}, dir_.path()));
    // EXPECT_ANY_THROW does not leave the test, so the mode is restored even if the save did not
    // throw. Without the write bit the directory's entries could not be deleted either.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
    // The third save wrote the same environment as the first, so the text kept from the first one
    // still serves for the comparison.
    EXPECT_EQ(test::read_text(dir_ / "tableau_env.json"), first);
  }
  // No temporary file is left beside it.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(EnvironmentStore, TheIndexHoldsExactlyTheCurrentAssets) {
  model::Environment env = sample_environment();
  // A stale entry from an earlier save disappears on rebuild.
  env.cual_id_map.emplace(
      core::model::cual::Cual("tableau://srv@sales/Gone?type=project"),
      model::TableauAssetReference{.asset_type = model::TableauAssetType::Project, .id = "gone"});
  test::RecordingSink sink;
  update_cual_id_map(env, prefix_, sink);
  EXPECT_TRUE(sink.events.empty());
  // The four are p1, d1, w1 and v1. Had the stale entry survived the rebuild, there would be five.
  ASSERT_EQ(env.cual_id_map.size(), 4u);
  // The text is parsed into a Cual before the lookup, and a missing key throws, which fails the
  // test.
  const auto at = [&](const std::string& text) {
    return env.cual_id_map.at(core::model::cual::Cual(text));
  };
  EXPECT_EQ(at("tableau://srv@sales/Finance?type=project").id, "p1");
  EXPECT_EQ(at("tableau://srv@sales/Finance/Orders?type=datasource").asset_type,
            model::TableauAssetType::Datasource);
  EXPECT_EQ(at("tableau://srv@sales/Finance/Rev?type=workbook").id, "w1");
  // A view's path runs through its workbook, so it has three segments where a workbook or
  // datasource has two.
  EXPECT_EQ(at("tableau://srv@sales/Finance/Rev/Summary?type=view").id, "v1");
}

TEST_F(EnvironmentStore, TwoAssetsOfOneKindInOnePlaceLeaveOneEntry) {
  model::Environment env = sample_environment();
  model::Workbook twin = env.workbooks.at("w1");
  // Only the id differs. Name and project are the same, so w1 and w2 both come to the cual ending
  // in Finance/Rev?type=workbook.
  twin.id = "w2";
  env.workbooks.emplace("w2", twin);
  update_cual_id_map(env, prefix_, diagnostics::silent());
  const auto& ref =
      env.cual_id_map.at(core::model::cual::Cual("tableau://srv@sales/Finance/Rev?type=workbook"));
  // Which of the two keeps the entry is left open, so code that reads the index must not rely on
  // either.
  EXPECT_TRUE(ref.id == "w1" || ref.id == "w2") << ref.id;
  // Five assets share four cuals, so the size stays at four.
  EXPECT_EQ(env.cual_id_map.size(), 4u);
}

TEST_F(EnvironmentStore, TheIndexNamesEveryAssetByTheCualOfItsAssetRecord) {
  // Records whose project or parent is missing get substitute segments; the index must carry
  // exactly the cual under which the connector data shows the asset, or a change to it could
  // never be applied.
  model::Environment env = sample_environment();
  model::Datasource loose;
  loose.id = "d2";
  loose.name = "Loose";
  env.datasources.emplace("d2", loose);
  model::Lens lens;
  lens.id = "l1";
  lens.name = "Ask";
  // No datasource has this id, so the lens has no parent to take its path from.
  lens.datasource_id = "gone";
  env.lenses.emplace("l1", lens);
  model::Metric metric;
  metric.id = "m1";
  metric.name = "Margin";
  // The project is missing while the underlying view v1 exists, so one of the metric's two links
  // can be followed.
  metric.project_id = "missing";
  metric.underlying_view_id = "v1";
  env.metrics.emplace("m1", metric);
  update_cual_id_map(env, prefix_, diagnostics::silent());
  // Works out the cual a second time through to_raw_asset and looks it up in the index, so the two
  // ways of naming an asset cannot drift apart unnoticed.
  const auto indexed = [&](const auto& record) {
    const auto asset = to_raw_asset(prefix_, record, env, diagnostics::silent());
    EXPECT_TRUE(asset.has_value()) << record.id;
    if (!asset) return;
    const auto it = env.cual_id_map.find(asset->cual);
    // This assertion returns from the lambda only, so the calls for the other records still run.
    ASSERT_NE(it, env.cual_id_map.end()) << asset->cual.to_string();
    EXPECT_EQ(it->second.id, record.id);
  };
  indexed(env.datasources.at("d2"));
  indexed(env.lenses.at("l1"));
  indexed(env.metrics.at("m1"));
  indexed(env.projects.at("p1"));
  indexed(env.views.at("v1"));
  // The sample's four plus d2, l1 and m1. The substitute segments therefore made no two of these
  // assets share a cual.
  EXPECT_EQ(env.cual_id_map.size(), 7u);
}

TEST_F(EnvironmentStore, ARecordWithoutACualGetsNoEntryAndIsSaid) {
  model::Environment env;
  model::Workbook workbook;
  workbook.id = "w1";
  workbook.name = "Rev";
  env.workbooks.emplace("w1", workbook);
  // The cual parser refuses a site name with a colon.
  test::RecordingSink sink;
  update_cual_id_map(env, model::CualPrefix("srv", "sales:port"), sink);
  // The failure does not throw. The record is skipped and reported as an event.
  EXPECT_TRUE(env.cual_id_map.empty());
  const auto said = fixtures::tableau_events<events::IndexCualFailed>(sink);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].asset_type, model::TableauAssetType::Workbook);
  EXPECT_EQ(said[0].name, "Rev");
  EXPECT_EQ(said[0].id, "w1");
  // Only the start is compared, since the rest comes from the cual parser.
  EXPECT_TRUE(said[0].error.starts_with("Getting tableau CUAL: ")) << said[0].error;
}

TEST(FindGroupId, ComparesNamesExactly) {
  model::Environment env;
  EXPECT_EQ(find_group_id(env, "Finance"), std::nullopt);
  env.groups.emplace("g1", model::Group{.id = "g1", .name = "Finance", .includes = {}});
  EXPECT_EQ(find_group_id(env, "Finance"), std::optional<std::string>("g1"));
  // A name that differs only in case gives nullopt, the same answer as an environment without
  // groups.
  EXPECT_EQ(find_group_id(env, "finance"), std::nullopt);
}

TEST(CreatedGroups, FindsTheGroupsOfThisRunOnly) {
  CreatedGroups created;
  // An unknown name throws here, unlike find_group_id, which returns nullopt.
  EXPECT_EQ(test::error_messages([&] { (void)created.get_group_id("Ops"); }),
            std::vector<std::string>{"Unable to find group id for Ops"});
  std::vector<std::jthread> writers;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop changes it while the threads run. The shared
    // object is captured by reference and outlives them.
    writers.emplace_back(
        [&created, i] { created.insert("g" + std::to_string(i), std::to_string(i)); });
  }
  // Destroying a jthread joins it, so all inserts have ended before the first lookup below.
  writers.clear();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(created.get_group_id("g" + std::to_string(i)), std::to_string(i));
  }
}

TEST(ToViewPermission, KeepsOnlyTheViewCapabilities) {
  const model::Grantee grantee = model::Group{.id = "g1", .name = "Finance", .includes = {}};
  // In the first row ExportXml and CreateRefreshMetrics are dropped and Read stays. The second row
  // keeps nothing and still gives a permission, with no capabilities. In the third, "read" is
  // dropped because names are compared with their case, and a Deny is carried over as it is.
  struct Case {
    model::Capabilities workbook;
    model::Capabilities view;
  } cases[] = {
      {{{"Read", "Allow"}, {"ExportXml", "Allow"}, {"CreateRefreshMetrics", "Deny"}},
       {{"Read", "Allow"}}},
      {{{"ExportXml", "Allow"}}, {}},
      {{{"read", "Allow"}, {"ViewUnderlyingData", "Deny"}, {"ChangePermissions", "Allow"}},
       {{"ViewUnderlyingData", "Deny"}, {"ChangePermissions", "Allow"}}},
  };
  for (const auto& c : cases) {
    const model::Permission view =
        to_view_permission(model::Permission{.grantee = grantee, .capabilities = c.workbook});
    EXPECT_EQ(view.grantee, grantee);
    EXPECT_EQ(view.capabilities, c.view);
  }
}

// A workbook default permission holding every workbook capability gives a view default
// permission holding exactly the capabilities that the capability table gives views.
TEST(ToViewPermission, KeepsWhatTheTableGivesViews) {
  const model::Grantee grantee = model::Group{.id = "g1", .name = "Finance", .includes = {}};
  model::Permission workbook{.grantee = grantee, .capabilities = {}};
  for (const auto& capability : model::valid_capabilities(model::TableauAssetType::Workbook)) {
    workbook.capabilities.emplace(capability, "Allow");
  }
  // A name outside the table, with a mode no other entry has. If it got through, both the mode
  // check and the comparison of the sets would fail.
  workbook.capabilities.emplace("NotACapability", "Deny");
  std::set<std::string> kept;
  for (const auto& [name, mode] : to_view_permission(workbook).capabilities) {
    EXPECT_EQ(mode, "Allow") << name;
    kept.insert(name);
  }
  const auto& view = model::valid_capabilities(model::TableauAssetType::View);
  // Equality also requires that each capability of a view is one of a workbook, since only those
  // were put in.
  EXPECT_EQ(kept, std::set<std::string>(view.begin(), view.end()));
}

}  // namespace
}  // namespace corbel::tableau::read
