#include "common/text/unicode_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corbel::text {
namespace {

TEST(UnicodeCase, FullMappingWithTheRootLocale) {
  struct Case {
    std::string name, text, lower, upper;
  };
  const std::vector<Case> cases = {
      {"empty", "", "", ""},
      {"ascii", "Hello World 123_-", "hello world 123_-", "HELLO WORLD 123_-"},
      // Full mapping: one character can become several.
      {"sharp s", "Straße", "straße", "STRASSE"},
      {"ligature", "\xEF\xAC\x81le", "\xEF\xAC\x81le", "FILE"},  // "ﬁle"
      {"accents", "École Über", "école über", "ÉCOLE ÜBER"},
      // No Turkish or Azeri rules: "I" and "i" map to each other, dotted capital I keeps its
      // dot as a combining mark.
      {"latin i", "Title", "title", "TITLE"},
      {"dotted capital I", "\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},
      {"dotless small i", "\xC4\xB1", "\xC4\xB1", "I"},
      // Final sigma in context.
      {"greek", "ΟΔΟΣ", "οδος", "ΟΔΟΣ"},
      {"emoji stay", "a😀B", "a😀b", "A😀B"},
      // Bytes that are not UTF-8 become U+FFFD.
      {"bad bytes", "A\xFF", "a\xEF\xBF\xBD", "A\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode_lowercase(c.text), c.lower) << c.name;
    EXPECT_EQ(unicode_uppercase(c.text), c.upper) << c.name;
  }
}

}  // namespace
}  // namespace corbel::text
