#include "common/error.hpp"

#include <gtest/gtest.h>

namespace corbel {
namespace {

// Throws messages[i] with messages[i + 1 ...] as its nested causes.
[[noreturn]] void throw_chain(const std::vector<std::string>& messages, std::size_t i) {
  if (i + 1 == messages.size()) throw Error(messages[i]);
  try {
    throw_chain(messages, i + 1);
  } catch (...) {
    std::throw_with_nested(Error(messages[i]));
  }
}

std::exception_ptr chain_of(const std::vector<std::string>& messages) {
  try {
    throw_chain(messages, 0);
  } catch (...) {
    return std::current_exception();
  }
}

TEST(ErrorRender, Cases) {
  struct Case {
    std::vector<std::string> chain;
    std::string expected;
  } cases[] = {
      {{"plain"}, "Error: plain\n"},
      {{"outer", "inner"}, "Error: outer\n\nCaused by:\n    inner\n"},
      {{"outer", "a", "b"}, "Error: outer\n\nCaused by:\n    0: a\n    1: b\n"},
      {{"outer", "line1\nline2"}, "Error: outer\n\nCaused by:\n    line1\n    line2\n"},
      {{"outer", "a", "x\ny"}, "Error: outer\n\nCaused by:\n    0: a\n    1: x\n       y\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_error(chain_of(c.chain)), c.expected);
  }
}

TEST(ErrorRender, MultiLineFormIsTheRenderingWithoutPrefixAndFinalBreaks) {
  struct Case {
    std::vector<std::string> chain;
    std::string expected;
  } cases[] = {
      {{"plain"}, "plain"},
      {{"outer", "inner"}, "outer\n\nCaused by:\n    inner"},
      {{"outer", "a", "b"}, "outer\n\nCaused by:\n    0: a\n    1: b"},
      {{"outer", "a", "x\ny"}, "outer\n\nCaused by:\n    0: a\n    1: x\n       y"},
      {{"ends with a break\n"}, "ends with a break"},
      {{"Error: kept"}, "Error: kept"},
  };
  for (const auto& c : cases) {
    const auto error = chain_of(c.chain);
    EXPECT_EQ(multi_line_error(error), c.expected);
    if (!c.chain.back().ends_with('\n')) {
      EXPECT_EQ(render_error(error), "Error: " + c.expected + "\n");
    }
  }
}

TEST(ErrorRender, WithContextNestsCause) {
  try {
    with_context("Reading file", [] { throw Error("No such file or directory (os error 2)"); });
    FAIL() << "expected a throw";
  } catch (const Error& e) {
    EXPECT_EQ(error_chain(e),
              (std::vector<std::string>{"Reading file", "No such file or directory (os error 2)"}));
    EXPECT_EQ(error_text(e), "Reading file: No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace corbel
