#include "common/fields/fields.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corbel::fields {
namespace sample {

struct Pair {
  std::string left;
  int count = 0;
  std::string right;
};

constexpr auto record_fields(std::type_identity<Pair>) {
  return fields("struct Pair", field("left", &Pair::left), optional_field("count", &Pair::count),
                trailing_field("right", &Pair::right));
}

}  // namespace sample

namespace {

using sample::Pair;

TEST(RecordFields, TableKeepsKeysFlagsAndOrder) {
  static constexpr auto infos = fields::infos(table_of<Pair>);
  static_assert(infos.size() == 3);
  EXPECT_EQ(table_of<Pair>.name, "struct Pair");
  const std::array<std::string_view, 3> names = {infos[0].name, infos[1].name, infos[2].name};
  EXPECT_EQ(names, (std::array<std::string_view, 3>{"left", "count", "right"}));
  EXPECT_TRUE(infos[0].required && !infos[0].may_end_array);
  EXPECT_TRUE(!infos[1].required && !infos[1].may_end_array);
  EXPECT_TRUE(!infos[2].required && infos[2].may_end_array);
}

TEST(RecordFields, IndexOfFindsTheMembersField) {
  static_assert(index_of(table_of<Pair>, &Pair::left) == 0);
  static_assert(index_of(table_of<Pair>, &Pair::count) == 1);
  static_assert(index_of(table_of<Pair>, &Pair::right) == 2);
  EXPECT_EQ(index_of(table_of<Pair>, &Pair::right), 2U);
}

TEST(RecordFields, LookupsByNameKeyAndMissingRequiredField) {
  constexpr std::size_t none = std::string_view::npos;
  static constexpr std::array<std::string_view, 3> names = {"Group", "User", "User"};
  EXPECT_EQ(name_index("User", names), 1U);  // the first of equal names
  EXPECT_EQ(name_index("user", names), none);
  EXPECT_EQ(name_index("", names), none);

  static constexpr auto infos = fields::infos(table_of<Pair>);
  EXPECT_EQ(field_index(infos, "right"), 2U);
  EXPECT_EQ(field_index(infos, "Right"), none);

  const struct {
    const char* label;
    std::vector<bool> given;
    std::size_t missing;
  } cases[] = {
      {"all given", {true, true, true}, none},
      {"only the optional ones left out", {true, false, false}, none},
      {"the required one left out", {false, true, true}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_missing(infos, [&](std::size_t i) { return bool(c.given[i]); }), c.missing)
        << c.label;
  }
}

TEST(RecordFields, VisitFieldReachesOnlyTheFieldAtTheIndex) {
  Pair pair;
  std::vector<std::string> visited;
  for (std::size_t i = 0; i < 4; ++i) {
    visit_field(table_of<Pair>, i, [&](const auto& f) {
      visited.emplace_back(f.info.name);
      if constexpr (std::is_same_v<typename std::decay_t<decltype(f)>::member_type, int>) {
        pair.*f.member = 7;
      } else {
        pair.*f.member = std::string(f.info.name) + "!";
      }
    });
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"left", "count", "right"}));
  EXPECT_EQ(pair.left, "left!");
  EXPECT_EQ(pair.count, 7);
  EXPECT_EQ(pair.right, "right!");
}

TEST(RecordFields, ForEachFieldWalksTableOrder) {
  std::string keys;
  for_each_field(table_of<Pair>, [&](const auto& f) { keys += std::string(f.info.name) + ";"; });
  EXPECT_EQ(keys, "left;count;right;");
}

TEST(RecordFieldTexts, SayWhatEveryReaderSays) {
  const std::array<std::string_view, 1> one = {"A"};
  const std::array<std::string_view, 2> two = {"TABLE", "VIEW"};
  const std::array<std::string_view, 3> three = {"a", "b", "c"};
  const struct {
    std::string got;
    std::string want;
  } cases[] = {
      {missing_field("id"), "missing field `id`"},
      {duplicate_field("id"), "duplicate field `id`"},
      {duplicate_entry("u1"), "duplicate entry with key \"u1\""},
      {invalid_type("null", "a string"), "invalid type: null, expected a string"},
      {invalid_value("string \"x\"", "a URL"), "invalid value: string \"x\", expected a URL"},
      {invalid_length(2, "struct User", 6),
       "invalid length 2, expected struct User with 6 elements"},
      {invalid_length(0, "struct IdField", 1),
       "invalid length 0, expected struct IdField with 1 element"},
      {too_many_elements(7), "invalid length 7, expected fewer elements in array"},
      {unknown_variant("x", {}), "unknown variant `x`, expected there are no variants"},
      {unknown_variant("x", one), "unknown variant `x`, expected `A`"},
      {unknown_variant("x", two), "unknown variant `x`, expected `TABLE` or `VIEW`"},
      {unknown_variant("x", three), "unknown variant `x`, expected one of `a`, `b`, `c`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace corbel::fields
