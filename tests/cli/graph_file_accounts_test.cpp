// The effective permissions of generated accounts, from each platform's indexed evaluation and
// from its rules evaluated one user and asset at a time, come back from the graph file cell for
// cell and in their order.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/graph/matrix_through_graph_file.hpp"
#include "snowflake/model/effective_permissions.hpp"
#include "snowflake/model/generated_account.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/model/role_grant_map.hpp"
#include "tableau/model/effective_permissions.hpp"
#include "tableau/model/site_maker.hpp"

namespace corbel {
namespace {

using core::connectors::LocalEffectivePermissions;
using core::graph::fixtures::expect_matrix_survives_graph_file;
using core::model::cual::Cual;

// Builds accounts from fixed seeds, so a failure can be repeated, and computes their permissions
// twice: by the platform's bulk evaluation and by asking its rules about single user and asset
// pairs. Both matrices go through the graph file helper, which is given a lookup from asset to
// type name. The counts it returns are then compared, so that an evaluation yielding too few cells
// cannot pass unnoticed.
TEST(GraphFileAccounts, GeneratedSnowflakeAccountsKeepEveryCell) {
  using namespace snowflake::model;
  for (const unsigned seed : {21u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const FetchedRows fetched = generated_account(seed);
    const auto map = build_role_grant_map(fetched);
    const std::string& account = fetched.settings.cual_account;
    // Keyed by the asset's text form. The lookup below uses at(), which throws for an asset not
    // entered here, so databases and schemas need entries besides the objects.
    std::map<std::string, std::string> types;
    for (const auto& object : fetched.objects) {
      types[cual_for_object(account, object).to_string()] =
          object.kind == ObjectKind::View ? "VIEW" : "TABLE";
    }
    for (const auto& database : fetched.databases) {
      types[cual_for_database(account, database).to_string()] = "DATABASE";
    }
    for (const auto& schema : fetched.schemas) {
      types[cual_for_schema(account, schema).to_string()] = "SCHEMA";
    }
    const auto type_of = [&](const Cual& cual) { return types.at(cual.to_string()); };

    const auto indexed = get_effective_permissions(fetched, map);
    LocalEffectivePermissions rules;
    for (const auto& user : fetched.users) {
      auto& row = rules[user.name];
      for (const auto& object : fetched.objects) {
        // A second object with the same cual would leave the first cell in place, and the exact
        // count below would then fall short.
        row.try_emplace(cual_for_object(account, object),
                        object_permissions(fetched, map, user, object));
      }
    }
    // One cell per user and object: 3 users and 4 objects would make 12.
    const std::size_t object_cells = fetched.users.size() * fetched.objects.size();
    // The indexed matrix must hold more than the object cells, whereas the rules were asked about
    // objects alone and must match exactly.
    EXPECT_GT(expect_matrix_survives_graph_file(indexed, type_of), object_cells);
    EXPECT_EQ(expect_matrix_survives_graph_file(rules, type_of), object_cells);
  }
}

TEST(GraphFileAccounts, GeneratedTableauSitesKeepEveryCell) {
  using namespace tableau::model;
  const CualPrefix prefix("srv", "site");
  for (const unsigned seed : {3U, 11U}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Environment env = SiteMaker(seed).make(60);
    const auto written = effective_permissions_of_site(prefix, env);
    // Joins the site's users with the row ids of the written matrix, so the rules are also asked
    // about an id that appears in just one of them.
    std::set<std::string> ids;
    for (const auto& [id, user] : env.users) ids.insert(id);
    for (const auto& [id, row] : written) ids.insert(id);
    LocalEffectivePermissions rules;
    std::map<std::string, std::string> types;
    for (const auto type : kAllAssetTypes) {
      visit_asset_map(env, type, [&](const auto& assets) {
        for (const auto& [asset_id, asset] : assets) {
          const auto cual = asset_cual(prefix, asset, env, diagnostics::silent());
          types[cual.to_string()] = std::to_string(static_cast<int>(type));
          for (const auto& user_id : ids) {
            // An empty result means no cell for this pair, and no row is created for a user who
            // has none.
            if (auto cell = effective_permission_rules(env, type, asset_id, user_id)) {
              rules[user_id].try_emplace(cual, std::move(*cell));
            }
          }
        }
      });
    }
    const auto type_of = [&](const Cual& cual) { return types.at(cual.to_string()); };
    const std::size_t from_writer = expect_matrix_survives_graph_file(written, type_of);
    // Guards against a nearly empty site: with 10 users, more than 700 cells are needed.
    EXPECT_GT(from_writer, env.users.size() * 70);
    EXPECT_EQ(expect_matrix_survives_graph_file(rules, type_of), from_writer);
  }
}

}  // namespace
}  // namespace corbel
