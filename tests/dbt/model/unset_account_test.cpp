/*
 * Checks a RelationCual built without an account: names that need its host fail with an error.
 */
#include <gtest/gtest.h>

#include "dbt/model/relation_cual.hpp"
#include "support/error_messages.hpp"

namespace corbel::dbt::model {
namespace {

TEST(DbtCualWithoutAccount, TwoAndThreePartNamesNeedTheAccountHost) {
  const RelationCual unset;
  EXPECT_EQ(test::error_messages([&] { unset.account_host(); }),
            std::vector<std::string>{"cual prefix was not yet set"});
  EXPECT_EQ(
      test::error_messages([&] { unset.cual_from_relation_name("DB.S.T"); }),
      (std::vector<std::string>{"couldn't get CUAL account name", "cual prefix was not yet set"}));
  // A single part uses no host, so it works without an account.
  EXPECT_EQ(unset.cual_from_relation_name("T").to_string(), "snowflake://T");
}

}  // namespace
}  // namespace corbel::dbt::model
