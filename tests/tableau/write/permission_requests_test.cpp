// The pieces of permission requests: privileges read back into capabilities, the permissions
// body, the JSON lines of default-permission bodies, and the grantee group ids.
#include "tableau/write/permission_requests.hpp"

#include <gtest/gtest.h>

#include "support/error_messages.hpp"

namespace corbel::tableau::write {
namespace {

using json = nlohmann::ordered_json;

// Checks the pieces a permission request is made of, by value alone and without a server. A
// privilege text such as "AllowRead" is split into a mode and a capability name, and lists of
// capabilities are then rendered either as indented text lines or as the JSON body that names an
// asset and its grantees. That body refers to grantees by id, so the last test covers the step
// that swaps group names for the ids of known groups.
struct PrivilegeCase {
  const char* privilege;
  CapabilityMode mode;
  const char* name;
};

class FromPrivilege : public ::testing::TestWithParam<PrivilegeCase> {};

TEST_P(FromPrivilege, SplitsModeAndName) {
  const auto capability = Capability::from_privilege(GetParam().privilege);
  EXPECT_EQ(capability.mode, GetParam().mode);
  EXPECT_EQ(capability.name, GetParam().name);
}

// The prefix is matched by case and may be all there is: "Allow" leaves an empty name, while
// "allowRead" matches nothing and goes whole into the name with mode Other. The two prefixes are
// not treated alike when both are present: after Deny a following Allow is dropped too, so
// "DenyAllowWrite" gives "Write", but after Allow a Deny stays, so "AllowDenyWrite" gives
// "DenyWrite".
INSTANTIATE_TEST_SUITE_P(
    Texts, FromPrivilege,
    ::testing::Values(PrivilegeCase{"AllowRead", CapabilityMode::Allow, "Read"},
                      PrivilegeCase{"DenyExportXml", CapabilityMode::Deny, "ExportXml"},
                      PrivilegeCase{"Allow", CapabilityMode::Allow, ""},
                      PrivilegeCase{"Deny", CapabilityMode::Deny, ""},
                      PrivilegeCase{"Read", CapabilityMode::Other, "Read"},
                      PrivilegeCase{"DenyAllowWrite", CapabilityMode::Deny, "Write"},
                      PrivilegeCase{"AllowDenyWrite", CapabilityMode::Allow, "DenyWrite"},
                      PrivilegeCase{"allowRead", CapabilityMode::Other, "allowRead"}),
    // Each case is named by its privilege text, so that the test names stay the same from build
    // to build (a case without a name would be listed by the bytes of its pointers).
    [](const ::testing::TestParamInfo<PrivilegeCase>& info) {
      // GoogleTest takes only letters, digits and underscores in these names and wants them
      // unique, so a privilege text with a space or a repeated one cannot be added without
      // changing this function.
      return std::string(info.param.privilege);
    });

TEST(CapabilityMode, Texts) {
  EXPECT_EQ(to_string(CapabilityMode::Allow), "Allow");
  EXPECT_EQ(to_string(CapabilityMode::Deny), "Deny");
  EXPECT_EQ(to_string(CapabilityMode::Other), "Other");
}

// The twelve spaces of indentation and the newline belong to each line, and there is no comma
// between entries. Twelve is the depth at which capability objects sit in a permissions body
// printed with two-space indents.
TEST(JsonFragment, OneLinePerCapabilityWithEscapedTexts) {
  const auto lines =
      Capability::to_json_fragment({{.name = "Read", .mode = CapabilityMode::Allow},
                                    {.name = "Odd\"\\", .mode = CapabilityMode::Other}});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "            { \"name\": \"Read\", \"mode\": \"Allow\" }\n");
  EXPECT_EQ(lines[1], "            { \"name\": \"Odd\\\"\\\\\", \"mode\": \"Other\" }\n");
  EXPECT_EQ(json::parse(lines[1])["name"], "Odd\"\\");
  EXPECT_TRUE(Capability::to_json_fragment({}).empty());
}

const std::vector<Capability> kTwo = {{.name = "Read", .mode = CapabilityMode::Allow},
                                      {.name = "Write", .mode = CapabilityMode::Deny}};

TEST(PermissionsBody, ListsUsersThenGroupsUnderTheAssetMember) {
  const auto body =
      build_permissions_body({.asset_type = model::TableauAssetType::View, .id = "v1"},
                             {{"u1", kTwo}, {"u2", kTwo}}, {{"g1", kTwo}});
  // `json` is the ordered kind in this file, so key order counts in comparisons: `name` has to
  // come before `mode` in the built body as well.
  const json expected_element = {
      {"capabilities",
       {{"capability", json::array({{{"name", "Read"}, {"mode", "Allow"}},
                                    {{"name", "Write"}, {"mode", "Deny"}}})}}}};
  const auto& permissions = body.at("permissions");
  EXPECT_EQ(permissions.at("view"), (json{{"id", "v1"}}));
  const auto& grantees = permissions.at("granteeCapabilities");
  ASSERT_EQ(grantees.size(), 3u);
  EXPECT_EQ(grantees[0].at("user"), (json{{"id", "u1"}}));
  EXPECT_EQ(grantees[1].at("user"), (json{{"id", "u2"}}));
  EXPECT_EQ(grantees[2].at("group"), (json{{"id", "g1"}}));
  for (const auto& grantee : grantees) {
    EXPECT_EQ(grantee.at("capabilities"), expected_element.at("capabilities"));
    EXPECT_EQ(grantee.size(), 2u);
  }
  // The text reads back to the same value.
  EXPECT_EQ(json::parse(body.dump()), body);
}

// A grantee whose capability list is empty is still written, with an empty array, so leaving such
// grantees out is up to the caller. With no grantees at all the list is an empty array too, not
// null and not absent.
TEST(PermissionsBody, AProjectHasNoAssetMemberAndEmptyMapsGiveAnEmptyList) {
  const auto body = build_permissions_body(
      {.asset_type = model::TableauAssetType::Project, .id = "p1"}, {}, {{"g1", {}}});
  const auto& permissions = body.at("permissions");
  EXPECT_EQ(permissions.size(), 1u);
  EXPECT_EQ(permissions.at("granteeCapabilities")[0].at("capabilities").at("capability"),
            json::array());
  const auto empty = build_permissions_body(
      {.asset_type = model::TableauAssetType::Datasource, .id = "d1"}, {}, {});
  EXPECT_EQ(empty.at("permissions").at("granteeCapabilities"), json::array());
  EXPECT_EQ(empty.at("permissions").at("datasource"), (json{{"id", "d1"}}));
}

TEST(PermissionsBody, IdsAndNamesAreEscaped) {
  const auto body =
      build_permissions_body({.asset_type = model::TableauAssetType::Workbook, .id = "w\"1"},
                             {{"u\\1", {{.name = "Re\"ad", .mode = CapabilityMode::Allow}}}}, {});
  const std::string text = body.dump();
  EXPECT_NE(text.find(R"("id":"w\"1")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("id":"u\\1")"), std::string::npos) << text;
  EXPECT_EQ(json::parse(text), body);
}

TEST(GranteeGroupIds, NamesBecomeIdsAndAMissingNameFails) {
  read::CreatedGroups created;
  created.insert("Finance", "g-1");
  created.insert("Ops", "g-2");
  // Only the keys change, from name to id; the capability lists are carried over as they are, the
  // empty one of Ops included.
  const auto ids = collect_grantee_group_ids({{"Finance", kTwo}, {"Ops", {}}}, created);
  EXPECT_EQ(ids, (GranteeCapabilities{{"g-1", kTwo}, {"g-2", {}}}));
  EXPECT_TRUE(collect_grantee_group_ids({}, created).empty());
  EXPECT_EQ(test::error_messages([&] {
              collect_grantee_group_ids({{"Nobody", kTwo}}, created);
            }),
            (std::vector<std::string>{"Unable to find group id for Nobody"}));
}

}  // namespace
}  // namespace corbel::tableau::write
