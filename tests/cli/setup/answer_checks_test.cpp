/*
 * Checks the pieces behind the interactive set-up: validators for typed answers, path completion,
 * tilde expansion, the choice of connectors and the decoding of terminal bytes into keys. The
 * validator and completion tests build small directory trees in temporary directories, and those
 * with relative answers also move the working directory there. HOME is replaced where a tilde is
 * expanded, so results do not depend on the user running the tests.
 */
#include "cli/setup/answer_checks.hpp"

#include <gtest/gtest.h>

#include "cli/setup/inquiry.hpp"
#include "cli/setup/terminal.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::cli::setup {
namespace {

using test::TempDir;

// Relative answers such as "proj" and "plain.txt" are looked up in the working directory, so it
// has to be switched before any validator runs.
TEST(Validators, RefuseWithTheirMessages) {
  TempDir dir;
  test::ScopedWorkingDirectory in(dir.path());
  std::filesystem::create_directories("proj/sub");
  test::write_text(dir / "plain.txt", "x");
  test::write_text(dir / "dbt/dbt_project.yml", "x");
  const auto refusal = [](const std::string& name) {
    return "The project name '" + name +
           "' cannot be used: it names the project's directory in the current directory, so it "
           "must not be empty, \".\" or \"..\", absolute, or hold a path separator.";
  };
  // With no child file to look for, the answer itself must be a file. The listed answers pass
  // without being one, and the match is exact: "/skip" is accepted while "/Skip" is treated as a
  // path and refused.
  const PathValidator key_path(std::nullopt, false, "File not found.",
                               std::vector<std::string>{"/skip", ""});
  // Here the answer is a directory that must contain dbt_project.yml: "dbt" has it, "proj" exists
  // but does not.
  const PathValidator dbt(std::string("dbt_project.yml"), false, "no dbt",
                          std::vector<std::string>{"/skip"});
  struct Case {
    const char* label;
    // Temporaries such as NonEmptyValidator{} bind to this reference inside a braced initialiser,
    // which keeps them alive as long as the cases array. Moving the cases into a std::vector would
    // copy the references and leave them dangling.
    const AnswerValidator& validator;
    std::string answer;
    Verdict verdict;
  };
  // NonEmptyValidator does not trim, so two spaces count as an answer. NewDirectoryValidator
  // refuses only an existing directory; a plain file of that name passes. ProjectNameValidator
  // refuses ".." as a whole name but lets "v1..2" through, and it refuses a backslash as well as a
  // slash.
  const Case cases[] = {
      {"empty refused", NonEmptyValidator{}, "", Verdict::refuse("Please enter an answer.")},
      {"spaces pass", NonEmptyValidator{}, "  ", Verdict::ok()},
      {"existing directory refused", NewDirectoryValidator{}, "proj",
       Verdict::refuse("A directory called proj already exists. Choose a different project "
                       "name, or run corbel with the -o flag to overwrite.")},
      {"plain file is no directory", NewDirectoryValidator{}, "plain.txt", Verdict::ok()},
      {"new name", NewDirectoryValidator{}, "fresh", Verdict::ok()},
      {"project name", ProjectNameValidator{}, "my proj", Verdict::ok()},
      {"project name with dots inside", ProjectNameValidator{}, "v1..2", Verdict::ok()},
      {"parent directory refused", ProjectNameValidator{}, "..", Verdict::refuse(refusal(".."))},
      {"climbing name refused", ProjectNameValidator{}, "../escaped",
       Verdict::refuse(refusal("../escaped"))},
      {"absolute name refused", ProjectNameValidator{}, "/tmp/proj",
       Verdict::refuse(refusal("/tmp/proj"))},
      {"nested name refused", ProjectNameValidator{}, "a/b", Verdict::refuse(refusal("a/b"))},
      {"backslash refused", ProjectNameValidator{}, "a\\b", Verdict::refuse(refusal("a\\b"))},
      {"key: empty accepted", key_path, "", Verdict::ok()},
      {"key: skip accepted", key_path, "/skip", Verdict::ok()},
      {"key: existing file", key_path, "plain.txt", Verdict::ok()},
      {"key: directory refused", key_path, "proj", Verdict::refuse("File not found.")},
      {"key: /Skip is an ordinary answer", key_path, "/Skip", Verdict::refuse("File not found.")},
      {"dbt: child file present", dbt, "dbt", Verdict::ok()},
      {"dbt: directory without it", dbt, "proj", Verdict::refuse("no dbt")},
      {"dbt: skip", dbt, "/skip", Verdict::ok()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.validator.validate(c.answer), c.verdict) << c.label;
    // A clone must carry the validator's settings with it, such as the skip answers and the
    // message, so every case is run again on a copy.
    EXPECT_EQ(c.validator.clone_box()->validate(c.answer), c.verdict) << c.label << " (copy)";
  }
}

// The typed text splits at its last slash into a directory to list and a prefix to match. For
// "./d" that means entries of "./" starting with "d", which leaves out "other"; directories are
// suggested with a trailing slash.
TEST(PathCompleter, SuggestsEntriesUnderTheTypedDirectory) {
  TempDir dir;
  test::ScopedWorkingDirectory in(dir.path());
  std::filesystem::create_directories("data");
  test::write_text(dir / "database.yml", "x");
  test::write_text(dir / "other", "x");
  test::ScopedEnv home("HOME", (dir / "data").string());
  test::write_text(dir / "data/inside", "x");

  PathCompleter completer;
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(completer.get_suggestions("./d")),
            (std::vector<std::string>{"./data/", "./database.yml"}));
  // With nothing highlighted, the completion is the longest beginning shared by the suggestions:
  // "./data/" and "./database.yml" agree up to "./data". A highlighted suggestion, as on the next
  // line, is taken whole.
  EXPECT_EQ(completer.get_completion("./d", std::nullopt), "./data");
  EXPECT_EQ(completer.get_completion("./d", std::string("./database.yml")), "./database.yml");
  EXPECT_TRUE(completer.get_suggestions("data").empty()) << "a bare name lists ./ entries";
  EXPECT_EQ(completer.get_suggestions("./data/"), (std::vector<std::string>{"./data/inside"}));
  EXPECT_TRUE(completer.get_suggestions("./nothing/").empty());
  // No suggestions gives no completion at all, which is different from an empty string.
  EXPECT_EQ(completer.get_completion("./nothing/", std::nullopt), std::nullopt);

