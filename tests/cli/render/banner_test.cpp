/*
 * Checks the banner's shape without repeating its artwork: the text is split into lines with their
 * widths, then rows, margins and characters are compared.
 */
#include "cli/render/banner.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace corbel::cli::render {
namespace {

// Splits into lines and counts code points per line.
std::vector<std::size_t> banner_line_widths(const std::string& text,
                                            std::vector<std::string>* lines) {
  std::vector<std::size_t> widths;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a three-byte block
    // character counts as one column.
    for (unsigned char c : line)
      if ((c & 0xC0) != 0x80) ++n;
    widths.push_back(n);
    lines->push_back(line);
  }
  return widths;
}

TEST(Banner, Layout) {
  std::string text = banner_text();
  // The leading line break makes `lines[0]` empty. A trailing one must be checked on the text
  // itself, since getline yields no extra line for it.
  ASSERT_EQ(text.front(), '\n');
  ASSERT_NE(text.back(), '\n');
  std::vector<std::string> lines;
  auto widths = banner_line_widths(text, &lines);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "");
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(widths[i], widths[1]) << "row " << i;
  EXPECT_EQ(lines[7], std::string(37, ' '));
  // The first 28 bytes are spaces, so byte 28 is also column 28, where the second block of rows
  // must begin.
  for (int i = 8; i < 14; ++i) {
    EXPECT_EQ(lines[i].substr(0, 28), std::string(28, ' '));
    EXPECT_NE(lines[i][28], ' ');
    EXPECT_NE(lines[i].back(), ' ');
  }
  // Only full blocks, the six double-line box characters, spaces and line breaks.
  const std::string allowed[] = {"█", "═", "║", "╔", "╗", "╚", "╝"};
  // Matches whole characters and moves on by their byte length, so `i` stays on a character
  // boundary.
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ' || text[i] == '\n') {
      ++i;
      continue;
    }
    bool ok = false;
    for (const auto& a : allowed) {
      if (text.compare(i, a.size(), a) == 0) {
        i += a.size();
        ok = true;
        break;
      }
    }
    ASSERT_TRUE(ok) << "unexpected byte at " << i;
  }
}

}  // namespace
}  // namespace corbel::cli::render
