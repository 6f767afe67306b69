/*
 * Pins how effective permissions combine, from a single permission up to rows of a matrix. Two
 * permissions for one privilege merge by their modes, a cell merges privilege by privilege, and a
 * row merges cell by cell under its column keys. Cells are sets that share storage between copies
 * until one changes, so several tests watch shares_with and begin() as well as the contents.
 * Comparisons take in the reasons too, so a merge that gets the mode right but the reasons wrong
 * still fails.
 */
#include "core/model/matrix.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../graph/graph_fixtures.hpp"
#include "support/permission_matrix.hpp"

namespace corbel::core::model {
namespace {

// The reasons come by value so that a case can write them as a braced list in place; their order
// is kept and matters to equality.
EffectivePermission ep(const std::string& privilege, PermissionMode mode,
                       std::vector<std::string> reasons) {
  return EffectivePermission(privilege, std::move(mode), std::move(reasons));
}

// The words allow and deny map to the fixed modes in any letter case; other text becomes an
// other-mode that holds the lowered text. The word none is text like any other here, and empty
// text is accepted as an empty other-mode.
TEST(PermissionModeFromStr, LowerCasesAndNeverYieldsNone) {
  struct Case {
    std::string text;
    PermissionMode mode;
  };
  // The last literal is split after its escape because C is a hex digit, so \x89C would be read as
  // one escape. Its bytes C3 89 must lower to C3 A9, which an ASCII-only lowering would leave
  // alone.
  const std::vector<Case> cases = {
      {"allow", PermissionMode::allow()},
      {"ALLOW", PermissionMode::allow()},
      {"DeNy", PermissionMode::deny()},
      {"Read", PermissionMode::other_mode("read")},
      {"", PermissionMode::other_mode("")},
      {"none", PermissionMode::other_mode("none")},
      {"\xC3\x89"
       "CRIRE",
       PermissionMode::other_mode("\xC3\xA9"
                                  "crire")},  // full Unicode mapping
  };
  for (const auto& c : cases) EXPECT_EQ(PermissionMode::from_str(c.text), c.mode) << c.text;
}

TEST(EffectivePermissionMerge, ModesDecide) {
  auto p = ep("SELECT", PermissionMode::allow(), {"a"});
  // Equal modes append the incoming reasons in order and keep duplicates: {a} with {b, a} gives
  // {a, b, a}.
  p.merge(ep("SELECT", PermissionMode::allow(), {"b", "a"}));
  EXPECT_EQ(p, ep("SELECT", PermissionMode::allow(), {"a", "b", "a"}));

  // Different modes take both mode and reasons from the incoming permission, so the three reasons
  // gathered so far are dropped and c alone remains.
  p.merge(ep("SELECT", PermissionMode::deny(), {"c"}));
  EXPECT_EQ(p, ep("SELECT", PermissionMode::deny(), {"c"}));

  // Two other-modes with different texts count as different modes: y replaces x, and reason a goes
  // with it.
  auto o = ep("SELECT", PermissionMode::other_mode("x"), {"a"});
  o.merge(ep("SELECT", PermissionMode::other_mode("y"), {"b"}));
  EXPECT_EQ(o, ep("SELECT", PermissionMode::other_mode("y"), {"b"}));

  auto before = ep("SELECT", PermissionMode::allow(), {"a"});
  auto target = before;
  // A merge across privileges throws, and the target must come out of it unchanged, which the
  // comparison with `before` checks.
  auto chain = graph::fixtures::error_messages(
      [&] { target.merge(ep("INSERT", PermissionMode::deny(), {"b"})); });
  EXPECT_EQ(chain, std::vector<std::string>{"effective permission privileges didn't match"});
  EXPECT_EQ(target, before);
}

TEST(EffectivePermissionSetTest, OnePerPrivilege) {
  EffectivePermissionSet set;
  EXPECT_TRUE(set.insert(ep("SELECT", PermissionMode::allow(), {"a"})));
  // The privilege is the key. insert refuses a second SELECT and reports false, so the first
  // permission, allow, stays; overwriting takes replace.
  EXPECT_FALSE(set.insert(ep("SELECT", PermissionMode::deny(), {"b"})));
  EXPECT_EQ(set.size(), 1u);
  EXPECT_EQ(set.find("SELECT")->mode, PermissionMode::allow());
  set.replace(ep("SELECT", PermissionMode::deny(), {"b"}));
  EXPECT_EQ(set.find("SELECT")->mode, PermissionMode::deny());
  // Equality looks at the whole permission, in any order.
  EffectivePermissionSet x{ep("A", PermissionMode::allow(), {}),
                           ep("B", PermissionMode::deny(), {})};
  EffectivePermissionSet y{ep("B", PermissionMode::deny(), {}),
                           ep("A", PermissionMode::allow(), {})};
  // Holds the same privileges as x but with B allowed, so an equality that looked at privileges
  // alone would miss the difference.
  EffectivePermissionSet z{ep("B", PermissionMode::allow(), {}),
                           ep("A", PermissionMode::allow(), {})};
  EXPECT_EQ(x, y);
  EXPECT_NE(x, z);
}

// Copies share one block of permissions until one of them changes: the change is its own.
TEST(EffectivePermissionSetTest, CopiesShareUntilOneOfThemChanges) {
  EffectivePermissionSet original{ep("SELECT", PermissionMode::allow(), {"a"})};
  EffectivePermissionSet copy = original;
  EXPECT_TRUE(copy.shares_with(original));
  // Equal pointers show that both sets read the very same permissions, not merely equal ones.
  EXPECT_EQ(copy.begin(), original.begin());

  // Inserting a privilege that is present changes nothing, so the block stays shared.
  EXPECT_FALSE(copy.insert(ep("SELECT", PermissionMode::deny(), {"b"})));
  EXPECT_TRUE(copy.shares_with(original));
  // Taking an absent privilege yields nullopt and counts as no change, so it must not split the
  // block either.
  EXPECT_EQ(copy.take("INSERT"), std::nullopt);
  EXPECT_TRUE(copy.shares_with(original));

  // A change of the original leaves the copy as it was.
  EXPECT_TRUE(original.insert(ep("INSERT", PermissionMode::allow(), {"a"})));
  EXPECT_FALSE(copy.shares_with(original));
  EXPECT_EQ(original.size(), 2u);
  EXPECT_EQ(copy, EffectivePermissionSet{ep("SELECT", PermissionMode::allow(), {"a"})});

  // And the reverse: a change of a copy leaves the original alone.
  EffectivePermissionSet second = original;
  second.replace(ep("SELECT", PermissionMode::deny(), {"c"}));
  EXPECT_EQ(original.find("SELECT")->mode, PermissionMode::allow());
  EXPECT_EQ(second.find("SELECT")->mode, PermissionMode::deny());
  EffectivePermissionSet third = original;
  // take removes INSERT from third's own block and hands it out, while original goes on holding
  // it.
  const auto taken = third.take("INSERT");
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, ep("INSERT", PermissionMode::allow(), {"a"}));
  EXPECT_EQ(third.size(), 1u);
  EXPECT_TRUE(original.contains("INSERT"));
  EffectivePermissionSet fourth = original;
  // Reserving room must not alter the contents, and the insert that follows must land in a block
  // of fourth's own, not in the one original reads.
  fourth.reserve(10);
  EXPECT_EQ(fourth, original);
  EXPECT_TRUE(fourth.insert(ep("DELETE", PermissionMode::allow(), {})));
  EXPECT_FALSE(original.contains("DELETE"));

