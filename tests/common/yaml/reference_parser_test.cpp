// Texts that are not YAML are refused as the reference parser (libyaml) refuses them, with its
// description and position; texts it accepts are read. Each row states the verdict it expects,
// and every row is also checked against libyaml itself, so the table cannot drift from it.

#include <gtest/gtest.h>
#include <yaml.h>

#include <optional>
#include <string>
#include <vector>

#include "common/yaml/yaml.hpp"

namespace corbel::yaml {
namespace {

struct ReferenceVerdict {
  std::string problem;  // empty: the text is YAML
  std::size_t line = 0;
  std::size_t column = 0;  // both from 1
  bool operator==(const ReferenceVerdict&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReferenceVerdict& v) {
  if (v.problem.empty()) return out << "accepted";
  return out << v.problem << " at " << v.line << ":" << v.column;
}

// libyaml's verdict on the text, from its own event parser.
ReferenceVerdict libyaml_verdict(const std::string& text) {
  yaml_parser_t parser;
  EXPECT_EQ(yaml_parser_initialize(&parser), 1);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  ReferenceVerdict verdict;
  for (;;) {
    yaml_event_t event;
    if (yaml_parser_parse(&parser, &event) == 0) {
      verdict.problem = parser.problem;
      if (parser.error == YAML_READER_ERROR) {
        // The reader gives a byte offset only.
        verdict.line = 1;
        std::size_t start = 0;
        for (std::size_t i = 0; i < parser.problem_offset && i < text.size(); ++i) {
          if (text[i] == '\n') {
            ++verdict.line;
            start = i + 1;
          }
        }
        verdict.column = parser.problem_offset - start + 1;
      } else {
        verdict.line = parser.problem_mark.line + 1;
        verdict.column = parser.problem_mark.column + 1;
      }
      break;
    }
    const bool end = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
    if (end) break;
  }
  yaml_parser_delete(&parser);
  return verdict;
}

ReferenceVerdict our_verdict(const std::string& text) {
  try {
    parse_documents(text);
    return {};
  } catch (const Error& e) {
    if (!e.mark()) return {e.description(), 0, 0};
    return {e.description(), e.mark()->line + 1, e.mark()->column + 1};
  }
}

// Built out of line: gcc 12 at -O1 takes the inlined concatenation inside the case table for an
// access past the table's end (-Warray-bounds).
[[gnu::noinline]] std::string a_key_of_length(std::size_t length) {
  return std::string(length, 'k') + ": v\n";
}

TEST(ReferenceParser, TheReaderRefusesWhatLibyamlRefusesAndReadsWhatItReads) {
  struct Case {
    const char* label;
    std::string text;
    ReferenceVerdict expected;
  };
  const std::string kNoToken = "found character that cannot start any token";
  const std::string kMappingValues = "mapping values are not allowed in this context";
  const std::vector<Case> cases = {
      {"a key without its colon, followed by its list",
       "name: a\nmember of\n  - x::A\n  - x::B\n",
       {"could not find expected ':'", 5, 1}},
      {"a key that runs over two lines", "a\nb: c\n", {kMappingValues, 2, 2}},
      {"a quoted key over two lines", "'a\n  b': c\n", {kMappingValues, 2, 5}},
      {"a tab for indentation", "a:\n\t- b\n", {kNoToken, 2, 1}},
      {"a tab before the first key", "\ta: b\n", {kNoToken, 1, 1}},
      {"a value holding ': '", "a: b: c\n", {kMappingValues, 1, 5}},
      {"a key indented under a value", "a: b\n  c: d\n", {kMappingValues, 2, 4}},
      {"a key less indented than its siblings",
       "a:\n  b: 1\n c: 2\n",
       {"did not find expected key", 3, 2}},
      {"a list item among the keys",
       "a:\n  - b\n  c: d\n",
       {"did not find expected '-' indicator", 3, 3}},
      {"an unclosed flow sequence", "a: [b, c\n", {"did not find expected ',' or ']'", 2, 1}},
      {"an unclosed flow mapping", "{a: 1\n", {"did not find expected ',' or '}'", 2, 1}},
      {"an unterminated quote", "a: 'x\n", {"found unexpected end of stream", 2, 1}},
      {"a reserved indicator", "a: @b\n", {kNoToken, 1, 4}},
      {"a control character",
       std::string("a: b\x01\n"),
       {"control characters are not allowed", 1, 5}},
      {"invalid UTF-8", std::string("a: \xff\n"), {"invalid leading UTF-8 octet", 1, 4}},
      {"an unknown escape", "a: \"\\q\"\n", {"found unknown escape character", 1, 5}},
      {"an implicit key longer than 1024 characters",
       a_key_of_length(1100),
       {kMappingValues, 1, 1101}},
      // What libyaml reads is read.
      {"a byte order mark",
       "\xef\xbb\xbf"
       "a: b\n",
       {}},
      {"Windows line ends", "a: b\r\nc:\r\n  - d\r\n", {}},
      {"a tab after the colon", "a:\tb\n", {}},
      {"a repeated key (refused later, by the records)", "a: 1\na: 2\n", {}},
      {"an alias (refused later, by the project files)", "a: &x [1]\nb: *x\n", {}},
      {"explicit keys", "? a\n: b\n", {}},
      {"several documents", "a: b\n---\nc: d\n", {}},
      {"a quoted value over two lines", "a: \"x\n  y\"\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(libyaml_verdict(c.text), c.expected);
    EXPECT_EQ(our_verdict(c.text), c.expected);
  }
}

TEST(ReferenceParser, ACommonSlipComesWithWhatToWriteInstead) {
  using namespace std::string_literals;
  // "a: 1\n" in UTF-16 little endian, as a Windows editor saves "Unicode".
  const std::string utf16le = "\xFF\xFE"s + "a\0:\0 \0001\0\n\0"s;
  struct Case {
    const char* label;
    std::string text;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"a key without its colon", "name: a\nmember of\n  - x::A\n",
       "could not find expected ':' at line 4 column 1; a key and its ':' must be on one line: "
       "end the key that starts at line 2 column 1 with ':'"},
      {"a tab", "a:\n\t- b\n",
       "found character that cannot start any token at line 2 column 1; YAML indents with "
       "spaces only: replace the tab with spaces"},
      // Text in another encoding than UTF-8 says so, whatever the parsers would make of it: one
      // that starts with the byte order mark of UTF-16 or UTF-32 (both parsers would decode it, at
      // wrong positions), bytes that are not UTF-8, and the NUL bytes of UTF-16 saved without a
      // mark.
      {"UTF-16 little endian", utf16le,
       "the file is UTF-16 text, not UTF-8 at line 1 column 1; save it in the UTF-8 encoding "
       "(corbel reads YAML files in UTF-8 only)"},
      {"UTF-16 big endian", "\xFE\xFF\0a\0:\0 \0\x31\0\n"s,
       "the file is UTF-16 text, not UTF-8 at line 1 column 1; save it in the UTF-8 encoding "
       "(corbel reads YAML files in UTF-8 only)"},
      {"UTF-32 little endian", "\xFF\xFE\0\0a\0\0\0"s,
       "the file is UTF-32 text, not UTF-8 at line 1 column 1; save it in the UTF-8 encoding "
       "(corbel reads YAML files in UTF-8 only)"},
      {"Latin-1", "name: caf\xE9\n"s,
       "incomplete UTF-8 octet sequence at line 1 column 10; the file is not UTF-8 text: save it "
       "in the UTF-8 encoding"},
      {"UTF-16 without its mark", "a\0:\0 \0001\0\n\0"s,
       "control characters are not allowed at line 1 column 2; the file holds a NUL byte, as "
       "UTF-16 text does: save it in the UTF-8 encoding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      parse_documents(c.text);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.what);
    }
  }
  // A UTF-8 byte order mark is UTF-8.
  EXPECT_EQ(parse_documents("\xEF\xBB\xBF"
                            "a: 1\n")
                .size(),
            1u);
}

// The reference parser counts columns in characters; the mark's offset still points at the byte
// where the problem is.
TEST(ReferenceParser, ThePositionOfAProblemAfterWideCharactersIsItsByte) {
  const std::string text = "x: 1\n\xc3\xa9t\xc3\xa9: b: c\n";
  try {
    parse_documents(text);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    ASSERT_TRUE(e.mark().has_value());
    EXPECT_EQ(e.mark()->line, 1u);
    EXPECT_EQ(e.mark()->column, 6u);
    EXPECT_EQ(text.substr(e.mark()->offset, 1), ":");
  }
}

}  // namespace
}  // namespace corbel::yaml