  // Suggestions for "~/" come back with the home directory written out, not with the tilde. A lone
  // "~" has no slash and suggests nothing.
  const std::string home_dir = (dir / "data").string();
  EXPECT_EQ(completer.get_suggestions("~/"), (std::vector<std::string>{home_dir + "/inside"}));
  EXPECT_TRUE(completer.get_suggestions("~").empty());
}

// Twenty files match, so exactly fifteen shows that the list is cut.
TEST(PathCompleter, OffersAtMostFifteen) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) test::write_text(dir / ("f" + std::to_string(i)), "x");
  PathCompleter completer;
  EXPECT_EQ(completer.get_suggestions(dir.path().string() + "/").size(), 15u);
}

// The tilde counts only when it is the entire first component, so "~ann/x" and "a/~" stay as
// typed. A lone "~" gains a trailing slash, and std::filesystem::path treats "/home/ann" and
// "/home/ann/" as different.
TEST(ExpandTilde, ReplacesOnlyAWholeLeadingTildeComponent) {
  test::ScopedEnv home("HOME", "/home/ann");
  EXPECT_EQ(expand_tilde("~"), std::filesystem::path("/home/ann/"));
  EXPECT_EQ(expand_tilde("~/keys/a.p8"), std::filesystem::path("/home/ann/keys/a.p8"));
  EXPECT_EQ(expand_tilde("~ann/x"), std::filesystem::path("~ann/x"));
  EXPECT_EQ(expand_tilde("a/~"), std::filesystem::path("a/~"));
}

// An empty result means the choice is acceptable. dbt needs snowflake either in the same selection
// or vouched for by the second argument; that argument does not excuse an empty selection.
TEST(ConnectorSelection, ChecksTheChosenSet) {
  using Chosen = std::vector<std::string>;
  EXPECT_EQ(check_connector_selection({}, false), "Please select one or more connectors.");
  EXPECT_EQ(check_connector_selection({}, true), "Please select one or more connectors.");
  EXPECT_EQ(check_connector_selection(Chosen{"dbt"}, false), "dbt depends on Snowflake");
  EXPECT_EQ(check_connector_selection(Chosen{"dbt"}, true), std::nullopt);
  EXPECT_EQ(check_connector_selection(Chosen{"dbt", "snowflake"}, false), std::nullopt);
  EXPECT_EQ(check_connector_selection(Chosen{"tableau"}, false), std::nullopt);
}

// decode_key reads from position at and moves it past the bytes it used. No key and an unmoved
// position mean that the bytes so far could be the start of something longer, so the caller should
// keep them and read more.
TEST(KeyDecoding, DecodesKeysAndWaitsForSplitSequences) {
  struct Case {
    const char* label;
    std::string bytes;
    bool complete;
    std::optional<Key> key;
    std::size_t used;
  };
  // The delete sequence is used up whole, all 4 bytes, although it maps to Other; otherwise "3~"
  // would be left over and read as typed letters. A lone escape byte is ambiguous until complete
  // is true, which says that nothing follows and turns it into the Escape key.
  const Case cases[] = {
      {"letter", "a", false, Key{KeyKind::Char, "a"}, 1},
      {"utf-8 character", "é", false, Key{KeyKind::Char, "é"}, 2},
      {"half a character", std::string("\xc3"), false, std::nullopt, 0},
      {"enter", "\r", false, Key{KeyKind::Enter, ""}, 1},
      {"backspace", "\x7f", false, Key{KeyKind::Backspace, ""}, 1},
      {"ctrl-c", "\x03", false, Key{KeyKind::Interrupt, ""}, 1},
      {"ctrl-r", "\x12", false, Key{KeyKind::ToggleVisibility, ""}, 1},
      {"up", "\x1b[A", false, Key{KeyKind::Up, ""}, 3},
      {"right, application mode", "\x1bOC", false, Key{KeyKind::Right, ""}, 3},
      {"delete is another key", "\x1b[3~", false, Key{KeyKind::Other, ""}, 4},
      {"esc may start a sequence", "\x1b", false, std::nullopt, 0},
      {"esc alone once nothing follows", "\x1b", true, Key{KeyKind::Escape, ""}, 1},
  };
  for (const auto& c : cases) {
    std::size_t at = 0;
    EXPECT_EQ(decode_key(c.bytes, at, c.complete), c.key) << c.label;
    EXPECT_EQ(at, c.used) << c.label;
  }
}

}  // namespace
}  // namespace corbel::cli::setup
