// The environment file: exact bytes, round trips, and the reader's errors with their positions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error_messages.hpp"
#include "tableau/model/environment.hpp"

namespace corbel::tableau::model {
namespace {

using core::model::cual::Cual;

// Checks that write_environment and read_environment agree on one JSON text for an Environment,
// and that the reader rejects bad text with a set message and position. The writing tests build an
// Environment in memory, then compare bytes or read the text back and expect an equal value. The
// reading tests start from the empty file below, splice in a section with file_with or edited, and
// hand the result to read_environment. That empty text is therefore both an expected output and a
// template, so its spacing matters to both uses. Expected error positions are computed from the
// input by position_after, not written out by hand.
const std::string kEmptyFile =
    "{\n"
    "  \"users\": {},\n"
    "  \"groups\": {},\n"
    "  \"projects\": {},\n"
    "  \"datasources\": {},\n"
    "  \"flows\": {},\n"
    "  \"lenses\": {},\n"
    "  \"metrics\": {},\n"
    "  \"views\": {},\n"
    "  \"workbooks\": {},\n"
    "  \"cual_id_map\": {}\n"
    "}";

User site_user(std::string id) {
  return User{.id = id,
              .name = "name-" + id,
              .email = id + "@example.com",
              .external_auth_user_id = "",
              .full_name = "Full " + id,
              .site_role = SiteRole::Explorer};
}

// One record of every kind, with permissions, default permissions and lineage.
Environment full_environment() {
  Environment env;
  env.users.emplace("u1", site_user("u1"));
  env.users.emplace("u2", site_user("u2"));
  // The stored group lists a member, while the grantee built next has the same id and name but no
  // members. A round trip must keep the two apart and not fill one from the other.
  env.groups.emplace("g1", Group{.id = "g1", .name = "Analysts", .includes = {site_user("u1")}});
  const Permission group_read{.grantee = Group{.id = "g1", .name = "Analysts", .includes = {}},
                              .capabilities = {{"Read", "Allow"}, {"Write", "Deny"}}};
  // "Maybe" is neither "Allow" nor "Deny". Capability values are plain text, and this one has to
  // come back unchanged.
  const Permission user_odd{.grantee = site_user("u2"), .capabilities = {{"Read", "Maybe"}}};
  // The parent is left unset while the controlling project is set, so both states of an optional
  // id go through the writer. The two default permission lists differ in grantee kind, one a group
  // and one a user.
  env.projects.emplace(
      "p1", Project{.id = "p1",
                    .name = "Finance",
                    .owner_id = "u1",
                    .parent_project_id = std::nullopt,
                    .controlling_permissions_project_id = "p1",
                    .permissions = {group_read},
                    .content_permissions = ContentPermissions::LockedToProject,
                    .default_permissions = {{"project", {group_read}}, {"workbook", {user_odd}}}});
  // Used as a source of the workbook and again as an origin of the flow, so the same cual has to
  // survive in two kinds of record.
  const Cual table("snowflake://acct.host/DB/S/T?type=table");
  // Holds one origin of each alternative, which lets the key order test look for both the "Other"
  // and the "Tableau" layout in this one record.
  env.workbooks.emplace(
      "w1", Workbook{.id = "w1",
                     .name = "Book",
                     .owner_id = "u1",
                     .project_id = "",
                     .has_embedded_sources = true,
                     .sources = {SourceOrigin{.origin = SourceOrigin::Other{.cual = table}},
                                 SourceOrigin{.origin =
                                                  SourceOrigin::Tableau{
                                                      .asset_type = TableauAssetType::Datasource,
                                                      .id = "d1"}}},
                     .updated_at = "2024-01-02T03:04:05Z",
                     .permissions = {user_odd}});
  env.views.emplace("v1", View{.id = "v1",
                               .name = "Sheet",
                               .workbook_id = "w1",
                               .owner_id = "u1",
                               .project_id = "",
                               .updated_at = "",
                               .permissions = {}});
  env.metrics.emplace("m1", Metric{.id = "m1",
                                   .name = "Margin",
                                   .updated_at = "t",
                                   .suspended = true,
                                   .project_id = "p1",
                                   .owner_id = "u1",
                                   .underlying_view_id = "v1",
                                   .permissions = {group_read},
                                   .sources = {}});
  env.flows.emplace(
      "f1", Flow{.id = "f1",
                 .name = "Prep",
                 .project_id = "p1",
                 .owner_id = "u2",
                 .updated_at = "t",
                 .derived_from = {SourceOrigin{.origin = SourceOrigin::Other{.cual = table}}},
                 .derived_to = {},
                 .permissions = {}});
  env.datasources.emplace("d1", Datasource{.id = "d1",
                                           .name = "Orders",
                                           .updated_at = "t",
                                           .project_id = "p1",
                                           .owner_id = "u1",
                                           .sources = {},
                                           .permissions = {}});
  env.lenses.emplace("l1", Lens{.id = "l1",
                                .name = "Q&A",
                                .datasource_id = "d1",
                                .project_id = "p1",
                                .owner_id = "u1",
                                .permissions = {},
                                .sources = {}});
  // This map is keyed by a Cual rather than by text, so its keys need a text form of their own in
  // the file. The exact-bytes test shows that form.
  env.cual_id_map.emplace(
      Cual("tableau://srv@site/Finance?type=project"),
      TableauAssetReference{.asset_type = TableauAssetType::Project, .id = "p1"});
  env.cual_id_map.emplace(
      Cual("tableau://srv@site/Finance/Orders?type=datasource"),
      TableauAssetReference{.asset_type = TableauAssetType::Datasource, .id = "d1"});
  return env;
}

TEST(EnvironmentFile, EmptyEnvironmentBytesAndRoundTrip) {
  // Even a map without entries is written, as {} on its own line. The reader depends on this,
  // since it rejects a file in which cual_id_map is absent.
  EXPECT_EQ(write_environment(Environment{}), kEmptyFile);
  EXPECT_EQ(read_environment(kEmptyFile), Environment{});
}

TEST(EnvironmentFile, FullEnvironmentRoundTrips) {
  const auto env = full_environment();
  const auto text = write_environment(env);
  // Comparing whole environments covers each record built above, but it can't tell whether the
  // layout is right. The byte and key order tests do that.
  EXPECT_EQ(read_environment(text), env);
  // The same environment always gives the same bytes.
  EXPECT_EQ(write_environment(read_environment(text)), text);
  // The text ends at the closing brace with no final newline, as in the empty file.
  EXPECT_NE(text.back(), '\n');
}

// Only users, one project and one cual key are filled in, which keeps the expected text short
// enough to spell out in full.
TEST(EnvironmentFile, ExactBytesOfUsersProjectsAndCualKeys) {
  Environment env;
  env.users.emplace("u1", site_user("u1"));
  const auto full = full_environment();
  env.projects.emplace("p1", full.projects.at("p1"));
  // Leaves "project" as the only default permission list. Otherwise the text would also hold the
  // user grantee, which the expected string doesn't contain.
  env.projects.at("p1").default_permissions.erase("workbook");
  env.cual_id_map.emplace(
      Cual("tableau://srv@site/Finance?type=project"),
      TableauAssetReference{.asset_type = TableauAssetType::Project, .id = "p1"});
  // Indented for its place inside default_permissions, where the list sits under one more key than
  // the project's own permissions list does. Each line must end in a newline, because the loop
  // below relies on it.
  const std::string permission =
      "          {\n"
      "            \"grantee\": {\n"
      "              \"Group\": {\n"
      "                \"id\": \"g1\",\n"
      "                \"name\": \"Analysts\",\n"
      "                \"includes\": []\n"
      "              }\n"
      "            },\n"
      "            \"capabilities\": {\n"
      "              \"Read\": \"Allow\",\n"
      "              \"Write\": \"Deny\"\n"
      "            }\n"
      "          }\n";
  std::string indented;  // the same permission one level less deep
  // Copies line by line without the first two spaces. The first line is ten spaces, a brace and a
  // newline, so start is 0, end is 12, and substr(2, 10) keeps eight spaces, the brace and the
  // newline. If the last line had no newline, find would return npos, adding 1 would wrap to 0,
  // and the loop would start over without end.
  for (std::size_t start = 0; start < permission.size();) {
    const auto end = permission.find('\n', start) + 1;
    indented += permission.substr(start + 2, end - start - 2);
    start = end;
  }
  // User keys are in camel case and project keys in snake case, and both spellings are part of the
  // format. A cual key is itself a small JSON object stored as text, so its quotes appear escaped
  // in the file.
  const std::string expected =
      "{\n"
      "  \"users\": {\n"
      "    \"u1\": {\n"
      "      \"id\": \"u1\",\n"
      "      \"name\": \"name-u1\",\n"
      "      \"email\": \"u1@example.com\",\n"
      "      \"externalAuthUserId\": \"\",\n"
      "      \"fullName\": \"Full u1\",\n"
      "      \"siteRole\": \"Explorer\"\n"
      "    }\n"
      "  },\n"
      "  \"groups\": {},\n"
      "  \"projects\": {\n"
      "    \"p1\": {\n"
      "      \"id\": \"p1\",\n"
      "      \"name\": \"Finance\",\n"
      "      \"owner_id\": \"u1\",\n"
      "      \"parent_project_id\": null,\n"
      "      \"controlling_permissions_project_id\": \"p1\",\n"
      "      \"permissions\": [\n" +
      indented +
      "      ],\n"
      "      \"content_permissions\": \"LockedToProject\",\n"
      "      \"default_permissions\": {\n"
      "        \"project\": [\n" +
      permission +
      "        ]\n"
      "      }\n"
      "    }\n"
      "  },\n"
      "  \"datasources\": {},\n"
      "  \"flows\": {},\n"
      "  \"lenses\": {},\n"
      "  \"metrics\": {},\n"
      "  \"views\": {},\n"
      "  \"workbooks\": {},\n"
      "  \"cual_id_map\": {\n"
      "    \"{\\\"uri\\\":\\\"tableau://srv@site/Finance?type=project\\\"}\": {\n"
      "      \"asset_type\": \"Project\",\n"
      "      \"id\": \"p1\"\n"
      "    }\n"
      "  }\n"
      "}";
  EXPECT_EQ(write_environment(env), expected);
}

// Texts are written as the JSON library writes them: quotes, backslashes and control characters
// escaped, other characters as they are, bytes that are not UTF-8 replaced.
TEST(EnvironmentFile, TextsAreEscapedInValuesAndKeys) {
  // The written form includes the surrounding quotes, so it can be searched for as it stands. The
  // label only serves the failure message.
  struct Case {
    std::string label;
    std::string text;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"plain", "Ann Lee", R"("Ann Lee")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"control characters", "line\nbreak\t\x01", R"("line\nbreak\t\u0001")"},
      {"delete", "a\x7f", "\"a\x7f\""},
      {"non-ASCII", "Zo\xc3\xab", "\"Zo\xc3\xab\""},
      {"not UTF-8", "x\xff", "\"x\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    Environment env;
    User u = site_user("u1");
    u.full_name = c.text;
    // The map key is the tested text while the record's id stays "u1". The key in the file must
    // therefore come from the map and not from the record.
    env.users.emplace(c.text, u);
    const std::string text = write_environment(env);
    // The newline and four spaces pin the match to a key at user level. The full name is looked
    // for at six spaces, so neither search can be met by the other's line.
    EXPECT_NE(text.find("\n    " + c.written + ": {\n"), std::string::npos) << c.label << text;
    EXPECT_NE(text.find("\n      \"fullName\": " + c.written + ",\n"), std::string::npos)
        << c.label << text;
  }
}

TEST(EnvironmentFile, ContentRecordKeyOrders) {
  const auto text = write_environment(full_environment());
  // Looks for each key from the place where the previous one was found, so the keys must appear in
  // the listed order. Nested objects may lie between them. If the record itself isn't found, from
  // is npos, the first search fails and the result is false.
  const auto order = [&](std::initializer_list<const char*> keys, std::size_t from) {
    std::size_t at = from;
    for (const char* k : keys) {
      const auto next = text.find(std::string("\"") + k + "\":", at);
      if (next == std::string::npos) return false;
      at = next;
    }
    return true;
  };
  // The brace after the colon makes the search hit the map key. The view also holds "w1" as the
  // value of workbook_id, but a comma follows it there.
  EXPECT_TRUE(order({"id", "name", "owner_id", "project_id", "has_embedded_sources", "sources",
                     "updated_at", "permissions"},
                    text.find("\"w1\": {")));
  // Each kind of record has its own order. Sources come last in a metric but before updated_at in
  // a workbook, so the lists can't be merged into one.
  EXPECT_TRUE(order({"id", "name", "updated_at", "suspended", "project_id", "owner_id",
                     "underlying_view_id", "permissions", "sources"},
                    text.find("\"m1\": {")));
  EXPECT_TRUE(order({"id", "name", "project_id", "owner_id", "updated_at", "derived_from",
                     "derived_to", "permissions"},
                    text.find("\"f1\": {")));
  EXPECT_TRUE(
      order({"id", "name", "updated_at", "project_id", "owner_id", "sources", "permissions"},
            text.find("\"d1\": {")));
  EXPECT_TRUE(
      order({"id", "name", "datasource_id", "project_id", "owner_id", "permissions", "sources"},
            text.find("\"l1\": {")));
  EXPECT_TRUE(
      order({"id", "name", "workbook_id", "owner_id", "project_id", "updated_at", "permissions"},
            text.find("\"v1\": {")));
  // Inside a source, a cual is written as a nested object with a uri key, unlike in cual_id_map,
  // where the same object is packed into a key as escaped text.
  EXPECT_NE(text.find("\"Other\": {\n"
                      "            \"cual\": {\n"
                      "              \"uri\": \"snowflake://acct.host/DB/S/T?type=table\"\n"),
            std::string::npos);
  EXPECT_NE(text.find("\"Tableau\": {\n"
                      "            \"asset_type\": \"Datasource\",\n"
                      "            \"id\": \"d1\"\n"),
            std::string::npos);
}

// The file text with `from` replaced by `to` (which must occur once).
std::string edited(const std::string& text, const std::string& from, const std::string& to) {
  // The checks are EXPECT because ASSERT can't be used in a function that returns a value. When
  // the part is absent, the failure is recorded first and replace then throws std::out_of_range,
  // since npos lies past the end.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
  std::string out = text;
  out.replace(at, from.size(), to);
  return out;
}

// An environment file holding only `section` (a top-level key and its value) besides empty maps.
std::string file_with(const std::string& key, const std::string& value) {
  // The key must be one of the ten sections of the empty file. The value goes in as raw JSON, so a
  // test can pass the wrong type: "users" with "[]" gives "users": [].
  return edited(kEmptyFile, "\"" + key + "\": {}", "\"" + key + "\": " + value);
}

// A complete record that cases alter through edited. Parts such as "n" with its quotes or "Viewer"
// must stay unique in this text, or those edits will fail.
const std::string kUser =
    R"({"id": "u1", "name": "n", "email": "e", "externalAuthUserId": "x", "fullName": "f", "siteRole": "Viewer"})";

TEST(EnvironmentFile, ReadsLenientForms) {
  // Extra keys anywhere are skipped and dropped on the next write.
  auto env = read_environment(
      edited(kEmptyFile, "\"users\": {}",
             R"("extra": [1, {"a": null}], "users": {"u1": )" +
                 edited(kUser, R"("id": "u1")", R"("id": "u1", "more": 5)") + "}"));
  // The site role comes after the extra key in the record, so a right value here shows that
  // reading went on properly past it.
  EXPECT_EQ(env.users.at("u1").site_role, SiteRole::Viewer);
  EXPECT_EQ(write_environment(env).find("extra"), std::string::npos);
  // A later entry with the same id wins.
  env = read_environment(file_with(
      "users", "{\"u1\": " + kUser + ", \"u1\": " + edited(kUser, "\"n\"", "\"later\"") + "}"));
  // The two entries share the key "u1", so the map keeps one user. The name shows that the second
  // replaced the first.
  EXPECT_EQ(env.users.size(), 1u);
  EXPECT_EQ(env.users.at("u1").name, "later");
  // The array form of a record.
  env = read_environment(file_with("users", R"({"u1": ["u1", "n", "e", "x", "f", "Unknown"]})"));
  // Array elements are matched by position, in the order in which the writer puts the keys, with
  // the site role sixth and last.
  EXPECT_EQ(env.users.at("u1").site_role, SiteRole::Unknown);
  // A missing optional key reads as null and is written back as null.
  env = read_environment(file_with(
      "projects",
      R"({"p1": {"id": "p1", "name": "P", "owner_id": "u", "permissions": [], "content_permissions": "ManagedByOwner", "default_permissions": {"anything": []}}})"));
  // The input omits both optional ids. It also has a default permission list under "anything", so
  // the reader doesn't limit those keys to known kinds.
  EXPECT_EQ(env.projects.at("p1").parent_project_id, std::nullopt);
  EXPECT_NE(write_environment(env).find("\"parent_project_id\": null"), std::string::npos);
  // Cual keys with spaces between tokens, or in array form, read like the compact ones, and
  // two keys naming one cual leave the later entry.
  env = read_environment(file_with(
      "cual_id_map",
      R"({"{ \"uri\" : \"tableau://s@t/A?type=project\" } ": {"asset_type": "Project", "id": "1"},)"
      R"( "[\"tableau://s@t/A?type=project\"]": {"asset_type": "Project", "id": "2"}})"));
  // Both spellings parse to the same cual, so one entry remains and it holds id "2". The size must
  // be asserted first, as dereferencing begin() of an empty map is undefined.
  ASSERT_EQ(env.cual_id_map.size(), 1u);
  EXPECT_EQ(env.cual_id_map.begin()->second.id, "2");
  // A Tableau origin in array form, and a repeated origin, which is kept once.
  env = read_environment(file_with(
      "datasources",
      R"({"d1": {"id": "d1", "name": "D", "updated_at": "", "project_id": "", "owner_id": "",)"
      R"( "sources": [{"Tableau": ["View", "v1"]}, {"Tableau": {"id": "v1", "asset_type": "View"}}],)"
      R"( "permissions": []}})"));
  // The first origin is an array and the second an object with its two keys in reverse order. They
  // count as one because the parsed values are equal, not because the texts are.
  EXPECT_EQ(env.datasources.at("d1").sources.size(), 1u);
}

// The message leaves out the position, which the test appends. Choose the marker so that its last
// occurrence ends exactly where the reader stops.
struct ReadErrorCase {
  std::string name;
  std::string text;
  std::string message;
  // The error is reported just after the last occurrence of this part of the text.
  std::string after;
};

// " at line L column C" for the offset just after the last occurrence of `marker` in `text`; the
// column counts the bytes read on that line.
std::string position_after(const std::string& text, const std::string& marker) {
  const auto at = text.rfind(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  const std::size_t offset = at + marker.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

TEST(EnvironmentFile, ReaderErrors) {
  const auto users = [](const std::string& user_text) {
    return file_with("users", "{\"u1\": " + user_text + "}");
  };
  const auto workbook = [](const std::string& fields) {
    return file_with("workbooks", "{\"w1\": " + fields + "}");
  };
  // Holds the workbook's fields except sources, and no braces, so that a case can append its own
  // sources list and close the object itself.
  const std::string wb_fields =
      R"("id": "w", "name": "n", "owner_id": "o", "project_id": "p", "has_embedded_sources": false, "updated_at": "t", "permissions": [])";
  const auto sources = [&](const std::string& list) {
    return workbook("{" + wb_fields + ", \"sources\": " + list + "}");
  };
  const std::string kKinds =
      "expected one of `Project`, `Datasource`, `Flow`, `Workbook`, `Lens`, `Metric`, `View`";
  // The marker shows when each error is noticed. A missing field is reported after the closing
  // brace, a duplicate right after the second key and before its value, and a wrong container just
  // after its opening bracket. Errors within a cual key are placed after the whole key, not inside
  // it. When several fields are missing, one is named: the workbook lacking name and permissions
  // reports name. The snake case user also lacks fullName and externalAuthUserId, yet siteRole is
  // reported.
  const std::vector<ReadErrorCase> cases = {
      {"NoCualIdMap", edited(kEmptyFile, ",\n  \"cual_id_map\": {}", ""),
       "missing field `cual_id_map`", "\n}"},
      {"EnvironmentAsEmptyArray", "[]",
       "invalid length 0, expected struct Environment with 10 elements", "[]"},
      {"EnvironmentAsString", "\"env\"",
       "invalid type: string \"env\", expected struct Environment", "\"env\""},
      {"SnakeCaseUser",
       users(
           R"({"id": "u", "name": "n", "email": "e", "external_auth_user_id": "x", "full_name": "f", "site_role": "Viewer"})"),
       "missing field `siteRole`", R"("site_role": "Viewer"})"},
      // A null email, full name or external id reads as empty text; a null name does not.
      {"NullName", users(edited(kUser, R"("name": "n")", R"("name": null)")),
       "invalid type: null, expected a string", R"("name": null)"},
      {"NumberAsEmail", users(edited(kUser, R"("email": "e")", R"("email": 12)")),
       "invalid type: integer `12`, expected a string", R"("email": 12)"},
      {"UnknownSiteRole", users(edited(kUser, "\"Viewer\"", "\"SiteAdministrator\"")),
       "unknown variant `SiteAdministrator`, expected one of `Creator`, `Explorer`, "
       "`ExplorerCanPublish`, `ServerAdministrator`, `SiteAdministratorExplorer`, "
       "`SiteAdministratorCreator`, `Unlicensed`, `ReadOnly`, `Viewer`, `Unknown`, `Guest`, "
       "`SupportUser`",
       "\"SiteAdministrator\""},
      {"DuplicateId", users(edited(kUser, R"("id": "u1")", R"("id": "u1", "id": "u2")")),
       "duplicate field `id`", R"("id": "u1", "id")"},
      {"UserTooShort", users(R"(["u1", "n"])"),
       "invalid length 2, expected struct User with 6 elements", R"(["u1", "n"])"},
      {"UserTooLong", users(R"(["u1", "n", "e", "x", "f", "Viewer", 7])"), "trailing characters",
       R"("Viewer", 7)"},
      {"UsersNotAMap", file_with("users", "[]"), "invalid type: sequence, expected a map",
       "\"users\": ["},
      {"IncludesNotAList",
       file_with("groups", R"({"g": {"id": "g", "name": "G", "includes": {}}})"),
       "invalid type: map, expected a sequence", R"("includes": {)"},
      {"UnknownContentPermissions",
       file_with(
           "projects",
           R"({"p": {"id": "p", "name": "P", "owner_id": "u", "permissions": [], "content_permissions": "managedByOwner", "default_permissions": {}}})"),
       "unknown variant `managedByOwner`, expected one of `LockedToProject`, "
       "`LockedToProjectWithoutNested`, `ManagedByOwner`",
       "\"managedByOwner\""},
      {"BareLocatorKey",
       file_with("cual_id_map",
                 R"({"tableau://s@t/A?type=project": {"asset_type": "Project", "id": "1"}})"),
       "syntax error while parsing value - invalid literal; last read: 'ta'",
       R"("tableau://s@t/A?type=project")"},
      {"TextAfterLocatorKey",
       file_with("cual_id_map",
                 R"({"{\"uri\":\"tableau://s@t/A\"} x": {"asset_type": "Project", "id": "1"}})"),
       "trailing characters", R"(} x")"},
      {"RelativeLocator",
       file_with("cual_id_map", R"({"{\"uri\":\"A/B\"}": {"asset_type": "Project", "id": "1"}})"),
       "invalid value: string \"A/B\", expected relative URL without a base", R"(\"A/B\"}")"},
      {"LocatorKeyWithoutUri",
       file_with("cual_id_map", R"({"{\"url\":\"x\"}": {"asset_type": "Project", "id": "1"}})"),
       "missing field `uri`", R"(\"x\"}")"},
      {"LowerCaseKindInIndex",
       file_with("cual_id_map",
                 R"({"{\"uri\":\"tableau://s@t/A\"}": {"asset_type": "project", "id": "1"}})"),
       "unknown variant `project`, " + kKinds, "\"project\""},
      {"WorkbookWithoutNameAndPermissions",
       workbook(
           R"({"id": "w", "owner_id": "o", "project_id": "p", "has_embedded_sources": false, "sources": [], "updated_at": "t"})"),
       "missing field `name`", R"("updated_at": "t"})"},
      {"BooleanAsText",
       workbook("{" + edited(wb_fields, "false", "\"true\"") + ", \"sources\": []}"),
       "invalid type: string \"true\", expected a boolean", "\"true\""},
      {"WorkbookTooShort", workbook(R"(["w", "n", "o", "p", false, [], "t"])"),
       "invalid length 7, expected struct Workbook with 8 elements", R"([], "t"])"},
      {"WorkbookTooLong", workbook(R"(["w", "n", "o", "p", false, [], "t", [], 1])"),
       "trailing characters", R"([], 1)"},
      {"ViewWithoutUpdatedAt",
       file_with(
           "views",
           R"({"v": {"id": "v", "name": "n", "workbook_id": "w", "owner_id": "o", "project_id": "", "permissions": []}})"),
       "missing field `updated_at`", R"("permissions": []})"},
      {"OriginAsUnitVariant", sources(R"(["Other"])"),
       "invalid type: unit variant, expected struct variant", R"(["Other")"},
      {"OriginUnknownVariant", sources(R"([{"Snowflake": {}}])"),
       "unknown variant `Snowflake`, expected `Other` or `Tableau`", R"({"Snowflake")"},
      {"OriginUnknownBareName", sources(R"(["Snowflake"])"),
       "unknown variant `Snowflake`, expected `Other` or `Tableau`", R"(["Snowflake")"},
      {"OriginEmptyObject", sources("[{}]"), "expected value", "[{"},
      {"OriginNumber", sources("[5]"), "expected value", "[5"},
      {"OriginSecondKey", sources(R"([{"Tableau": ["View", "v"], "Other": {}}])"), "expected value",
       R"(, "Other")"},
      {"OriginValueNotAStruct", sources(R"([{"Other": 5}])"),
       "invalid type: integer `5`, expected struct variant SourceOrigin::Other", R"("Other": 5)"},
      {"OriginMissingBothTableauFields", sources(R"([{"Tableau": {}}])"),
       "missing field `asset_type`", R"("Tableau": {})"},
      {"OriginShortArray", sources(R"([{"Tableau": ["View"]}])"),
       "invalid length 1, expected struct variant SourceOrigin::Tableau with 2 elements",
       R"(["View"])"},
      {"OriginLowerCaseKind", sources(R"([{"Tableau": ["view", "v"]}])"),
       "unknown variant `view`, " + kKinds, R"(["view")"},
      {"OriginCualWithoutUri", sources(R"([{"Other": {"cual": {"url": "x"}}}])"),
       "missing field `uri`", R"({"url": "x"})"},
      {"OriginCualNotText", sources(R"([{"Other": {"cual": {"uri": 1}}}])"),
       "invalid type: integer `1`, expected a string representing an URL", R"("uri": 1)"},
      {"Syntax", "{\n  \"users\": {,",
       "syntax error while parsing object key - unexpected ','; expected string literal", "{,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing with a list of one requires exactly one message, with both wording and position
    // matching in full.
    EXPECT_EQ(test::error_messages([&] { read_environment(c.text); }),
              std::vector<std::string>{c.message + position_after(c.text, c.after)});
  }
}

TEST(EnvironmentFile, GranteeErrors) {
  const std::string group_object = R"({"id": "g", "name": "G", "includes": []})";
  // Puts the grantee into a view that is otherwise complete, so an error can be traced to the
  // grantee alone.
  const auto permission = [](const std::string& grantee) {
    return file_with(
        "views",
        R"({"v": {"id": "v", "name": "n", "workbook_id": "w", "owner_id": "o", "project_id": "", "updated_at": "", "permissions": [{"grantee": )" +
            grantee + R"(, "capabilities": {"Read": "Allow"}}]}})");
  };
  // Reads a valid grantee first. This proves the surrounding text is accepted, without which the
  // failures below would say little.
  const auto env = read_environment(permission("{\"Group\": " + group_object + "}"));
  EXPECT_EQ(env.views.at("v").permissions.at(0).capabilities.at("Read"), "Allow");
  // The first case puts a group's fields under the user tag: id and name are found, the includes
  // key is skipped, and siteRole is what the reader misses. A grantee needs exactly one tag with a
  // value, so two tags or a bare name are refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"User\": " + group_object + "}", "missing field `siteRole`"},
      {"{\"Group\": " + group_object + ", \"User\": " + kUser + "}", "expected value"},
      {"\"User\"", "invalid type: unit variant, expected newtype variant"},
      {"{\"Role\": {}}", "unknown variant `Role`, expected `Group` or `User`"},
  };
  for (const auto& [grantee, message] : cases) {
    SCOPED_TRACE(grantee);
    const auto messages = test::error_messages([&] { read_environment(permission(grantee)); });
    // Guards the access to messages[0]. A failure here leaves the test, so the remaining cases
    // don't run.
    ASSERT_EQ(messages.size(), 1u);
    // Only the wording is compared, with the position cut off. If a message had no position, find
    // would return npos and substr would keep the whole text.
    EXPECT_EQ(messages[0].substr(0, messages[0].find(" at line ")), message);
  }
}

}  // namespace
}  // namespace corbel::tableau::model
