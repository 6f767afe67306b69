#pragma once
// The Snowflake account the dbt tests name their relations in.

#include "dbt/model/relation_cual.hpp"

namespace corbel::test {

inline constexpr const char* kHost = "snowflake://xy12345.snowflakecomputing.com";

inline const dbt::model::RelationCual& dbt_test_cual() {
  static const dbt::model::RelationCual cual_value("XY12345");
  return cual_value;
}

}  // namespace corbel::test
