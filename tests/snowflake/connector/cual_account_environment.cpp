#include <gtest/gtest.h>

#include "snowflake/names.hpp"
#include "snowflake/snowflake_test_env.hpp"

namespace corbel::snowflake {
namespace {

// The CUAL account is process-wide: the first connector built sets it. Every connector of these
// tests uses the test account, but a construction that fails early may pass another text, so
// the account is set before any test runs.
class CualAccountEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { set_cual_account(fixtures::kAccount); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new CualAccountEnvironment);

}  // namespace
}  // namespace corbel::snowflake
