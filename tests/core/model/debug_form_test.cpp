// The escapes of the debug form's quoted text and of the dot renderer's labels: the two spell
// the same characters alike but escape different sets of them.

#include "core/model/debug_form.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/graph/render/dot.hpp"

namespace corbel::core::model {
namespace {

TEST(TextEscapes, DebugFormAndDotLabelsEachKeepTheirOwnSet) {
  struct Case {
    std::string text;
    std::string quoted;     // debug_form::quote_text, without the surrounding quotes
    std::string dot_label;  // graph::render::escape_dot_label
  };
  const Case cases[] = {
      {"a", "a", "a"},
      {"\"", "\\\"", "\\\""},
      {"\\", "\\\\", "\\\\"},
      {"\n", "\\n", "\\l"},
      {"\r", "\\r", "\r"},
      {"\t", "\\t", "\t"},
      {std::string(1, '\0'), "\\0", std::string(1, '\0')},
      {"\x01", "\\u{1}", "\x01"},
      {"\x1b", "\\u{1b}", "\x1b"},
      {"\x1f", "\\u{1f}", "\x1f"},
      {"\x7f", "\\u{7f}", "\x7f"},
      {" ~", " ~", " ~"},
      {"\xc3\xa9", "\xc3\xa9", "\xc3\xa9"},  // non-ASCII text is kept by both
      {"\xc2\x85", "\xc2\x85", "\xc2\x85"},  // and so is a C1 control
      {"\xff", "\xff", "\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_form::quote_text(c.text), "\"" + c.quoted + "\"") << c.quoted;
    EXPECT_EQ(graph::render::escape_dot_label(c.text), c.dot_label) << c.quoted;
  }
}

}  // namespace
}  // namespace corbel::core::model
