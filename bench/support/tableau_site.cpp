#include "support/tableau_site.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "support/account_scale.hpp"

namespace corbel::bench {

namespace {

std::string id(const char* prefix, std::size_t n) { return prefix + std::to_string(n); }

}  // namespace

TableauSiteSize tableau_site_size(double scale) {
  return {.users = scaled_count(1'500, scale),
          .groups = scaled_count(100, scale),
          .projects = std::max<std::size_t>(2, scaled_count(50, scale)),
          .workbooks = scaled_count(500, scale),
          .datasources = scaled_count(100, scale)};
}

void fill_tableau_site(test::TableauFakeSite& site, const TableauSiteSize& size) {
  using test::tableau_grantee_entry;
  for (std::size_t u = 0; u < size.users; ++u) {
    const char* role = u % 10 == 0 ? "Creator" : u % 5 == 0 ? "Explorer" : "Viewer";
    site.users.push_back(test::tableau_user_item(id("u", u), id("user", u), role));
    site.group_members[id("g", u % size.groups)].push_back(id("u", u));
    const std::size_t second = (u * 7 + 3) % size.groups;
    if (second != u % size.groups) site.group_members[id("g", second)].push_back(id("u", u));
  }
  for (std::size_t g = 0; g < size.groups; ++g) {
    site.groups.push_back(test::tableau_group_item(id("g", g), id("Group ", g)));
  }
  const std::size_t top_projects = std::max<std::size_t>(1, size.projects / 5);
  for (std::size_t p = 0; p < size.projects; ++p) {
    const std::string project = id("p", p);
    site.projects.push_back(test::tableau_project_item(
        project, id("Project ", p),
        p < top_projects ? std::nullopt : std::optional(id("p", p % top_projects))));
    // Two groups apart: a site lists each grantee once.
    const std::size_t reader = p % size.groups;
    const std::size_t writer =
        (reader + 1 + (p * 2) % std::max<std::size_t>(1, size.groups - 1)) % size.groups;
    auto entries = nlohmann::json::array(
        {tableau_grantee_entry("group", id("g", reader), {{"Read", "Allow"}})});
    if (writer != reader) {
      entries.push_back(
          tableau_grantee_entry("group", id("g", writer), {{"Read", "Allow"}, {"Write", "Allow"}}));
    }
    site.permissions["projects/" + project] = std::move(entries);
    site.default_permissions[project + "/workbooks"] = nlohmann::json::array(
        {tableau_grantee_entry("group", id("g", p % size.groups),
                               {{"Read", "Allow"}, {"Filter", "Allow"}, {"ExportData", "Deny"}})});
    site.default_permissions[project + "/datasources"] = nlohmann::json::array(
        {tableau_grantee_entry("group", id("g", p % size.groups), {{"Connect", "Allow"}})});
  }
  for (std::size_t w = 0; w < size.workbooks; ++w) {
    const std::string workbook = id("w", w);
    const std::string project = id("p", w % size.projects);
    auto item = test::tableau_workbook_item(workbook, id("Workbook ", w), project);
    item["owner"]["luid"] = id("u", (w * 10) % size.users);
    site.workbooks.push_back(std::move(item));
    auto entries = nlohmann::json::array({tableau_grantee_entry(
        "group", id("g", (w * 11) % size.groups),
        {{"Read", "Allow"}, {"Filter", "Allow"}, {"ExportImage", "Allow"}})});
    if (w % 4 == 0) {
      entries.push_back(tableau_grantee_entry("user", id("u", (w * 13 + 1) % size.users),
                                              {{"Read", "Allow"}, {"ExportData", "Allow"}}));
    }
    site.permissions["workbooks/" + workbook] = std::move(entries);

    const std::string view = id("v", w);
    site.views.push_back(test::tableau_view_item(view, id("View ", w), project, workbook));
    if (w % 5 == 0) {
      site.permissions["views/" + view] = nlohmann::json::array({tableau_grantee_entry(
          "group", id("g", (w * 17 + 2) % size.groups), {{"Read", "Allow"}, {"Filter", "Deny"}})});
    }
  }
  for (std::size_t d = 0; d < size.datasources; ++d) {
    const std::string datasource = id("d", d);
    site.datasources.push_back(
        test::tableau_content_item(datasource, id("Data source ", d), id("p", d % size.projects)));
    site.permissions["datasources/" + datasource] = nlohmann::json::array({tableau_grantee_entry(
        "group", id("g", (d * 7) % size.groups), {{"Read", "Allow"}, {"Connect", "Allow"}})});
  }
}

}  // namespace corbel::bench
