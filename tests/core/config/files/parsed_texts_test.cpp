#include "core/config/files/parsed_texts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace corbel::core::config::files {
namespace {

// A text read again unchanged gives the record kept for it without a parse; a changed text, or
// the same text of another file, is parsed; a text whose parse failed is parsed (and fails)
// again.
TEST(ParsedTexts, ATextIsParsedOncePerFileUntilItChanges) {
  ParsedTexts<std::string> parsed;
  int parses = 0;
  const auto parse = [&](const std::string& text) {
    return [&parses, text] {
      ++parses;
      if (text == "bad") throw std::runtime_error("does not parse");
      return "record of " + text;
    };
  };
  const std::filesystem::path a = "users/a.yaml";
  const std::filesystem::path b = "users/b.yaml";
  EXPECT_EQ(parsed.get(a, "one", parse("one")), "record of one");
  EXPECT_EQ(parsed.get(a, "one", parse("one")), "record of one");
  EXPECT_EQ(parses, 1);
  EXPECT_EQ(parsed.get(b, "one", parse("one")), "record of one");
  EXPECT_EQ(parses, 2);
  EXPECT_EQ(parsed.get(a, "two", parse("two")), "record of two");
  EXPECT_EQ(parsed.get(a, "two", parse("two")), "record of two");
  EXPECT_EQ(parses, 3);
  EXPECT_EQ(parsed.get(a, "one", parse("one")), "record of one");
  EXPECT_EQ(parses, 4);

  EXPECT_THROW(parsed.get(a, "bad", parse("bad")), std::runtime_error);
  EXPECT_THROW(parsed.get(a, "bad", parse("bad")), std::runtime_error);
  EXPECT_EQ(parses, 6);
  // The failed text replaced nothing.
  EXPECT_EQ(parsed.get(a, "one", parse("one")), "record of one");
  EXPECT_EQ(parses, 6);
}

}  // namespace
}  // namespace corbel::core::config::files
