// Users, groups, policies and default policies made from the environment, the whole connector
// data of a site, and the cuals that name more than one asset.
#include "tableau/model/connector_access.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "tableau/model/ambiguous_cuals.hpp"
#include "tableau/model/connector_data.hpp"
#include "tableau/sample_records.hpp"
#include "tableau/tableau_events.hpp"

namespace corbel::tableau::model {
namespace {

using core::connectors::RawDefaultPolicyGrantee;
using core::model::UserIdentifier;
using samples::grant;

const CualPrefix kConnectorPrefix("srv", "site");

// Besides the grouping, the form fixes the version digit 4 and a variant digit of 8, 9, a or b,
// and takes lower case only. regex_match has to cover the whole text, so anything before or after
// the uuid fails.
bool is_uuid_v4(const std::string& text) {
  static const std::regex form(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(text, form);
}

TEST(RawUsers, AreNamedByIdWithThreeIdentifiers) {
  User same = samples::user("u1", SiteRole::Viewer);
  // The same text goes into all three fields, so the set keeps three entries only if an
  // identifier's kind is part of its identity. Comparing by text alone would leave one.
  same.email = same.full_name = same.external_auth_user_id = "x";
  const RawUser raw = to_raw_user(same);
  EXPECT_EQ(raw.name, "u1");
  EXPECT_EQ(raw.identifiers,
            (std::set<UserIdentifier>{UserIdentifier::email("x"), UserIdentifier::full_name("x"),
                                      UserIdentifier::other("x")}));
  // A user without an email (real answers leave it out) takes its sign-in name in the email's
  // place, so that two such users never become one node.
  User empty = samples::user("u2", SiteRole::Creator);
  empty.email.clear();
  empty.name = "bob@example.com";
  // The fallback takes the place of the empty email. An empty identifier kept next to it would
  // still be shared by all users without an email.
  EXPECT_TRUE(to_raw_user(empty).identifiers.contains(UserIdentifier::email("bob@example.com")));
  EXPECT_FALSE(to_raw_user(empty).identifiers.contains(UserIdentifier::email("")));
  EXPECT_TRUE(raw.metadata.empty());
  EXPECT_TRUE(raw.member_of.empty());
  EXPECT_TRUE(raw.granted_by.empty());
}

TEST(RawGroups, AreNamedByNameWithTheirIdAndMembers) {
  const User ann = samples::user("ann", SiteRole::Creator);
  // The member given twice comes out once, because includes_users is a set.
  const RawGroup raw = to_raw_group(samples::group("g1", "Finance", {ann, ann}));
  // The group's name, not its id, is what policies and default policies use to point at their
  // grantee, so the id survives only in the metadata.
  EXPECT_EQ(raw.name, "Finance");
  EXPECT_EQ(raw.metadata, (core::model::Metadata{{"tableau::id", "g1"}}));
  EXPECT_EQ(raw.includes_users, (std::set<std::string>{"ann"}));
  const RawGroup empty = to_raw_group(samples::group("g2", "Empty"));
  EXPECT_TRUE(empty.includes_users.empty());
  EXPECT_EQ(empty.metadata.at("tableau::id"), "g2");
}

TEST(RawPolicies, JoinModeAndCapabilityAndNameTheGrantee) {
  const User ann = samples::user("ann", SiteRole::Creator);
  const RawPolicy to_user = to_raw_policy(grant(ann, {{"Read", "Allow"}, {"Write", "Deny"}}));
  // The name is made anew at each conversion, so only its form can be checked, not its value.
  EXPECT_TRUE(is_uuid_v4(to_user.name)) << to_user.name;
  // Each pair is capability first and mode second, but the text puts the mode first: {"Write",
  // "Deny"} becomes "DenyWrite".
  EXPECT_EQ(to_user.privileges, (std::set<std::string>{"AllowRead", "DenyWrite"}));
  EXPECT_EQ(to_user.granted_to_users, (std::set<std::string>{"ann"}));
  EXPECT_TRUE(to_user.granted_to_groups.empty());
  // A single permission does not say which asset it sits on; collect_asset_policies is the step
  // that fills governs_assets.
  EXPECT_TRUE(to_user.governs_assets.empty());
  EXPECT_TRUE(to_user.governs_tags.empty());
  EXPECT_FALSE(to_user.pass_through_hierarchy);
  EXPECT_FALSE(to_user.pass_through_lineage);

  const RawPolicy leader =
      to_raw_policy(grant(samples::group("g1", "Finance"),
                          {{"ProjectLeader", "Allow"}, {"InheritedProjectLeader", "Allow"}}));
  // The mark on nested projects is dropped even when it is allowed, so the policy agrees with
  // privilege_names, which does not hold it either.
  EXPECT_EQ(leader.privileges, (std::set<std::string>{"AllowProjectLeader"}));
  EXPECT_EQ(leader.granted_to_groups, (std::set<std::string>{"Finance"}));
  EXPECT_TRUE(leader.granted_to_users.empty());
  // A permission with nothing but the mark still becomes a policy, with an empty privilege set,
  // rather than failing.
  EXPECT_TRUE(to_raw_policy(grant(ann, {{"InheritedProjectLeader", "Allow"}})).privileges.empty());
}

TEST(RawPolicies, OnePerPermissionOfAnAssetEachWithANewName) {
  const User ann = samples::user("ann", SiteRole::Creator);
  // All three permissions name the same grantee, yet they are not merged: one policy comes out for
  // each, in input order, so policies[0] holds the Read permission and policies[2] the Delete one.
  const auto policies =
      collect_asset_policies({grant(ann, {{"Read", "Allow"}}), grant(ann, {{"Write", "Allow"}}),
                              grant(ann, {{"Delete", "Deny"}})},
                             "tableau://srv@site/P?type=project");
  ASSERT_EQ(policies.size(), 3u);
  EXPECT_EQ(policies[0].privileges, std::set<std::string>{"AllowRead"});
  EXPECT_EQ(policies[2].privileges, std::set<std::string>{"DenyDelete"});
  std::set<std::string> names;
  for (const auto& policy : policies) {
    names.insert(policy.name);
    EXPECT_EQ(policy.governs_assets, std::set<std::string>{"tableau://srv@site/P?type=project"});
  }
  // The names went into a set, so a size of 3 shows that no two policies share one.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_TRUE(collect_asset_policies({}, "tableau://srv@site/P?type=project").empty());
}

// Corp with a view of the workbook Book; explicit permissions on the project, the workbook and
// the view; default permissions on Corp.
Environment site() {
  // The maps are filled in order of need: the grants below copy ann, bob and Finance out of env
  // with at(), which throws if the user or group has not been added yet.
  Environment env;
  env.users.emplace("ann", samples::user("ann", SiteRole::Creator));
  env.users.emplace("bob", samples::user("bob", SiteRole::Viewer));
  env.groups.emplace("g1", samples::group("g1", "Finance", {env.users.at("bob")}));
  Project corp = samples::project("corp", "Corp", std::nullopt, "ann");
  corp.permissions = {grant(env.groups.at("g1"), {{"Read", "Allow"}})};
  corp.content_permissions = ContentPermissions::LockedToProject;
  // The keys are the text forms of asset kinds and become the target types of the default
  // policies. One grantee under "project" and two under "workbook" give the three policies the
  // tests below expect.
  corp.default_permissions = {{"project", {grant(env.groups.at("g1"), {{"Read", "Allow"}})}},
                              {"workbook",
                               {grant(env.users.at("bob"), {{"Read", "Allow"}}),
                                grant(env.users.at("ann"), {{"ExportXml", "Deny"}})}}};
  env.projects.emplace("corp", corp);
  env.workbooks.emplace("w1",
                        Workbook{.id = "w1",
                                 .name = "Book",
                                 .owner_id = "ann",
                                 .project_id = "corp",
                                 .has_embedded_sources = false,
                                 .sources = {},
                                 .updated_at = "",
                                 .permissions = {grant(env.users.at("bob"), {{"Read", "Allow"}})}});
  // ann owns this view and is also denied Read on it. ConnectorData uses the conflict to show that
  // ownership wins.
  env.views.emplace("v1", View{.id = "v1",
                               .name = "Sheet",
                               .workbook_id = "w1",
                               .owner_id = "ann",
                               .project_id = "corp",
                               .updated_at = "",
                               .permissions = {grant(env.users.at("ann"), {{"Read", "Deny"}})}});
  return env;
}

TEST(RawPolicies, EveryAssetsPermissionsGovernItsCual) {
  const Environment env = site();
  test::RecordingSink sink;
  const auto policies = to_raw_policies(kConnectorPrefix, env, sink);
  EXPECT_TRUE(sink.events.empty());
  // One explicit permission each on Corp, Book and Sheet. The three default permissions on Corp do
  // not count here; they go through to_raw_default_policies.
  ASSERT_EQ(policies.size(), 3u);
  // Projects before workbooks before views.
  EXPECT_EQ(policies[0].governs_assets,
            std::set<std::string>{"tableau://srv@site/Corp?type=project"});
  EXPECT_EQ(policies[1].governs_assets,
            std::set<std::string>{"tableau://srv@site/Corp/Book?type=workbook"});
  EXPECT_EQ(policies[2].governs_assets,
            std::set<std::string>{"tableau://srv@site/Corp/Book/Sheet?type=view"});
  // Converting the same environment again gives the policy another name, so policy names cannot be
  // used to match records between two runs.
  EXPECT_NE(to_raw_policies(kConnectorPrefix, env, sink)[0].name, policies[0].name);
}

TEST(DefaultPolicies, OnePerGranteeRootedAtTheProject) {
  const Environment env = site();
  test::RecordingSink sink;
  auto policies = to_raw_default_policies(kConnectorPrefix, env.projects.at("corp"), env, sink);
  EXPECT_TRUE(sink.events.empty());
  ASSERT_EQ(policies.size(), 3u);
  // Sorting makes the checks below independent of the order of the conversion. By target type and
  // then grantee name the result is project/Finance, workbook/ann, workbook/bob.
  std::sort(policies.begin(), policies.end(), [](const auto& a, const auto& b) {
    return std::tie(a.target_type.value, a.grantee.name) <
           std::tie(b.target_type.value, b.grantee.name);
  });
  for (const auto& policy : policies) {
    EXPECT_EQ(policy.root_asset.to_string(), "tableau://srv@site/Corp?type=project");
    // The pattern is relative to root_asset, so it is the same text for every target type and
    // carries no project name.
    EXPECT_EQ(policy.matching_path, "/**");
  }
  EXPECT_EQ(policies[0].target_type.value, "project");
  EXPECT_EQ(policies[0].grantee, RawDefaultPolicyGrantee::group("Finance"));
  // The project's content permission setting travels only on the policy whose target type is
  // project; ann's workbook policy below has no metadata.
  EXPECT_EQ(policies[0].metadata,
            (core::model::Metadata{{"Tableau Content Permissions", "LockedToProject"}}));
  EXPECT_EQ(policies[1].grantee, RawDefaultPolicyGrantee::user("ann"));
  EXPECT_EQ(policies[1].privileges, std::set<std::string>{"DenyExportXml"});
  EXPECT_TRUE(policies[1].metadata.empty());
  EXPECT_EQ(policies[2].grantee, RawDefaultPolicyGrantee::user("bob"));
  // A project without default permissions gives an empty list, not a policy without privileges.
  EXPECT_TRUE(
      to_raw_default_policies(kConnectorPrefix, samples::project("p", "P"), env, sink).empty());
}

TEST(ConnectorData, HoldsEveryRecordOfTheSite) {
  const Environment env = site();
  test::RecordingSink sink;
  const auto data = build_connector_data(kConnectorPrefix, env, sink);
  EXPECT_TRUE(sink.events.empty());  // nothing is missing
  EXPECT_EQ(data.users.size(), 2u);
  EXPECT_EQ(data.groups.size(), 1u);
  // Fatal, because the next lines index into the list. The assets come in the order project,
  // workbook, view, the same order as the policies.
  ASSERT_EQ(data.assets.size(), 3u);
  EXPECT_EQ(data.assets[0].asset_type.value, "project");
  EXPECT_EQ(data.assets[1].asset_type.value, "workbook");
  EXPECT_EQ(data.assets[2].asset_type.value, "view");
  EXPECT_EQ(data.policies.size(), 3u);
  EXPECT_EQ(data.default_policies.size(), 3u);
  EXPECT_TRUE(data.tags.empty());
  EXPECT_TRUE(data.asset_references.empty());
  EXPECT_EQ(data.cual_prefix, "tableau://srv@site");
  // Every user has a cell on every asset; ann owns the view, so her explicit Deny is overridden.
  ASSERT_EQ(data.effective_permissions.size(), 2u);
  // Two users and three assets make six cells, including those for pairs where no permission names
  // the user, such as ann on the workbook's project.
  for (const auto& [user, row] : data.effective_permissions) EXPECT_EQ(row.size(), 3u) << user;
  const auto& sheet = data.effective_permissions.at("ann").at(
      core::model::cual::Cual("tableau://srv@site/Corp/Book/Sheet?type=view"));
  // The owner's reason is the only one left; the explicit Deny from site() does not appear beside
  // it.
  EXPECT_EQ(sheet.find("Read")->reasons,
            std::vector<std::string>{"user is the owner of this content"});
}

TEST(AmbiguousCuals, AreFoundAndLeftOutOfTheIndex) {
  Environment env = site();
  // Same name and project as w1, so both workbooks get the cual of Corp/Book. The view of w1 stays
  // unique, because w2 has no view of its own.
  env.workbooks.emplace("w2", Workbook{.id = "w2", .name = "Book", .project_id = "corp"});
  // v2 and v3 name two different workbooks that do not exist. Each missing workbook is written as
  // "Unknown", so the two views meet on one cual although their parents differ.
  env.views.emplace(
      "v2", View{.id = "v2", .name = "Sheet", .workbook_id = "gone1", .project_id = "corp"});
  env.views.emplace(
      "v3", View{.id = "v3", .name = "Sheet", .workbook_id = "gone2", .project_id = "corp"});
  const auto colliding = find_colliding_cuals(kConnectorPrefix, env, diagnostics::silent());
  ASSERT_EQ(colliding.size(), 2u);
  const core::model::cual::Cual book("tableau://srv@site/Corp/Book?type=workbook");
  const core::model::cual::Cual unknown("tableau://srv@site/Corp/Unknown/Sheet?type=view");
  // The assets of a cual are compared as a list, so their order counts: w1 stands before w2.
  EXPECT_EQ(colliding.at(book),
            (std::vector<TableauAssetReference>{{TableauAssetType::Workbook, "w1"},
                                                {TableauAssetType::Workbook, "w2"}}));
  EXPECT_EQ(colliding.at(unknown).size(), 2u);

  // The index can hold just one asset per cual, here w2, and gives no sign that w1 exists as well.
  // The entry for Corp is unique and has to survive.
  env.cual_id_map = {{book, {TableauAssetType::Workbook, "w2"}},
                     {core::model::cual::Cual("tableau://srv@site/Corp?type=project"),
                      {TableauAssetType::Project, "corp"}}};
  test::RecordingSink sink;
  drop_ambiguous_cuals(env, kConnectorPrefix, sink);
  // Only the Book entry goes. The cual with "Unknown" was not in the index, yet the check below
  // expects an event for it too: events follow the collisions found, not the entries erased.
  EXPECT_EQ(env.cual_id_map.size(), 1u);
  EXPECT_FALSE(env.cual_id_map.contains(book));
  // One event per cual, in cual order, naming its assets by id.
  EXPECT_EQ(
      fixtures::tableau_events<events::AmbiguousCualDropped>(sink),
      (std::vector<events::AmbiguousCualDropped>{
          {.cual_value = book.to_string(),
           .assets = {{TableauAssetType::Workbook, "w1"}, {TableauAssetType::Workbook, "w2"}}},
          {.cual_value = unknown.to_string(),
           .assets = {{TableauAssetType::View, "v2"}, {TableauAssetType::View, "v3"}}}}));
}

}  // namespace
}  // namespace corbel::tableau::model