  // The only holder of a block changes it in place.
  const EffectivePermission* before = third.begin();
  // third has had a block of its own since the take above, which left one permission in a block
  // that had held two. The pointer stays the same because the new permission fits there, and the
  // replace after it overwrites in place.
  EXPECT_TRUE(third.insert(ep("UPDATE", PermissionMode::allow(), {})));
  third.replace(ep("UPDATE", PermissionMode::deny(), {}));
  EXPECT_EQ(third.begin(), before);

  // Assignment shares; the assigned-to set's own block goes away with its last holder.
  second = original;
  EXPECT_TRUE(second.shares_with(original));
  // The move passes on second's hold on the block, so moved shares with original and nothing is
  // copied.
  EffectivePermissionSet moved = std::move(second);
  EXPECT_TRUE(moved.shares_with(original));
  EXPECT_TRUE(second.empty());  // NOLINT(bugprone-use-after-move): a moved-from set is empty
}

TEST(EffectivePermissionSetTest, EmptySetsHoldNothingAndCompareEqual) {
  const EffectivePermissionSet empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(empty.find("SELECT"), nullptr);
  // A set emptied by take must equal one that has held nothing, so equality has to go by contents
  // and not by whether a block exists.
  EffectivePermissionSet emptied{ep("SELECT", PermissionMode::allow(), {})};
  EXPECT_TRUE(emptied.take("SELECT").has_value());
  EXPECT_TRUE(emptied.empty());
  EXPECT_EQ(emptied, empty);
  EffectivePermissionSet reserved;
  reserved.reserve(0);
  EXPECT_TRUE(reserved.shares_with(empty));  // no block for nothing
  // Reserved room without permissions must not show: the set still equals an empty one and has
  // nothing to iterate.
  reserved.reserve(3);
  EXPECT_EQ(reserved, empty);
  EXPECT_EQ(reserved.begin(), reserved.end());
}

// Copies made and dropped on several threads at once leave the shared block intact.
TEST(EffectivePermissionSetTest, CopiesOnSeveralThreadsKeepTheBlockAlive) {
  const EffectivePermissionSet shared{ep("SELECT", PermissionMode::allow(), {"a"}),
                                      ep("INSERT", PermissionMode::deny(), {"b"})};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run;
    // `shared` is captured by reference so that the copies all start from one block.
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 10'000; ++i) {
        EffectivePermissionSet copy = shared;
        // Each thread changes its copy in 100 of its 10,000 rounds, thread 2 at i = 2, 102, 202
        // and so on, so splits from the block happen amid plain copies and drops.
        if (i % 100 == t) copy.insert(ep("DELETE", PermissionMode::allow(), {}));
      }
    });
  }
  // Joining comes before the checks so that they read a settled block, and before the vector goes
  // away, since destroying a joinable std::thread ends the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared.find("INSERT")->reasons, std::vector<std::string>{"b"});
}

