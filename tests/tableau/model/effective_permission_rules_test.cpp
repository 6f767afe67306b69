// The indexed, threaded writer of the effective permissions against the rules evaluated one user
// and asset at a time, over generated sites: users of every site role (some listed by groups with
// an older record, some named only by grants), groups with overlapping members, owners (some
// missing), project chains with leaders allowed and denied to users and groups, assets with few
// and with many grants, and the grants in the order generated and with the group entries first.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "core/model/cell_row_sharing.hpp"
#include "tableau/model/capability_tables.hpp"
#include "tableau/model/connector_assets.hpp"
#include "tableau/model/effective_permissions.hpp"
#include "tableau/model/site_maker.hpp"
#include "tableau/sample_records.hpp"

namespace corbel::tableau::model {
namespace {

using core::model::EffectivePermissionSet;
using core::model::PermissionMode;

const CualPrefix kRulesPrefix("srv", "site");

// The site with every asset's grants listed group entries first, as Tableau's answers list them.
Environment with_group_entries_first(Environment env) {
  auto reorder = [](auto& assets) {
    for (auto& [id, asset] : assets) {
      std::stable_partition(
          asset.permissions.begin(), asset.permissions.end(),
          [](const Permission& p) { return std::holds_alternative<Group>(p.grantee); });
    }
  };
  reorder(env.projects);
  reorder(env.datasources);
  reorder(env.flows);
  reorder(env.lenses);
  reorder(env.metrics);
  reorder(env.views);
  reorder(env.workbooks);
  return env;
}

// Every cell of the matrix is the rules' cell, and every cell the rules give is in the matrix.
// Returns the number of cells compared and how many held an Allow.
std::pair<std::size_t, std::size_t> expect_writer_follows_the_rules(
    const Environment& env, const LocalEffectivePermissions& matrix) {
  std::set<std::string> ids;
  for (const auto& [id, user] : env.users) ids.insert(id);
  for (const auto& [id, row] : matrix) ids.insert(id);
  std::size_t cells = 0;
  std::size_t allowed = 0;
  for (const auto type : kAllAssetTypes) {
    visit_asset_map(env, type, [&](const auto& assets) {
      for (const auto& [asset_id, asset] : assets) {
        const auto cual = asset_cual(kRulesPrefix, asset, env, diagnostics::silent());
        for (const auto& user_id : ids) {
          const auto rules = effective_permission_rules(env, type, asset_id, user_id);
          const EffectivePermissionSet* got = nullptr;
          if (const auto row = matrix.find(user_id); row != matrix.end()) {
            if (const auto cell = row->second.find(cual); cell != row->second.end()) {
              got = &cell->second;
            }
          }
          if (!rules) {
            EXPECT_EQ(got, nullptr) << user_id << " on " << cual.to_string();
            continue;
          }
          ++cells;
          if (got == nullptr) {
            ADD_FAILURE() << "no cell for " << user_id << " on " << cual.to_string();
            continue;
          }
          EXPECT_EQ(*got, *rules) << user_id << " on " << cual.to_string();
          for (const auto& entry : *got) {
            if (entry.mode == PermissionMode::allow()) {
              ++allowed;
              break;
            }
          }
        }
      }
    });
  }
  return {cells, allowed};
}

TEST(EffectivePermissionRules, TheWriterGivesTheRulesCellsInEitherEntryOrder) {
  for (const unsigned seed : {3U, 11U, 29U}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Enough users for the rows to be written by several threads.
    const Environment generated = SiteMaker(seed).make(seed == 3U ? 520 : 60);
    const Environment groups_first = with_group_entries_first(generated);
    const auto matrix = effective_permissions_of_site(kRulesPrefix, generated);
    const auto [cells, allowed] = expect_writer_follows_the_rules(generated, matrix);
    EXPECT_GT(cells, generated.users.size() * 70);
    EXPECT_GT(allowed, cells / 20);  // the site is not trivially all denied
    // The order of the entries plays no part.
    EXPECT_EQ(effective_permissions_of_site(kRulesPrefix, groups_first), matrix);
  }
}

// The rows of a site are held shared: a default cell per kind with only the cells that differ,
// and users whose rows are equal hold one block.
TEST(EffectivePermissionRules, EqualRowsAreOneBlockAndDefaultsHoldMostCells) {
  const Environment generated = SiteMaker(3U).make(120);
  const auto matrix = effective_permissions_of_site(kRulesPrefix, generated);
  std::size_t cells = 0;
  std::size_t kept = 0;
  std::vector<const core::model::CellRow<core::model::cual::Cual>*> rows;
  for (const auto& [id, row] : matrix) {
    cells += row.size();
    if (row.exceptions() != nullptr) kept += row.exceptions()->size();
    rows.push_back(&row);
  }
  EXPECT_LT(kept, cells / 2);
  std::size_t equal_pairs = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      if (*rows[i] == *rows[j]) {
        ++equal_pairs;
        EXPECT_TRUE(rows[i]->shares_with(*rows[j]));
      }
    }
  }
  EXPECT_GT(equal_pairs, 0u);  // the site has users that hold the same
}

// The rows of a site list their cells in the order of rows written cell by cell: on a site of one
// kind, the rows of the whole site and those of the kind's own evaluation come in one order,
// with users enough for the rows to have been written from several starting points.
TEST(EffectivePermissionRules, SiteRowsKeepTheOrderOfRowsWrittenCellByCell) {
  Environment env = SiteMaker(3U).make(520);
  env.flows.clear();
  env.lenses.clear();
  env.datasources.clear();
  env.workbooks.clear();
  env.metrics.clear();
  env.views.clear();
  ASSERT_FALSE(env.projects.empty());
  const auto site = effective_permissions_of_site(kRulesPrefix, env);
  const auto kind = get_effective_permissions(kRulesPrefix, env, TableauAssetType::Project,
                                              diagnostics::silent());
  ASSERT_EQ(site.size(), kind.size());
  for (const auto& [id, row] : kind) {
    const auto& site_row = site.at(id);
    ASSERT_EQ(site_row.size(), row.size()) << id;
    auto it = site_row.begin();
    for (const auto& [cual, cell] : row) {
      EXPECT_EQ(it->first, cual) << id;
      EXPECT_TRUE(core::model::same_cell(it->second, cell)) << id << " " << cual.to_string();
      ++it;
    }
  }
}

TEST(EffectivePermissionRules, AnAssetTheSiteLacksIsAnError) {
  const Environment env = SiteMaker(5).make(10);
  EXPECT_THROW(effective_permission_rules(env, TableauAssetType::Workbook, "v1", "u1"), Error);
}

}  // namespace
}  // namespace corbel::tableau::model
