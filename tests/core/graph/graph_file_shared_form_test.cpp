// The graph file's matrix in its shared form, and the reading of files written cell by cell.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/graph/build/graph_editor.hpp"
#include "core/graph/file/graph_file.hpp"
#include "core/model/cell_row_sharing.hpp"
#include "graph_fixtures.hpp"
#include "shared_cells_fixture.hpp"
#include "support/test_support.hpp"

namespace corbel::core::graph {
namespace {

using namespace corbel::core::model;

const std::string kSharedFormStart(
    "\x89"
    "CORBEL\n",
    8);

const char kCellByCellFile[] =
    CORBEL_SOURCE_DIR "/tests/core/graph/data/shared-cells-graph-written-cell-by-cell";

// Every row of `got` holds the keys and cells of the same row of `expected`, in the same order.
void expect_same_rows_in_order(const AccessGraph& got, const AccessGraph& expected) {
  ASSERT_EQ(got.effective_permissions().size(), expected.effective_permissions().size());
  for (const auto& [user, row] : expected.effective_permissions()) {
    auto it = got.effective_permissions().find(user);
    ASSERT_NE(it, got.effective_permissions().end()) << user.index.value;
    const auto& other = it->second;
    ASSERT_EQ(other.size(), row.size()) << user.index.value;
    auto o = other.begin();
    for (const auto& [asset, cell] : row) {
      EXPECT_EQ(o->first, asset) << user.index.value;
      EXPECT_TRUE(same_cell(o->second, cell)) << user.index.value << " " << asset.index.value;
      ++o;
    }
  }
}

UserIndex user_slot(const AccessGraph& g, const std::string& name) {
  return UserIndex{*g.store().untyped_index_from_name(NodeName::user(name))};
}
AssetIndex asset_slot(const AccessGraph& g, std::vector<std::string> path, const char* type) {
  return AssetIndex{
      *g.store().untyped_index_from_name(fixtures::asset_name("sf", std::move(path), type))};
}

TEST(GraphFileSharedForm, AFileWrittenCellByCellReadsToTheCellsOfTheSharedFile) {
  const std::string cell_by_cell = test::read_text(kCellByCellFile);
  ASSERT_NE(cell_by_cell.substr(0, 8), kSharedFormStart);
  const AccessGraph original = fixtures::shared_cells_graph();
  const AccessGraph from_old = file::TEST_decode_access_graph(cell_by_cell);
  EXPECT_EQ(from_old, original);
  EXPECT_EQ(file::read_graph_file(kCellByCellFile), original);

  const std::string shared = file::TEST_encode_access_graph(original);
  EXPECT_EQ(shared.substr(0, 8), kSharedFormStart);
  EXPECT_LT(shared.size(), cell_by_cell.size());
  const AccessGraph from_shared = file::TEST_decode_access_graph(shared);
  EXPECT_EQ(from_shared, original);
  expect_same_rows_in_order(from_shared, from_old);
  expect_same_rows_in_order(from_shared, original);
  // What either file gave, written again, reads to the same rows in the same order.
  for (const AccessGraph* read : {&from_old, &from_shared}) {
    expect_same_rows_in_order(file::TEST_decode_access_graph(file::TEST_encode_access_graph(*read)),
                              *read);
  }
}

// What the file shares stays shared once loaded: equal rows are one row, and a cell many users
// hold is one cell.
TEST(GraphFileSharedForm, LoadingKeepsRowsAndCellsShared) {
  const AccessGraph loaded = file::TEST_decode_access_graph(
      file::TEST_encode_access_graph(fixtures::shared_cells_graph()));
  const auto& m = loaded.effective_permissions();
  EXPECT_TRUE(m.at(user_slot(loaded, "u4")).shares_with(m.at(user_slot(loaded, "u5"))));
  EXPECT_FALSE(m.at(user_slot(loaded, "u3")).shares_with(m.at(user_slot(loaded, "u4"))));
  const AssetIndex far_table = asset_slot(loaded, {"DB", "S1", "T0"}, "TABLE");
  const AssetIndex near_table = asset_slot(loaded, {"DB", "S0", "T4"}, "TABLE");
  const auto& unreachable = m.at(user_slot(loaded, "u2")).at(far_table);
  EXPECT_EQ(unreachable.size(), 3u);
  EXPECT_TRUE(unreachable.shares_with(m.at(user_slot(loaded, "u4")).at(far_table)));
  EXPECT_TRUE(unreachable.shares_with(m.at(user_slot(loaded, "u4")).at(near_table)));
  // The rows of u4 and u5 hold their defaults only; that of u2 its reachable tables besides.
  EXPECT_EQ(m.at(user_slot(loaded, "u4")).layout(), m.at(user_slot(loaded, "u2")).layout());
}

// A row is written in whatever form it holds itself: over a layout of its own, over a layout
// with a group no key takes, with keys outside its layout. Each reads back to the same cells in
// the same order.
TEST(GraphFileSharedForm, RowsInEveryFormReadBackInTheirOrder) {
  AccessGraph graph = fixtures::shared_cells_graph();
  const AssetIndex t0 = asset_slot(graph, {"DB", "S1", "T0"}, "TABLE");
  const AssetIndex t1 = asset_slot(graph, {"DB", "S0", "T4"}, "TABLE");
  const EffectivePermissionSet denied{
      EffectivePermission("SELECT", PermissionMode::deny(), {"no usage"})};
  const EffectivePermissionSet granted{
      EffectivePermission("SELECT", PermissionMode::allow(), {"granted"})};
  auto layout = [&](std::uint32_t group_count) {
    auto* l = new CellRowLayout<AssetIndex>();
    l->keys = {t1, t0};
    l->groups = {0, 1};
    l->group_count = group_count;
    l->index();
    return SharedBlock<CellRowLayout<AssetIndex>>(l);
  };
  FlatHashMap<std::uint32_t, EffectivePermissionSet> exceptions;
  exceptions.try_emplace(1u, granted);
  std::vector<EffectivePermissionSet> two{denied, denied};
  std::vector<EffectivePermissionSet> three{denied, granted, denied};
  CellRow<AssetIndex> own(layout(2), two, exceptions);
  CellRow<AssetIndex> unused_group(layout(3), three, {});
  CellRow<AssetIndex> extra(layout(2), two, {});
  extra.insert_or_assign(asset_slot(graph, {"DB", "S0", "T2"}, "TABLE"), granted);
  auto& matrix = build::GraphEditor(graph).effective_permissions();
  matrix.insert_or_assign(user_slot(graph, "u2"), own);
  matrix.insert_or_assign(user_slot(graph, "u3"), unused_group);
  matrix.insert_or_assign(user_slot(graph, "u4"), extra);

  const AccessGraph read = file::TEST_decode_access_graph(file::TEST_encode_access_graph(graph));
  EXPECT_EQ(read, graph);
  expect_same_rows_in_order(read, graph);
}

// The shared file of a graph whose rows were built by the graph build holds each cell text once.
TEST(GraphFileSharedForm, EachTextIsWrittenOnce) {
  const std::string shared = file::TEST_encode_access_graph(fixtures::shared_cells_graph());
  const std::string cell_by_cell = test::read_text(kCellByCellFile);
  const std::string reason = "User does not have usage on the parent db and schema.";
  auto occurrences = [](const std::string& bytes, const std::string& text) {
    std::size_t n = 0;
    for (auto at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_GT(occurrences(cell_by_cell, reason), 20u);
  EXPECT_EQ(occurrences(shared, reason), 1u);
  EXPECT_EQ(occurrences(shared, "Explicitly granted."), 1u);
}

// A file in the shared form is no graph to a reader of files written cell by cell: its first
// bytes, read as a node count, are more nodes than any file holds.
TEST(GraphFileSharedForm, TheMarkerIsRefusedAsACellByCellGraph) {
  std::string bytes = file::TEST_encode_access_graph(fixtures::shared_cells_graph());
  bytes[1] = 'X';  // no longer the marker, so read as a file written cell by cell
  auto chain = fixtures::error_messages([&] { file::TEST_decode_access_graph(bytes); });
  ASSERT_FALSE(chain.empty());
  EXPECT_NE(chain.front().find("exceeds the"), std::string::npos) << chain.front();
  EXPECT_NE(chain.front().find("at byte 0"), std::string::npos) << chain.front();
}

// Cut at every byte of its tables of cells, layouts, rows and users, and at every eleventh byte
// before them (the small fixture of the byte tests is cut at every byte).
TEST(GraphFileSharedForm, EveryTruncationFails) {
  const std::string bytes = file::TEST_encode_access_graph(fixtures::shared_cells_graph());
  const std::size_t tables = bytes.find("User does not have usage");
  ASSERT_NE(tables, std::string::npos);
  for (std::size_t n = 0; n < bytes.size(); n += n < tables ? 11 : 1) {
    EXPECT_THROW(file::TEST_decode_access_graph(bytes.substr(0, n)), Error) << n;
  }
}

}  // namespace
}  // namespace corbel::core::graph
