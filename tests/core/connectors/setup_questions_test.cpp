// The skip convention shared by every connector type's set-up questions.
#include "core/connectors/setup_questions.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"

namespace corbel::core::connectors {
namespace {

TEST(SkipConvention, HintAndRecognition) {
  EXPECT_TRUE(skip_hint("dbt").starts_with("\n\nTo skip dbt setup, enter "));
  EXPECT_NE(skip_hint("dbt").find("/skip"), std::string::npos);
  EXPECT_NE(skip_hint("dbt").find("You can add connectors later by running "), std::string::npos);
  EXPECT_TRUE(is_skip("skipped"));
  EXPECT_TRUE(is_skip("the connector was skipped by the user"));
  EXPECT_FALSE(is_skip("unable to connect"));
}

TEST(SkipConvention, TheSkipAnswerEndsTheQuestionsWithTheSkipError) {
  EXPECT_EQ(unless_skipped("prod"), "prod");
  EXPECT_EQ(unless_skipped(""), "");
  EXPECT_EQ(unless_skipped(" /skip"), " /skip");
  try {
    (void)unless_skipped("/skip");
    ADD_FAILURE() << "the skip answer was taken as an answer";
  } catch (const Error& e) {
    EXPECT_TRUE(is_skip(e.what())) << e.what();
  }
}

}  // namespace
}  // namespace corbel::core::connectors
