/*
 * Runs FlatHashMap through random operations, forced collisions, growth and ownership checks, and
 * compares what it holds with std::map or with counts worked out by hand. One random scenario is
 * compiled for three hashes, and a table of small cases puts every key in the same slot. The
 * remaining tests stand alone and look at growth, iteration order, equality and the lifetime of
 * values. Each test builds its own maps, so none depends on another having run.
 */
#include "common/flat_hash_map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace corbel {
namespace {

// Hashes that make the probing work: an identity hash of small integers, one that sends every key
// to the same slot, and the standard one.
struct IdentityHash {
  // Neighbouring keys get neighbouring hashes, because nothing here mixes the bits.
  std::size_t operator()(int key) const { return static_cast<std::size_t>(key); }
};
struct SameSlotHash {
  // With one hash for all keys, only the comparison of keys can tell two entries apart.
  std::size_t operator()(int) const { return 42; }
};

template <class Hash>
class FlatHashMapModel : public ::testing::Test {};
using Hashes = ::testing::Types<IdentityHash, SameSlotHash, std::hash<int>>;
// Has to come before the TYPED_TEST below, whose body is compiled once for each hash in the list.
TYPED_TEST_SUITE(FlatHashMapModel, Hashes);

template <class Map>
std::map<int, std::string> contents(const Map& map) {
  std::map<int, std::string> out;
  // emplace refuses a key that is already in `out`, so an entry visited twice fails here instead
  // of being merged unseen. The sorted result can then be compared with the model whatever order
  // the map iterates in.
  for (const auto& [key, value] : map) EXPECT_TRUE(out.emplace(key, value).second) << key;
  return out;
}

// Random inserts, assignments and erasures, checked after every step against std::map: the same
// entries, found by find, none found twice by iteration.
TYPED_TEST(FlatHashMapModel, BehavesLikeAStandardMapThroughRehashesAndErasures) {
  FlatHashMap<int, std::string, TypeParam> map;
  std::map<int, std::string> model;
  // The fixed seed repeats the same operations in each run, so a step number in a failure message
  // can be reproduced.
  std::mt19937 random(3);
  // When all keys collide, a lookup may have to pass many stored keys, so the work per step grows
  // with the number of entries. The smaller range caps the map at 60 entries and keeps the run
  // short.
  const int key_range = std::is_same_v<TypeParam, SameSlotHash> ? 60 : 600;
  const int steps = std::is_same_v<TypeParam, SameSlotHash> ? 2'000 : 20'000;
  for (int step = 0; step < steps; ++step) {
    const int key = static_cast<int>(random() % key_range);
    const std::string value = std::to_string(step);
    // Draws 0 to 3 add or assign, while 4 and 5 both fall to the default, so about a third of the
    // steps erase. Cases 0 and 1 keep the old value of a present key and cases 2 and 3 overwrite
    // it: a key stored at step 7 still reads "7" after an insert at step 9, but "9" after an
    // assignment.
    switch (random() % 6) {
      case 0: {
        const bool added = map.try_emplace(key, value).second;
        EXPECT_EQ(added, model.try_emplace(key, value).second);
        break;
      }
      case 1:
        EXPECT_EQ(map.insert({key, value}).second, model.insert({key, value}).second);
        break;
      case 2:
        map[key] = value;
        model[key] = value;
        break;
      case 3:
        EXPECT_EQ(map.insert_or_assign(key, value).second,
                  model.insert_or_assign(key, value).second);
        break;
      default:
        EXPECT_EQ(map.erase(key), model.erase(key));
    }
    ASSERT_EQ(map.size(), model.size()) << "step " << step;
    const auto found = map.find(key);
    const auto expected = model.find(key);
    // Stops the test when only one side has the key, so the check of `found` alone is enough
    // before both iterators are dereferenced.
    ASSERT_EQ(found == map.end(), expected == model.end()) << "step " << step;
    if (found != map.end()) {
      EXPECT_EQ(found->second, expected->second);
    }
    EXPECT_EQ(map.contains(key), model.contains(key));
    EXPECT_EQ(map.count(key), model.count(key));
    // Comparing all entries costs time in proportion to the size, so it is done at steps 0, 500,
    // 1000 and so on; the comparison after the loop covers the steps since the last one.
    if (step % 500 == 0) {
      ASSERT_EQ(contents(map), model) << "step " << step;
    }
  }
  EXPECT_EQ(contents(map), model);
  for (const auto& [key, value] : model) EXPECT_EQ(map.at(key), value);
}

// `present` and `absent` describe the map after the erasures. `erases` must name inserted keys
// without repeats, since each erasure has to return 1, and `present` must list every survivor,
// since its length is compared with the size of the map.
struct Case {
  const char* name;
  std::vector<int> inserts;
  std::vector<int> erases;
  std::vector<int> present;
  std::vector<int> absent;
};

class FlatHashMapCases : public ::testing::TestWithParam<Case> {};

// Keys that share one slot form a probe chain; erasing from its start, middle or end must keep
// the rest of the chain reachable, and a key inserted later must find its place again.
TEST_P(FlatHashMapCases, ProbeChainsSurviveErasure) {
  const Case& c = GetParam();
  FlatHashMap<int, int, SameSlotHash> map;
  // The value is derived from the key, so a lookup that lands on the wrong entry of the chain
  // shows up as a wrong value.
  for (int key : c.inserts) map.try_emplace(key, key * 10);
  for (int key : c.erases) EXPECT_EQ(map.erase(key), 1u) << key;
  for (int key : c.present) {
    ASSERT_TRUE(map.contains(key)) << key;
    EXPECT_EQ(map.at(key), key * 10);
  }
  for (int key : c.absent) EXPECT_FALSE(map.contains(key)) << key;
  EXPECT_EQ(map.size(), c.present.size());
  // Erased keys come back, once.
  for (int key : c.erases) EXPECT_TRUE(map.try_emplace(key, key * 10).second) << key;
  for (int key : c.erases) EXPECT_FALSE(map.try_emplace(key, 0).second) << key;
  EXPECT_EQ(map.size(), c.present.size() + c.erases.size());
}

// The lambda at the end makes the case name the suffix of the test name, so names must be unique
// and made of letters, digits or underscores. The long case inserts 20 keys and erases 3, which
// leaves the 17 in `present`; 21 was not inserted at all.
INSTANTIATE_TEST_SUITE_P(
    Chains, FlatHashMapCases,
    ::testing::Values(Case{"Empty", {}, {}, {}, {1}}, Case{"One", {1}, {}, {1}, {2}},
                      Case{"EraseOnly", {1}, {1}, {}, {1}},
                      Case{"EraseHead", {1, 2, 3, 4}, {1}, {2, 3, 4}, {1}},
                      Case{"EraseMiddle", {1, 2, 3, 4}, {2, 3}, {1, 4}, {2, 3}},
                      Case{"EraseTail", {1, 2, 3, 4}, {4}, {1, 2, 3}, {4}},
                      Case{"EraseAllButOne", {1, 2, 3, 4, 5}, {1, 2, 4, 5}, {3}, {1, 2, 4, 5}},
                      Case{"LongChainPastGrowth",
                           {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
                           {5, 15, 20},
                           {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19},
                           {5, 15, 20, 21}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlatHashMap, TryEmplaceAndInsertLeaveTheirArgumentsAloneWhenTheKeyIsPresent) {
  FlatHashMap<std::string, std::unique_ptr<int>> map;
  auto first = std::make_unique<int>(1);
  EXPECT_TRUE(map.try_emplace("k", std::move(first)).second);
  // A unique_ptr that was moved from is null, which shows that the map took the pointer.
  EXPECT_EQ(first, nullptr);

  auto second = std::make_unique<int>(2);
  std::string key = "k";
  // std::move is only a cast: `key` and `second` change only if the map really moves from them, so
  // both can be inspected after the refused insertion.
  auto [it, added] = map.try_emplace(std::move(key), std::move(second));
  EXPECT_FALSE(added);
  ASSERT_NE(second, nullptr);  // not moved from
  EXPECT_EQ(*second, 2);
  EXPECT_EQ(key, "k");
  EXPECT_EQ(*it->second, 1);
}

// Growing moves the entries: keys that cannot be copied are kept through every rehash.
struct MoveOnlyKey {
  explicit MoveOnlyKey(int i) : id(i) {}
  MoveOnlyKey(MoveOnlyKey&&) noexcept = default;
  MoveOnlyKey& operator=(MoveOnlyKey&&) noexcept = default;
  // The deleted copies turn a key copy in the map code instantiated here into a compile error, so
  // building this test is already part of the check.
  MoveOnlyKey(const MoveOnlyKey&) = delete;
  MoveOnlyKey& operator=(const MoveOnlyKey&) = delete;
  bool operator==(const MoveOnlyKey& other) const { return id == other.id; }
  int id;
};
struct MoveOnlyKeyHash {
  std::size_t operator()(const MoveOnlyKey& key) const { return std::hash<int>{}(key.id); }
};

TEST(FlatHashMap, RehashMovesKeysInsteadOfCopyingThem) {
  FlatHashMap<MoveOnlyKey, std::unique_ptr<int>, MoveOnlyKeyHash> map;
  for (int i = 0; i < 500; ++i) map.try_emplace(MoveOnlyKey(i), std::make_unique<int>(i));
  ASSERT_EQ(map.size(), 500u);
  for (int i = 0; i < 500; ++i) {
    const auto it = map.find(MoveOnlyKey(i));
    ASSERT_NE(it, map.end()) << i;
    // Comparing the pointed-to number shows that each value stayed with its own key while entries
    // moved.
    EXPECT_EQ(*it->second, i);
  }
}

TEST(FlatHashMap, ReserveMakesRoomSoReferencesStayValid) {
  FlatHashMap<int, std::string> map;
  map.reserve(1000);
  const auto capacity = map.capacity();
  // The number of entries the table takes before it grows, seven eighths of its capacity: a
  // capacity of 2048 would give 2048 - 256 = 1792.
  const int room = static_cast<int>(capacity - capacity / 8);
  EXPECT_GE(room, 1000);
  map[0] = "zero";
  const std::string* zero = &map.at(0);
  // Key 0 is already in, so this adds room - 1 keys and fills the table exactly to its limit.
  for (int i = 1; i < room; ++i) map[i] = std::to_string(i);
  EXPECT_EQ(map.capacity(), capacity);
  EXPECT_EQ(zero, &map.at(0));
  map.reserve(10);  // never shrinks
  EXPECT_EQ(map.capacity(), capacity);
  // One entry past the limit forces growth, which may move the entries, so `zero` must not be used
  // from here on.
  map[room] = "grows";
  EXPECT_GT(map.capacity(), capacity);
  EXPECT_EQ(map.size(), static_cast<std::size_t>(room) + 1);
  EXPECT_EQ(map.at(0), "zero");
  EXPECT_EQ(map.at(room), "grows");
}

TEST(FlatHashMap, IterationOrderIsTheSameForTheSameInsertionsAndCopies) {
  auto build = [] {
    FlatHashMap<std::string, int> map;
    // 7 and 300 have no common factor, so i * 7 % 300 gives each number from 0 to 299 once, in
    // scattered order. That makes 300 distinct keys, and the two erasures leave 298.
    for (int i = 0; i < 300; ++i) map.emplace("key" + std::to_string(i * 7 % 300), i);
    map.erase("key3");
    map.erase("key100");
    return map;
  };
  auto order = [](const FlatHashMap<std::string, int>& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
  };
  const auto a = build();
  const auto b = build();
  EXPECT_EQ(order(a), order(b));
  const FlatHashMap<std::string, int> copy(a);
  EXPECT_EQ(order(copy), order(a));
  EXPECT_EQ(order(a).size(), 298u);
}

TEST(FlatHashMap, EraseWhileIteratingVisitsEveryOtherEntryOnce) {
  FlatHashMap<int, int> map;
  for (int i = 0; i < 200; ++i) map.emplace(i, i);
  std::map<int, int> kept;
  // The header has no increment: erase returns the iterator to go on from, and stepping past that
  // one as well would skip an entry.
  for (auto it = map.begin(); it != map.end();) {
    if (it->first % 3 == 0) {
      it = map.erase(it);
    } else {
      EXPECT_TRUE(kept.emplace(it->first, it->second).second);
      ++it;
    }
  }
  EXPECT_EQ(kept.size(), map.size());
  // 0, 3, ... 198 are 67 multiples of three, and 200 - 67 = 133.
  EXPECT_EQ(map.size(), 133u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(map.contains(i), i % 3 != 0) << i;
}

TEST(FlatHashMap, EqualityIgnoresOrderAndComparesValues) {
  FlatHashMap<int, std::string> a{{1, "one"}, {2, "two"}, {3, "three"}};
  FlatHashMap<int, std::string> b;
  b.emplace(3, "three");
  b.emplace(2, "two");
  b.emplace(1, "one");
  EXPECT_EQ(a, b);
  // First the keys agree and one value differs; after the erasure below, the sizes differ.
  b[2] = "deux";
  EXPECT_NE(a, b);
  b.erase(2);
  EXPECT_NE(a, b);
  using Map = FlatHashMap<int, std::string>;
  EXPECT_EQ(Map(), Map());
}

// Copies, moves, clear and erasure destroy every value they drop, once.
TEST(FlatHashMap, EveryValueIsDestroyedOnce) {
  // The use count serves as a counter of living values: one for `live` itself plus one for each
  // copy held in a map.
  auto live = std::make_shared<int>(0);
  {
    FlatHashMap<int, std::shared_ptr<int>> map;
    for (int i = 0; i < 100; ++i) map.emplace(i, live);
    EXPECT_EQ(live.use_count(), 101);
    FlatHashMap<int, std::shared_ptr<int>> copy = map;
    EXPECT_EQ(live.use_count(), 201);
    FlatHashMap<int, std::shared_ptr<int>> moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from map is empty
    EXPECT_EQ(live.use_count(), 201);
    for (int i = 0; i < 50; ++i) moved.erase(i);
    EXPECT_EQ(live.use_count(), 151);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.find(1), moved.end());
    EXPECT_EQ(live.use_count(), 101);
    // Assigning the emptied map drops the 100 values `map` held, so only `live` remains. The
    // cleared map then takes a new entry, and moving it leaves the count at 2.
    map = moved;
    EXPECT_EQ(live.use_count(), 1);
    moved[7] = live;
    map = std::move(moved);
    EXPECT_EQ(live.use_count(), 2);
  }
  EXPECT_EQ(live.use_count(), 1);
}

TEST(FlatHashMap, EmptyMapHasNoEntriesAndFindsNothing) {
  // Being const, the map has to answer through its const overloads.
  const FlatHashMap<std::string, int> map;
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.begin(), map.end());
  EXPECT_EQ(map.find("x"), map.end());
  EXPECT_FALSE(map.contains("x"));
  EXPECT_THROW((void)map.at("x"), std::out_of_range);
}

TEST(FlatHashMap, EntriesAreModifiableThroughIteratorsAndStructuredBindings) {
  FlatHashMap<std::string, int> map{{"a", 1}, {"b", 2}};
  // `auto&` binds to the stored entries, so the values change in the map itself: 1 becomes 10, and
  // the increment through find makes it 11.
  for (auto& [key, value] : map) value *= 10;
  map.find("a")->second += 1;
  EXPECT_EQ(map.at("a"), 11);
  EXPECT_EQ(map.at("b"), 20);
  // find on a non-const map gives an iterator, so this line also needs its conversion to
  // const_iterator to compile.
  FlatHashMap<std::string, int>::const_iterator it = map.find("b");
  EXPECT_EQ(it->first, "b");
}

}  // namespace
}  // namespace corbel
