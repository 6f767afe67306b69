#pragma once
// The texts of the guided set-up as the connector types write them: pieces of plain words, each
// with the kind of text it is (a name to type as written, a note, an error). The connector types
// say what a piece is; the terminal prompts give each kind its style.
//
//   SetupText help = "This will be the directory with " + literal("dbt_project.yml") + hint;
//   prompts.say(note("Note: dbt only offers Snowflake support in this version") + "\n");

#include <cstdint>
#include <string>
#include <vector>

namespace corbel::core::connectors {

enum class TextKind : std::uint8_t {
  Plain,
  // A name, a path or a statement, to be typed or run as written.
  Literal,
  // An answer or a command the user may enter.
  Command,
  // A note on what the set-up can and cannot do.
  Note,
  // What went wrong.
  Error,
};

struct TextSpan {
  TextKind kind = TextKind::Plain;
  std::string text;
  bool operator==(const TextSpan&) const = default;
};

class SetupText {
 public:
  SetupText() = default;
  // Plain words.
  SetupText(std::string text);  // NOLINT(google-explicit-constructor): texts join with `+`
  SetupText(const char* text);  // NOLINT(google-explicit-constructor)
  SetupText(TextKind kind, std::string text);

  const std::vector<TextSpan>& spans() const { return spans_; }
  // The words without their kinds.
  std::string plain() const;

  SetupText& operator+=(const SetupText& more);
  friend SetupText operator+(SetupText text, const SetupText& more) { return text += more; }
  bool operator==(const SetupText&) const = default;

 private:
  std::vector<TextSpan> spans_;
};

inline SetupText literal(std::string text) { return {TextKind::Literal, std::move(text)}; }
inline SetupText command(std::string text) { return {TextKind::Command, std::move(text)}; }
inline SetupText note(std::string text) { return {TextKind::Note, std::move(text)}; }
inline SetupText error_text(std::string text) { return {TextKind::Error, std::move(text)}; }

}  // namespace corbel::core::connectors
