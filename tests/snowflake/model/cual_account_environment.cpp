#include <gtest/gtest.h>

#include "snowflake/model/model_test_support.hpp"
#include "snowflake/names.hpp"

namespace corbel::snowflake::model {
namespace {

// The CUAL account is process-wide and set once; this binary sets it before any test runs.
class CualAccountEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { set_cual_account(fixtures::kAccount); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new CualAccountEnvironment);

}  // namespace
}  // namespace corbel::snowflake::model
