#pragma once
// The Snowflake account the dbt tests name their relations in.

#include "dbt/model/relation_locator.hpp"

namespace corbel::test {

inline constexpr const char* kHost = "snowflake://xy12345.snowflakecomputing.com";

inline const dbt::model::RelationLocator& dbt_test_locator() {
  static const dbt::model::RelationLocator locator("XY12345");
  return locator;
}

}  // namespace corbel::test
