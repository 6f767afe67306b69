#include "common/text/utf8.hpp"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "common/error.hpp"

namespace corbel::text {
namespace {

const std::string R(kReplacementCharacter);

TEST(Utf8, Validity) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("µs ▹▸ 😀"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));          // truncated
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
}

// Each input with what every policy makes of it: whether Reject accepts it, and the text under
// each replacing policy.
struct PolicyCase {
  std::string name;
  std::string bytes;
  bool valid;
  std::string each_byte;
  std::string maximal_subpart;
};

std::vector<PolicyCase> policy_cases() {
  const std::string A = "A";
  return {
      // Well-formed text comes out unchanged under every policy.
      {"empty", "", true, "", ""},
      {"ascii", "plain text", true, "plain text", "plain text"},
      {"two, three and four bytes", "µs ▹▸ 😀", true, "µs ▹▸ 😀", "µs ▹▸ 😀"},
      {"lowest and highest of each length", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", true,
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {"U+10000 and U+10FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true,
       "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", true, "\xED\x9F\xBF\xEE\x80\x80",
       "\xED\x9F\xBF\xEE\x80\x80"},
      {"the replacement character itself", R, true, R, R},
      // Continuation bytes without a lead byte.
      {"lone continuation", "\x80", false, R, R},
      {"run of continuations",
       "a\x80\xBF"
       "b",
       false, "a" + R + R + "b", "a" + R + R + "b"},
      // Bytes that never start a sequence.
      {"0xFF between letters",
       "a\xFF"
       "b",
       false, "a" + R + "b", "a" + R + "b"},
      {"0xFE", "\xFE", false, R, R},
      {"0xF5 to 0xF7 and 0xF8 up", "\xF5\xF7\xF8\xFC", false, R + R + R + R, R + R + R + R},
      // Sequences cut short: at the end, before ASCII, before another lead byte.
      {"two-byte cut at the end", "x\xC3", false, "x" + R, "x" + R},
      {"three-byte cut at the end", "x\xE2\x82", false, "x" + R + R, "x" + R},
      {"four-byte cut before ASCII",
       "\xF0\x9F\x98"
       "A",
       false, R + R + R + A, R + A},
      {"cut before a new character", "\xE2\x82\xC3\xA9", false, R + R + "\xC3\xA9", R + "\xC3\xA9"},
      {"invalid second byte", "\xE0\x41", false, R + A, R + A},
      {"invalid third byte", "\xF0\x9F\x41", false, R + R + A, R + A},
      // Overlong forms: the second byte is out of range, so every byte is its own subpart.
      {"overlong two-byte", "\xC0\xAF", false, R + R, R + R},
      {"overlong two-byte C1", "\xC1\xBF", false, R + R, R + R},
      {"overlong three-byte", "\xE0\x80\xAF", false, R + R + R, R + R + R},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", false, R + R + R + R, R + R + R + R},
      // Encoded surrogates.
      {"high surrogate", "\xED\xA0\x80", false, R + R + R, R + R + R},
      {"low surrogate", "\xED\xBF\xBF", false, R + R + R, R + R + R},
      // Beyond U+10FFFF.
      {"U+110000", "\xF4\x90\x80\x80", false, R + R + R + R, R + R + R + R},
      {"five-byte form", "\xF8\x88\x80\x80\x80", false, R + R + R + R + R, R + R + R + R + R},
      // Bad bytes past the first eight, so behind a run of ASCII read a word at a time.
      {"after a long ASCII run",
       "0123456789abcdef\xFF"
       "xyz",
       false, "0123456789abcdef" + R + "xyz", "0123456789abcdef" + R + "xyz"},
      {"character across a word boundary",
       "0123456\xC3\xA9"
       "89abcdef",
       true,
       "0123456\xC3\xA9"
       "89abcdef",
       "0123456\xC3\xA9"
       "89abcdef"},
      {"cut sequence across a word boundary", "0123456\xE2\x82", false, "0123456" + R + R,
       "0123456" + R},
  };
}

TEST(Utf8Policies, EachPolicyOverTheTable) {
  for (const auto& c : policy_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(decode_utf8(c.bytes, BadBytes::ReplaceEachByte), c.each_byte);
    EXPECT_EQ(decode_utf8(c.bytes, BadBytes::ReplaceMaximalSubpart), c.maximal_subpart);
    if (c.valid) {
      EXPECT_EQ(decode_utf8(c.bytes, BadBytes::Reject), c.bytes);
    } else {
      try {
        decode_utf8(c.bytes, BadBytes::Reject);
        ADD_FAILURE() << "Reject accepted bad bytes";
      } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "text is not valid UTF-8");
      }
    }
  }
}

