// The one-pass reading builds its trees from the reference parser's events; the two-pass reading
// (the reference parser's check, then yaml-cpp's tree) is what texts have always read as. Over a
// corpus of texts (the repository's YAML files, the texts quoted by the tests, hostile texts and
// mutations of all of them) both readings give the same documents, positions and errors wherever
// the one pass is taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "common/yaml/yaml.hpp"

namespace corbel::yaml {
namespace {

namespace fs = std::filesystem;

std::string describe(const Mark& m) {
  return std::to_string(m.offset) + "@" + std::to_string(m.line) + ":" + std::to_string(m.column);
}

// Every node with its kind, text and position; the nodes an alias refers to are written once per
// alias, without following the aliases inside them again.
void dump(const Node& node, bool follow_aliases, std::string& out) {
  out += std::to_string(static_cast<int>(node.kind())) + "[" + describe(node.mark()) + "]";
  switch (node.kind()) {
    case NodeKind::Sequence:
      out += "(";
      for (const auto& item : node.items()) dump(item, follow_aliases, out), out += ",";
      out += ")";
      break;
    case NodeKind::Map:
      out += "{";
      for (const auto& entry : node.entries()) {
        dump(entry.key, follow_aliases, out);
        out += ":";
        dump(entry.value, follow_aliases, out);
        out += ",";
      }
      out += "}";
      break;
    case NodeKind::Alias:
      if (follow_aliases) {
        out += "*";
        dump(node.alias_target(), false, out);
      }
      break;
    default:
      out += "'" + node.text() + "'";
      break;
  }
}

// What a reading gives: the documents dumped, or the error with its position and hint; nullopt
// when the one pass leaves the text to the two passes.
template <class Read>
std::optional<std::string> outcome(Read read, const std::string& text) {
  try {
    std::optional<std::vector<Node>> documents = read(text);
    if (!documents) return std::nullopt;
    std::string out;
    for (const auto& doc : *documents) {
      dump(doc, true, out);
      out += "\n---\n";
    }
    return out;
  } catch (const Error& e) {
    return "error: " + e.description() + " at " + (e.mark() ? describe(*e.mark()) : "-") +
           " hint: " + e.hint();
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The string literals of a C++ source, decoded (plain ones with their escapes, raw ones as they
// stand); adjacent literals are joined as the compiler joins them.
std::vector<std::string> string_literals(const std::string& source) {
  std::vector<std::string> out;
  std::string current;
  bool joining = false;
  std::size_t i = 0;
  const auto flush = [&] {
    if (joining) out.push_back(current);
    current.clear();
    joining = false;
  };
  while (i < source.size()) {
    const char c = source[i];
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      i = source.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '\'') {
      // A character literal: skip it whole.
      std::size_t j = i + 1;
      while (j < source.size() && source[j] != '\'') j += source[j] == '\\' ? 2 : 1;
      i = j + 1;
      continue;
    }
    if (c == 'R' && i + 1 < source.size() && source[i + 1] == '"') {
      const std::size_t open = source.find('(', i);
      if (open == std::string::npos) break;
      const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = source.find(close, open);
      if (end == std::string::npos) break;
      current += source.substr(open + 1, end - open - 1);
      joining = true;
      i = end + close.size();
      continue;
    }
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < source.size() && source[j] != '"') {
        if (source[j] != '\\' || j + 1 >= source.size()) {
          current += source[j++];
          continue;
        }
        const char e = source[j + 1];
        j += 2;
        switch (e) {
          case 'n':
            current += '\n';
            break;
          case 't':
            current += '\t';
            break;
          case 'r':
            current += '\r';
            break;
          case '0':
          case '1':
          case '2':
          case '3':
          case '4':
          case '5':
          case '6':
          case '7': {
            int value = e - '0';
            for (int k = 0; k < 2 && j < source.size() && source[j] >= '0' && source[j] <= '7';
                 ++k) {
              value = value * 8 + (source[j++] - '0');
            }
            current += static_cast<char>(value);
            break;
          }
          case 'x': {
            int value = 0;
            while (j < source.size() && std::isxdigit(static_cast<unsigned char>(source[j]))) {
              value = value * 16 + std::stoi(std::string(1, source[j++]), nullptr, 16);
            }
            current += static_cast<char>(value);
            break;
          }
          default:
            current += e;
            break;
        }
      }
      joining = true;
      i = j + 1;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) flush();
    ++i;
  }
  flush();
  return out;
}

std::vector<std::string> corpus() {
  std::set<std::string> texts;
  const fs::path root = CORBEL_SOURCE_DIR;
  for (const char* dir : {"tests", "fuzz", "src"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      if (!entry.is_regular_file()) continue;
      const auto ext = entry.path().extension();
      const auto parent = entry.path().parent_path().filename();
      if (ext == ".yaml" || ext == ".yml" ||
          (entry.path().parent_path().parent_path().filename() == "corpus" &&
           parent != "graph_file" && parent != "dbt_manifest")) {
        texts.insert(read_file(entry.path()));
      } else if (ext == ".cpp" || ext == ".hpp") {
        for (auto& literal : string_literals(read_file(entry.path()))) {
          if (literal.find_first_of(":-[{&*!|>'\"#\n") != std::string::npos) {
            texts.insert(std::move(literal));
          }
        }
      }
    }
  }
  // Hostile and unusual texts.
  for (const char* text : {
           "",
           "---",
           "---\n",
           "--- \n...\n",
           "...\n",
           "- \n-\n- a\n",
           "a:\n",
           "a:",
           "a: \n",
           "? a\n",
           "? a\n: b\n",
           "?\n:\n",
           ": a\n",
           "- : a\n",
           "[a: b]",
           "[a: b, c]",
           "{a}",
           "{a, b: }",
           "{? a}",
           "{: a}",
           "[:]",
           "[, ]",
           "{a: }",
           "[a, ]",
           "{a: 1,}",
           "a: &x\nb: *x\n",
           "&x a: *x\n",
           "&a [*a]\n",
           "&a {k: *a}\n",
           "a: &x 1\nb: &x [*x]\n",
           "*x\n",
           "a: *x\n",
           "- &a\n- *a\n",
           "--- &a a\n--- *a\n",
           "!!str\n",
           "a: !!str\n",
           "a: !\n",
           "a: ! x\n",
           "a: !<?> x\n",
           "a: !<!> x\n",
           "a: !foo x\n",
           "a: !!null ''\n",
           "a: !!float 1\n",
           "a: !!bool yes\n",
           "a: !!int 0x1F\n",
           "%TAG !e! tag:e,2000:\n--- !e!x a\n",
           "%YAML 1.1\n--- a\n",
           "%YAML 1.2\n---\na: 1\n",
           "a: |\n  x\n  y\n",
           "a: >-\n  x\n\n  y\n",
           "a: |2\n    x\n",
           "a: |+\n\n",
           "- |\n- >\n",
           "a: 'it''s'\n",
           "a: \"\\x41\\u00e9\\U0001F600\"\n",
           "a: \"\\N\\_\\L\\P\\0\\a\\b\\e\\f\\v\\/\\ \\\t\"\n",
           "a: \"x\\\n  y\"\n",
           "a: 'x\n\n  y'\n",
           "a: x\n  y\n",
           "a: x #c\n",
           "a: x#c\n",
           "#c\na: 1 #c\n#c\n",
           "a: 1\r\nb: 2\r\n",
           "\xEF\xBB\xBF"
           "a: 1\n",
           "\xEF\xBB\xBF",
           "\xEF\xBB\xBF"
           "- \xC3\xA9\n- b:\n",
           "\xC3\xA9\xC3\xA9: b\nc: \xE2\x82\xAC\n  d\n",
           "k\xC3\xA9: &x v\nl: [*x, \xF0\x9F\x98\x80]\n",
           "a: b\n---\n---\nc\n...\n",
           "a: [\n  1,\n  2\n]\n",
           "a: {\n  b: c\n}\n",
           "- - - a\n",
           "- a: 1\n  b:\n  - c\n",
           "a:\n- b\n- c\nd: e\n",
           "a:\n  - b\n  -\n  - \n",
           "a: ~\nb: null\n",
           "a: Null\nb: NULL\nc: nULL\n",
           "a:\n  null\n",
           "a:\n\n\n",
           "- ~\n-\n",
           "[~, null, ]",
           "{? : }",
           "? - a\n: - b\n",
           "a: -\n",
           "a: - b\n",
           "- -1\n",
           "a: :b\n",
           "a: b:c\n",
           "a: 'b': c\n",
           "a: \"\"\n",
           "'': ''\n",
           "? ''\n",
           "a: [b, {c: d}, [e]]\n",
           "a: !!map {b: c}\n",
           "a: !!seq [b]\n",
           "--- |\n  text\n",
           "--- >\n text\n...\n",
           "--- a\n--- b\n",
           "a\n",
           "'a'\n",
           "1\n",
           "\n\n\n",
           "  \n",
           "\t\n",
           "a:\tb\n",
           "a: b\t\n",
           "key: value   \n",
           "a: [b\n  , c]\n",
           "? [a, b]\n: c\n",
           "? {a: b}\n: c\n",
           "&a a: b\n",
           "!!str &a a: b\n",
           "&a !!str a: b\n",
           "a: &b !!str c\n",
           "- &a\n  b: c\n",
           "- !!map\n  b: c\n",
           "a: &anchor_1-x y\nb: *anchor_1-x\n",
           "a: [&x 1, *x]\n",
           "{&x a: *x}\n",
           "[*x]\n",
           "a: 0o17\nb: 0x\nc: 1e3\nd: .5\ne: -.inf\n",
       }) {
    texts.insert(text);
  }
  // Mutations: each text with a character of the YAML syntax put in, taken out or doubled at a
  // few places, so that the corpus reaches texts near the usual ones.
  std::vector<std::string> base(texts.begin(), texts.end());
  std::mt19937 random(12345);
  const std::string inserts = ":-? ,[]{}#&*!|>'\"%@`~\n\t\\";
  for (const auto& text : base) {
    if (text.empty() || text.size() > 4096) continue;
    for (int k = 0; k < 12; ++k) {
      std::string mutated = text;
      const std::size_t at = random() % (mutated.size() + 1);
      switch (random() % 3) {
        case 0:
          mutated.insert(at, 1, inserts[random() % inserts.size()]);
          break;
        case 1:
          if (at < mutated.size()) mutated.erase(at, 1);
          break;
        default:
          mutated.insert(at, mutated.substr(at, random() % 8));
          break;
      }
      texts.insert(std::move(mutated));
    }
  }
  return {texts.begin(), texts.end()};
}

TEST(OnePass, ReadsEveryTextOfTheCorpusAsTheTwoPassesDo) {
  const auto texts = corpus();
  ASSERT_GT(texts.size(), 1000u);
  std::size_t one_pass = 0;
  std::size_t differ = 0;
  for (const auto& text : texts) {
    const auto actual = outcome(detail::parse_documents_one_pass, text);
    if (!actual) continue;
    ++one_pass;
    const auto expected = outcome(
        [](std::string_view t) {
          return std::optional<std::vector<Node>>(detail::parse_documents_two_passes(t));
        },
        text);
    if (expected != actual && ++differ <= 40) {
      ADD_FAILURE() << "text: " << testing::PrintToString(text) << "\ntwo passes: " << *expected
                    << "\none pass:   " << *actual;
    }
  }
  EXPECT_EQ(differ, 0u);
  // Nearly all of the corpus is read in one pass.
  EXPECT_GT(one_pass, texts.size() * 9 / 10) << one_pass << " of " << texts.size();
}

// The texts on which the two parsers part ways are those the one pass leaves to the two passes;
// the texts shown here are the shortest of each kind the corpus found.
TEST(OnePass, TextsThePassersReadDifferentlyAreReadInTwoPasses) {
  struct Case {
    std::string text;
    bool one_pass;
  };
  const std::vector<Case> cases = {
      {"a: 1\nb: 2\n", true},
      {"a: 1\r\nb: 2\r\n", true},
      {"a: &x 1\nb: *x\n", true},
      {"a: [&x 1, *x]\n", true},
      {"a: 'b & c * d'\n", true},
      {"a: \xC3\xA9\n", true},
      // A carriage return alone, or U+0085, U+2028, U+2029: a line break to the reference parser.
      {"a: 1\rb: 2\r", false},
      {"#\rb\n,", false},
      {"a: x\xC2\x85y\n", false},
      {"a: x\xE2\x80\xA8y\n", false},
      {"a: x\xE2\x80\xA9y\n", false},
      // An anchor or alias name that yaml-cpp reads on past where the reference parser ends it.
      {"&a:,", false},
      {"a: *x?\n", false},
      {"a: &x@ b\n", false},
      {"\xEF\xBB\xBF"
       "a: 1\n",
       false},
      {"a: 1\n? b\n", false},
      {"a: [b?]\n", false},
      {"a: b?c\n", true},
      {"a: !!str!x b\n", false},
      {"a: !!str b\n", true},
      {"a: !<x> b\n", false},
      {"a: !%78 b\n", false},
      {"a: b\n# end", false},
      {"a: b # end\n", true},
      {"a: {b\n}\n", false},
      {"a: {b: }\n", false},
      {"a: {b: c}\n", true},
      {"a: {[b]: c}\n", false},
      {"!t a\n b\n", false},
      {"!t a b\n", true},
      {"a: !t b\n  c\n", false},
      {"a: \"!a\xC2\x85"
       "b\"\n",
       false},
      {"a: b\n\t\n", false},
      {"a: b\t\n", true},
      {"%YAML 1.1\n--- a\n", false},
      {"- ~\n-\n|", false},
      {"a: |\n  b\n", true},
      {"a:\n  - b\n  -\n  >- \n", false},
      {"a: [&x :1, *x]\n", false},
      {"a: [b, 'c:d', e:f]\n", true},
      {"a: \xEF\xBB\xBF"
       "b\n",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::parse_documents_one_pass(c.text).has_value(), c.one_pass)
        << testing::PrintToString(c.text);
    // Either way the text reads as the two passes read it.
    const auto read = [](std::string_view text) {
      return std::optional<std::vector<Node>>(parse_documents(text));
    };
    const auto two_passes = [](std::string_view text) {
      return std::optional<std::vector<Node>>(detail::parse_documents_two_passes(text));
    };
    EXPECT_EQ(outcome(read, c.text), outcome(two_passes, c.text)) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace corbel::yaml
