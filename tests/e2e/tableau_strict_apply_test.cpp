// `corbel apply` on a Tableau site whose fake refuses what the platform's request schema refuses:
// on every content kind, the asset permissions and the project's default permissions of users and
// groups are brought back to what the project files say after the site changed under them
// (grants taken away, grants added, modes flipped, project leaders), and the site takes every
// request it is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/tableau_project.hpp"
#include "fakes/tableau_fake.hpp"
#include "support/project_with_home.hpp"

namespace corbel {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kStrictSecret = "pat-secret-strict-58";

// Grantee ("user u1", "group g1") -> capability -> mode.
using Grants = std::map<std::string, std::map<std::string, std::string>>;
// "<collection>/<id>" (or "<project id>/<collection>" for defaults) -> its grants.
using SiteGrants = std::map<std::string, Grants>;

json entries(const Grants& grants) {
  json list = json::array();
  for (const auto& [grantee, capabilities] : grants) {
    const auto space = grantee.find(' ');
    list.push_back(test::tableau_grantee_entry(grantee.substr(0, space), grantee.substr(space + 1),
                                               capabilities));
  }
  return list;
}

Grants grants_of(const json& list) {
  Grants out;
  for (const auto& entry : list) {
    for (const char* kind : {"user", "group"}) {
      if (!entry.contains(kind)) continue;
      auto& held = out[std::string(kind) + " " + entry[kind].value("id", "")];
      for (const auto& capability : entry["capabilities"]["capability"]) {
        held[capability.value("name", "")] = capability.value("mode", "");
      }
    }
  }
  std::erase_if(out, [](const auto& grantee) { return grantee.second.empty(); });
  return out;
}

// The content of every kind, each with its second capability beside Read.
const std::vector<std::pair<std::string, std::string>> kAssets = {
    {"projects/p1", "Write"},   {"datasources/d1", "Delete"}, {"flows/f1", "Delete"},
    {"workbooks/w1", "Delete"}, {"views/v1", "Delete"},       {"metrics/m1", "Delete"},
    {"lenses/l1", "Delete"}};
const std::vector<std::pair<std::string, std::string>> kDefaults = {{"p1/workbooks", "Delete"},
                                                                    {"p1/datasources", "Delete"},
                                                                    {"p1/flows", "Delete"},
                                                                    {"p1/metrics", "Delete"},
                                                                    {"p1/lenses", "Delete"}};

class TableauStrictApply : public test::ProjectWithHome {
 protected:
  void SetUp() override {
    fake_.accept_token("ci", kStrictSecret);
    test::finance_site(fake_);
    {
      auto site = fake_.site();
      site->datasources = {test::tableau_content_item("d1", "Orders", "p1")};
      site->flows = {test::tableau_content_item("f1", "Prep", "p1")};
      site->views = {test::tableau_view_item("v1", "Summary", "p1", "w1")};
      site->metrics = {test::tableau_metric_item("m1", "Margin", "p1", "v1")};
      site->lenses = {test::tableau_lens_item("l1", "Ask", "p1", "d1")};
    }
    write_config("\n  tab:\n    type: tableau\n");
    write_credentials(test::tableau_token_credentials(fake_, kStrictSecret));
  }

  test::ProcessResult run(std::vector<std::string> args) {
    return corbel(std::move(args),
                  {{"SSL_CERT_FILE", fake_.ca_bundle_path().string()}, {"NO_COLOR", "1"}});
  }

  void set_grants(const SiteGrants& assets, const SiteGrants& defaults) {
    auto site = fake_.site();
    site->permissions.clear();
    site->default_permissions.clear();
    for (const auto& [key, grants] : assets) site->permissions[key] = entries(grants);
    for (const auto& [key, grants] : defaults) site->default_permissions[key] = entries(grants);
  }

  SiteGrants held(bool defaults) {
    SiteGrants out;
    auto site = fake_.site();
    for (const auto& [key, list] : defaults ? site->default_permissions : site->permissions) {
      Grants grants = grants_of(list);
      if (!grants.empty()) out[key] = std::move(grants);
    }
    return out;
  }