TEST(MatrixMerge, CellsMergeByPrivilege) {
  struct Case {
    std::string label;
    EffectivePermissionSet existing;
    EffectivePermissionSet incoming;
    EffectivePermissionSet expected;
  };
  // Where modes differ the incoming cell wins, so the order of merging decides the result: allow
  // after deny gives allow, and deny has no precedence of its own.
  const std::vector<Case> cases = {
      {"same mode keeps both reasons",
       {ep("SELECT", PermissionMode::allow(), {"a"})},
       {ep("SELECT", PermissionMode::allow(), {"b"})},
       {ep("SELECT", PermissionMode::allow(), {"a", "b"})}},
      {"deny after allow wins",
       {ep("SELECT", PermissionMode::allow(), {"a"})},
       {ep("SELECT", PermissionMode::deny(), {"b"})},
       {ep("SELECT", PermissionMode::deny(), {"b"})}},
      {"allow after deny wins",
       {ep("SELECT", PermissionMode::deny(), {"b"})},
       {ep("SELECT", PermissionMode::allow(), {"a"})},
       {ep("SELECT", PermissionMode::allow(), {"a"})}},
      {"other privileges are kept",
       {ep("SELECT", PermissionMode::allow(), {})},
       {ep("INSERT", PermissionMode::deny(), {})},
       {ep("SELECT", PermissionMode::allow(), {}), ep("INSERT", PermissionMode::deny(), {})}},
  };
  for (const auto& c : cases) {
    // The merge changes its first argument in place, so it works on a copy and leaves the constant
    // case alone.
    EffectivePermissionSet cell = c.existing;
    merge_effective_permission_cells(cell, c.incoming);
    EXPECT_EQ(cell, c.expected) << c.label;
  }
}

TEST(MatrixMerge, RowsAndColumns) {
  EffectivePermissionMatrix<std::string, std::string> m;
  test::merge_effective_permission_row<std::string, std::string>(m, "u", {{"t1", {}}});
  ASSERT_EQ(m.at("u").size(), 1u);
  EXPECT_TRUE(m.at("u").at("t1").empty());  // inserted unchanged, empty cells included

  // Row u already has an empty t1 cell, which this fills, and gains t2 as a new cell; the next
  // call creates row v.
  test::merge_effective_permission_row<std::string, std::string>(
      m, "u",
      {{"t1", {ep("SELECT", PermissionMode::allow(), {"r"})}},
       {"t2", {ep("USAGE", PermissionMode::allow(), {})}}});
  test::merge_effective_permission_row<std::string, std::string>(
      m, "v", {{"t2", {ep("USAGE", PermissionMode::deny(), {})}}});
  EXPECT_EQ(m.at("u").at("t1"),
            (EffectivePermissionSet{ep("SELECT", PermissionMode::allow(), {"r"})}));

  // A column gathers the t2 cell from each row that has one, under the row's key. Its entries
  // refer to the matrix's own cells, so it must not outlive `m`.
  auto column = test::get_effective_permission_column(m, std::string("t2"));
  ASSERT_EQ(column.size(), 2u);
  EXPECT_EQ(column.at("u").get().find("USAGE")->mode, PermissionMode::allow());
  EXPECT_EQ(&column.at("v").get(), &m.at("v").at("t2"));  // a reference, not a copy
  EXPECT_TRUE(test::get_effective_permission_column(m, std::string("nothing")).empty());
}

}  // namespace
}  // namespace corbel::core::model
