// The diff texts colour exact parts of their lines. The console decides once per process whether
// it colours, and a test run's output is no terminal, so the text tests run a second time in a
// child process of this test program with colouring forced on.

#include <gtest/gtest.h>

#include "colour_rerun.hpp"
#include "common/console.hpp"

namespace corbel::cli::render {
namespace {

TEST(DiffTextInColour, TheTextTestsPassWithColourCodes) {
  if (console::colour_enabled()) GTEST_SKIP() << "this run colours already";
  const auto result = test::rerun_in_colour("GroupDiffText.*:UserDiffText.*");
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("[  PASSED  ] 2 tests."), std::string::npos) << result.out;
}

}  // namespace
}  // namespace corbel::cli::render