  test::TableauFake fake_;
};

// What the files say (`wanted`, given to the site, fetched and written by bootstrap), then what
// the site holds when the apply starts (`found`), for every asset and default; the apply brings
// the site back to `wanted`.
TEST_F(TableauStrictApply, EveryKindReturnsToWhatTheFilesSay) {
  using Change = std::function<Grants(const std::string& second)>;
  struct Case {
    const char* label;
    Change wanted;
    Change found;
    // Whether the apply sends a permissions PUT at all.
    bool puts;
  };
  const std::vector<Case> cases = {
      {"a user only loses a capability (removals only)",
       [](const std::string&) {
         return Grants{{"user u1", {{"Read", "Allow"}}}};
       },
       [](const std::string& second) {
         return Grants{{"user u1", {{"Read", "Allow"}, {second, "Allow"}}}};
       },
       false},
      {"users and groups gain capabilities",
       [](const std::string& second) {
         return Grants{{"user u1", {{"Read", "Allow"}, {second, "Deny"}}},
                       {"group g1", {{"Read", "Allow"}}}};
       },
       [](const std::string&) {
         return Grants{{"user u1", {{"Read", "Allow"}}}};
       },
       true},
      {"modes flip while another grant only loses",
       [](const std::string&) {
         return Grants{{"user u1", {{"Read", "Deny"}}}, {"group g1", {{"Read", "Allow"}}}};
       },
       [](const std::string& second) {
         return Grants{{"user u1", {{"Read", "Allow"}}},
                       {"group g1", {{"Read", "Deny"}, {second, "Allow"}}}};
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SiteGrants wanted_assets, found_assets, wanted_defaults, found_defaults;
    for (const auto& [key, second] : kAssets) {
      wanted_assets[key] = c.wanted(second);
      found_assets[key] = c.found(second);
    }
    for (const auto& [key, second] : kDefaults) {
      wanted_defaults[key] = c.wanted(second);
      found_defaults[key] = c.found(second);
    }
    set_grants(wanted_assets, wanted_defaults);
    auto r = run({"fetch"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = run({"bootstrap", "-n", "--overwrite"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    set_grants(found_assets, found_defaults);
    fake_.reset_records();
    r = run({"apply"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("0 failed requests")) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("=> failed"))) << r.out;
    bool put = false;
    for (const auto& record : fake_.requests()) put = put || record.method == "PUT";
    EXPECT_EQ(put, c.puts);
    EXPECT_EQ(held(false), wanted_assets);
    EXPECT_EQ(held(true), wanted_defaults);
    r = run({"plan"});
    EXPECT_THAT(r.out, Not(HasSubstr("PUT "))) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("DELETE "))) << r.out;
  }
}

// A group made project leader of a project and a user no longer one: the capability the nested
// projects show for it is Tableau's own and never sent.
TEST_F(TableauStrictApply, ProjectLeadersAreGivenAndTakenAway) {
  {
    auto site = fake_.site();
    site->projects.push_back(test::tableau_project_item("p2", "Nested", std::string("p1")));
  }
  const SiteGrants wanted = {
      {"projects/p1", {{"group g1", {{"ProjectLeader", "Allow"}}}}},
      {"projects/p2", {{"group g1", {{"InheritedProjectLeader", "Allow"}}}}}};
  const SiteGrants found = {{"projects/p1", {{"user u1", {{"ProjectLeader", "Allow"}}}}},
                            {"projects/p2", {{"user u1", {{"InheritedProjectLeader", "Allow"}}}}}};
  set_grants(wanted, {});
  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  set_grants(found, {});
  fake_.reset_records();
  r = run({"apply"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("InheritedProjectLeader"))) << r.out;
  const auto now = held(false);
  ASSERT_TRUE(now.contains("projects/p1"));
  EXPECT_EQ(now.at("projects/p1"), (Grants{{"group g1", {{"ProjectLeader", "Allow"}}}}));
}

// Tableau's mark on nested projects cannot be granted: a project file that holds it is refused
// with its place and what to write instead, before anything is planned.
TEST_F(TableauStrictApply, AProjectFileGrantingTheInheritedLeaderMarkIsRefused) {
  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string file = "assets/tab/Finance (project)/Finance (project).yaml";
  ASSERT_TRUE(std::filesystem::exists(project_ / file));
  const std::string text = read(file);
  write(file, text + (text.find("policies:") == std::string::npos ? "policies:\n" : "") +
                  "  - groups: [tab::Finance]\n    privileges:\n      - AllowProjectLeader\n"
                  "      - AllowInheritedProjectLeader\n");
  fake_.reset_records();
  for (const char* command : {"plan", "apply"}) {
    SCOPED_TRACE(command);
    r = run({command});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_THAT(r.err, ::testing::ContainsRegex(
                           "Finance \\(project\\)\\.yaml: the privilege "
                           "`AllowInheritedProjectLeader` at line [0-9]+ column 9 cannot be "
                           "granted: Tableau marks nested projects with InheritedProjectLeader "
                           "where a parent project's leader reaches them, and no request may set "
                           "it; grant `AllowProjectLeader` on the parent project instead"))
        << r.err;
  }
  EXPECT_TRUE(test::tableau_writes(fake_).empty());
}

}  // namespace
}  // namespace corbel