TEST(Utf8Policies, SequenceLengthAndSteps) {
  struct Case {
    std::string bytes;
    std::size_t sequence_length;  // 0: no well-formed sequence starts here
    std::size_t maximal_subpart;  // the step of ReplaceMaximalSubpart
  } cases[] = {
      {"", 0, 0},
      {"Ab", 1, 1},
      {"\xC3\xA9x", 2, 2},
      {"\xE2\x82\xAC", 3, 3},
      {"\xF0\x9F\x98\x80", 4, 4},
      {"\x80", 0, 1},
      {"\xE2\x82", 0, 2},
      {"\xF0\x9F\x98"
       "A",
       0, 3},
      {"\xED\xA0\x80", 0, 1},
      {"\xF4\x90\x80\x80", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(utf8_sequence_length(c.bytes), c.sequence_length);
    if (c.bytes.empty()) continue;
    const Utf8Step subpart = next_utf8_step(c.bytes, BadBytes::ReplaceMaximalSubpart);
    const Utf8Step each = next_utf8_step(c.bytes, BadBytes::ReplaceEachByte);
    const Utf8Step reject = next_utf8_step(c.bytes, BadBytes::Reject);
    EXPECT_EQ(subpart.length, c.maximal_subpart);
    EXPECT_EQ(subpart.valid, c.sequence_length != 0);
    EXPECT_EQ(each.length, c.sequence_length == 0 ? 1 : c.sequence_length);
    EXPECT_EQ(each.valid, c.sequence_length != 0);
    EXPECT_EQ(reject.length, each.length);
    EXPECT_EQ(reject.valid, each.valid);
  }
}

// ICU as an independent decoder: its conversion replaces each maximal subpart by one U+FFFD.
std::string icu_decoded(const std::string& bytes) {
  std::string out;
  icu::UnicodeString::fromUTF8(bytes).toUTF8String(out);
  return out;
}

// One well-formed character by ICU's reading: it decodes to one code point that encodes back to
// the same bytes.
bool icu_one_character(const std::string& bytes) {
  const auto decoded = icu::UnicodeString::fromUTF8(bytes);
  std::string back;
  decoded.toUTF8String(back);
  return decoded.countChar32() == 1 && back == bytes;
}

// Replaces each byte that starts no well-formed sequence, deciding well-formedness with ICU.
std::string icu_each_byte(const std::string& bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t length = 0;
    for (std::size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
      if (icu_one_character(bytes.substr(i, n))) length = n;
    }
    if (length == 0) {
      out += R;
      i += 1;
    } else {
      out += bytes.substr(i, length);
      i += length;
    }
  }
  return out;
}

// Every one- and two-byte input, and three- and four-byte inputs built from the bytes at the
// edges of the ranges, against ICU.
std::vector<std::string> exhaustive_inputs() {
  const std::vector<unsigned char> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                            0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED,
                                            0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::vector<std::string> inputs;
  for (int a = 0; a < 256; ++a) {
    inputs.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) {
      inputs.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
  }
  for (unsigned char a : {0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4}) {
    for (int b = 0; b < 256; ++b) {
      for (unsigned char c : edges) {
        inputs.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
      }
    }
  }
  for (unsigned char a : {0xF0, 0xF3, 0xF4}) {
    for (unsigned char b : edges) {
      for (unsigned char c : edges) {
        for (unsigned char d : edges) {
          inputs.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                            static_cast<char>(d)});
        }
      }
    }
  }
  return inputs;
}

TEST(Utf8Policies, AgreeWithIcuOnShortInputs) {
  std::size_t mismatches = 0;
  for (const auto& bytes : exhaustive_inputs()) {
    const std::string subpart = decode_utf8(bytes, BadBytes::ReplaceMaximalSubpart);
    const std::string each = decode_utf8(bytes, BadBytes::ReplaceEachByte);
    const bool valid = icu_decoded(bytes) == bytes;
    if (subpart != icu_decoded(bytes) || each != icu_each_byte(bytes) ||
        is_valid_utf8(bytes) != valid) {
      if (++mismatches <= 5)
        ADD_FAILURE() << "differs from ICU: " << ::testing::PrintToString(bytes);
    }
    if (!is_valid_utf8(subpart) || !is_valid_utf8(each)) {
      if (++mismatches <= 5)
        ADD_FAILURE() << "output not UTF-8: " << ::testing::PrintToString(bytes);
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace corbel::text
