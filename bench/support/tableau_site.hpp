#pragma once
// The generated Tableau site of a mid-size company, as the loopback fake serves it. At scale 1:
// 1,500 users (Viewers, every fifth an Explorer, every tenth a Creator), 100 groups of about 30
// members (each user in two), 50 projects (10 at the top, the others below them), 500 workbooks
// with one view each and 100 data sources. Every project grants two groups and sets the default
// permissions of its workbooks and data sources for one; every workbook and data source grants a
// group, every fourth workbook a user as well, and every fifth view a group. Every count grows
// with the scale; scales below 1 give small sites of the same shape for trial runs.

#include "fakes/tableau_fake.hpp"

namespace corbel::bench {

struct TableauSiteSize {
  std::size_t users, groups, projects, workbooks, datasources;
};

TableauSiteSize tableau_site_size(double scale);

// Adds the site of `size` to the fake's (empty) site.
void fill_tableau_site(test::TableauFakeSite& site, const TableauSiteSize& size);

}  // namespace corbel::bench
