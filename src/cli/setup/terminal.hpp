#pragma once
// The small terminal interface under the set-up prompts: raw input for the duration of a prompt,
// decoded keys, and a block of lines redrawn in place.
//
//   Terminal terminal = Terminal::open();   // throws when standard input or output is no terminal
//   RawMode raw(terminal);
//   Screen screen(terminal);
//   screen.draw("> Project Name corbel\n");
//   Key key = terminal.read_key();

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

namespace corbel::cli::setup {

enum class KeyKind {
  Char,  // a printable character, in `text` (one UTF-8 sequence)
  Enter,
  Backspace,
  Tab,
  Up,
  Down,
  Left,
  Right,
  Escape,            // Esc alone: cancels a question
  Interrupt,         // Ctrl-C
  EndOfInput,        // Ctrl-D, or the input was closed
  ToggleVisibility,  // Ctrl-R
  Other,
};

struct Key {
  KeyKind kind = KeyKind::Other;
  std::string text;
  bool operator==(const Key&) const = default;
};

// Decodes the next key from `bytes` starting at `at`, advancing it; none when the bytes end in
// the middle of a key (more must be read). A lone ESC is decoded only when `complete` is set.
std::optional<Key> decode_key(std::string_view bytes, std::size_t& at, bool complete);

class Terminal {
 public:
  // Standard input and output; throws Error when either is not a terminal, so a prompt never
  // waits on input that is not a person at a keyboard.
  static Terminal open();
  // Reads one key, blocking.
  Key read_key();
  // Writes `bytes` to standard output whole.
  void write(std::string_view bytes) const;
  int input_fd() const { return 0; }

 private:
  Terminal() = default;
  std::string pending_;
};

// Input without echo, line buffering or signal keys while it lives; the settings before are put
// back when it ends (also when a prompt throws).
class RawMode {
 public:
  explicit RawMode(const Terminal& terminal);
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  ~RawMode();

 private:
  termios saved_{};
  bool active_ = false;
};

// A block of lines at the cursor that is redrawn in place: each draw moves back to the block's
// first line, clears to the end of the screen and writes the new text.
class Screen {
 public:
  explicit Screen(const Terminal& terminal) : terminal_(terminal) {}
  void draw(std::string_view text);

 private:
  const Terminal& terminal_;
  std::size_t lines_ = 0;  // line breaks written by the last draw
};

}  // namespace corbel::cli::setup
