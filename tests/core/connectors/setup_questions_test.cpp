// The skip convention shared by every connector type's set-up questions.
#include "core/connectors/setup_questions.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/error.hpp"

namespace corbel::core::connectors {
namespace {

TEST(SkipConvention, HintAndRecognition) {
  // The answer and the command to type are commands, for the terminal to style.
  EXPECT_EQ(skip_hint("dbt").spans(),
            (std::vector<TextSpan>{
                {.kind = TextKind::Plain, .text = "\n\nTo skip dbt setup, enter "},
                {.kind = TextKind::Command, .text = "/skip"},
                {.kind = TextKind::Plain, .text = ". You can add connectors later by running "},
                {.kind = TextKind::Command, .text = "corbel add"},
                {.kind = TextKind::Plain, .text = "."}}));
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
