/*
 * Asks the set-up's questions by drawing a block of text and reading keys until there is an
 * answer. Each prompt opens the terminal, switches it to raw mode, then loops: it builds the whole
 * block from its local state, draws it over the previous one, reads one key and changes the state.
 * An accepted Enter replaces the block with a one-line summary and returns the answer. Interrupt,
 * escape and end of input leave by exception instead, and unwinding restores the terminal
 * settings. The look comes from one style shared by the whole process, so it has to be set before
 * a question is drawn.
 */
#include "cli/setup/prompts.hpp"

#include <algorithm>
#include <limits>

#include "cli/setup/terminal.hpp"
#include "common/console.hpp"

namespace corbel::cli::setup {

namespace {

// The style is built on first use, so the defaults apply even when set_render_style is never
// called. The same object is returned each time, so a later set also shows through references
// taken earlier.
PromptStyle& style_slot() {
  static PromptStyle style;
  return style;
}

// Without a colour the text comes back plain, with no escape sequences added; with one, the three
// numbers are passed on as red, green and blue.
std::string paint(std::string_view text, const std::optional<std::array<int, 3>>& colour) {
  if (!colour) return std::string(text);
  return console::rgb(text, (*colour)[0], (*colour)[1], (*colour)[2]);
}

std::string prefix() { return paint(render_style().prefix, render_style().prefix_colour); }
// The line break is part of the result, so callers can append it unconditionally: a prompt without
// help gets no blank row.
std::string help_line(const std::optional<std::string>& help) {
  if (!help) return {};
  return paint(*help, render_style().help_colour) + "\n";
}

// Ends a question for the keys that end every question.
void end_on_escape_keys(const Key& key) {
  if (key.kind == KeyKind::Interrupt) throw PromptError("the question was interrupted");
  if (key.kind == KeyKind::Escape) throw PromptError("the question was cancelled");
  if (key.kind == KeyKind::EndOfInput) throw PromptError("the input ended before an answer");
}

// Removes one whole character, not one byte. Continuation bytes have the form 10xxxxxx and are
// dropped until the lead byte has gone too: for C3 A9, A9 is popped and the loop goes on, then C3
// is popped and ends it. Empty text is left as it is.
void pop_utf8(std::string& text) {
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

// The final line of an answered question.
void answered(Screen& screen, const std::string& message, const std::string& shown) {
  // Drawing through the question's own screen overwrites the question, its list and its help. The
  // closing line break leaves the cursor below the summary for whatever is printed next.
  screen.draw(render_style().answered_prefix + " " + message + " " +
              paint(shown, render_style().answer_colour) + "\n");
}

// True when `option` contains `filter`, compared without case for ASCII letters.
bool matches(const std::string& option, const std::string& filter) {
  auto lower = [](std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  // An empty filter is found at position 0, so before anything is typed every option matches.
  return lower(option).find(lower(filter)) != std::string::npos;
}

// The first row of the page that shows `cursor`.
std::size_t page_start(std::size_t cursor, std::size_t page) { return cursor / page * page; }

}  // namespace

void set_render_style(PromptStyle style) { style_slot() = std::move(style); }
const PromptStyle& render_style() { return style_slot(); }

// Enter on empty input gives this text as the answer, after it has passed the validators like
// typed text.
TextPrompt& TextPrompt::with_default(std::string text) {
  default_ = std::move(text);
  return *this;
}
// Display only: the placeholder is shown while the input is empty and is not used as the answer.
TextPrompt& TextPrompt::with_placeholder(std::string text) {
  placeholder_ = std::move(text);
  return *this;
}
TextPrompt& TextPrompt::with_help(std::string text) {
  help_ = std::move(text);
  return *this;
}
TextPrompt& TextPrompt::as_password(bool toggle) {
  password_ = true;
  toggle_ = toggle;
  return *this;
}

std::string TextPrompt::prompt() {
  // Screen keeps a reference to the terminal, so the terminal is declared first and destroyed
  // last.
  Terminal terminal = Terminal::open();
  RawMode raw(terminal);
  Screen screen(terminal);
  std::string input;
  std::string error;
  bool visible = false;
  std::vector<std::string> suggestions;
  // The suggestion the arrow keys moved to; kNoSuggestion until they move (a plain index rather
  // than an optional, which the optimiser takes for uninitialised).
  constexpr std::size_t kNoSuggestion = std::numeric_limits<std::size_t>::max();
  std::size_t highlighted = kNoSuggestion;

  // Runs after each edit. The highlight is dropped because it is an index into the old list and
  // could lie past the end of the new one. It is not called before the first key, so a question
  // starts without suggestions.
  const auto refresh_suggestions = [&] {
    highlighted = kNoSuggestion;
    suggestions = completer_ ? completer_->get_suggestions(input) : std::vector<std::string>{};
  };
  const auto shown_input = [&] {
    if (password_ && !visible) {
      std::string stars;
      for (char c : input) {
        // Continuation bytes add no star, so a two-byte character shows as one star and the stars
        // match the characters typed.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) stars += '*';
      }
      return stars;
    }
    return input;
  };

  for (;;) {
    std::string text = prefix() + " " + message_ + " ";
    if (input.empty() && placeholder_)
      text += console::italic(*placeholder_);
    else
      text += shown_input();
    // A password's default is kept off the screen, though Enter on empty input still uses it.
    if (input.empty() && default_ && !password_) text += " (" + *default_ + ")";
    text += "\n";
    if (!error.empty()) text += console::red("# " + error) + "\n";
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
      text += (highlighted == i ? render_style().highlighted_prefix : std::string(" ")) + " " +
              suggestions[i] + "\n";
    }
    text += help_line(help_);
    screen.draw(text);

    const Key key = terminal.read_key();
    end_on_escape_keys(key);
    switch (key.kind) {
      case KeyKind::Char:
        input += key.text;
        // Typing removes the message of a refused answer; backspace leaves it in place.
        error.clear();
        refresh_suggestions();
        break;
      case KeyKind::Backspace:
        pop_utf8(input);
        refresh_suggestions();
        break;
      case KeyKind::Up:
        if (!suggestions.empty()) {
          // With three suggestions, Up goes from no highlight to 2, then 1, 0 and back to 2.
          highlighted = highlighted != kNoSuggestion && highlighted > 0 ? highlighted - 1
                                                                        : suggestions.size() - 1;
        }
        break;
      case KeyKind::Down:
        if (!suggestions.empty()) {
          // Down starts at 0 and wraps at the end: with three suggestions, (2 + 1) % 3 is 0.
          highlighted = highlighted != kNoSuggestion ? (highlighted + 1) % suggestions.size() : 0;
        }
        break;
      case KeyKind::Tab:
        if (completer_) {
          std::optional<std::string> chosen;
          // The index is still valid here because each refresh of the list resets it. With nothing
          // highlighted the completer gets an empty choice and works from the input alone.
          if (highlighted != kNoSuggestion) chosen = suggestions[highlighted];
          if (auto replacement = completer_->get_completion(input, chosen)) input = *replacement;
          refresh_suggestions();
        }
        break;
      case KeyKind::ToggleVisibility:
        // Without the toggle the key does nothing, so a password asked with as_password(false)
        // stays hidden.
        if (toggle_) visible = !visible;
        break;
      case KeyKind::Enter: {
        std::string answer = input.empty() && default_ ? *default_ : input;
        error.clear();
        // Validators run in the order they were added and stop at the first refusal, so one
        // message is shown at a time and later validators can rely on the earlier ones.
        for (const auto& validator : validators_) {
          Verdict verdict = validator->validate(answer);
          if (!verdict.valid) {
            error = verdict.message;
            break;
          }
        }
        // The break inside the loop left only the loop; this one leaves the switch, so the
        // question is drawn again with the input kept for editing.
        if (!error.empty()) break;
        // A fixed row of stars keeps the password's length out of the summary.
        answered(screen, message_, password_ ? std::string("********") : answer);
        return answer;
      }
      default:
        break;
    }
  }
}

MultiSelectPrompt& MultiSelectPrompt::with_help(std::string text) {
  help_ = std::move(text);
  return *this;
}
MultiSelectPrompt& MultiSelectPrompt::with_check(SelectionCheck check) {
  check_ = std::move(check);
  return *this;
}

std::vector<std::string> MultiSelectPrompt::prompt() {
  Terminal terminal = Terminal::open();
  RawMode raw(terminal);
  Screen screen(terminal);
  // Marks are stored by position in the full option list, not by visible row, so they survive
  // changes of the filter.
  std::vector<bool> chosen(options_.size(), false);
  std::string filter;
  std::string error;
  std::size_t cursor = 0;  // position in the filtered list

  for (;;) {
    // Maps visible rows to option positions. With options a, ab, c and filter "b" it holds just 1,
    // so row 0 stands for option 1.
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < options_.size(); ++i) {
      if (matches(options_[i], filter)) shown.push_back(i);
    }
    // Keeps the cursor inside the filtered list, or at 0 when nothing matches. The key handling
    // below checks only for an empty list before indexing with it.
    if (cursor >= shown.size()) cursor = shown.empty() ? 0 : shown.size() - 1;

    std::string text = prefix() + " " + message_ + " " + filter + "\n";
    if (!error.empty()) text += console::red("# " + error) + "\n";
    // The list moves by whole pages: with seven rows a page, cursor 9 gives 9 / 7 * 7 = 7, so rows
    // 7 to 13 are shown.
    const std::size_t first = page_start(cursor, kPageSize);
    for (std::size_t row = first; row < shown.size() && row < first + kPageSize; ++row) {
      const std::size_t i = shown[row];
      const std::string box = chosen[i]
                                  ? paint(render_style().checked, render_style().checked_colour)
                                  : render_style().unchecked;
      text += (row == cursor ? render_style().highlighted_prefix : std::string(" ")) + " " + box +
              " " + options_[i] + "\n";
    }
    text += help_line(help_);
    screen.draw(text);

    const Key key = terminal.read_key();
    end_on_escape_keys(key);
    switch (key.kind) {
      case KeyKind::Up:
        if (!shown.empty()) cursor = cursor == 0 ? shown.size() - 1 : cursor - 1;
        break;
      case KeyKind::Down:
        if (!shown.empty()) cursor = (cursor + 1) % shown.size();
        break;
      case KeyKind::Right:
        // Marks every match, including those on other pages. Options hidden by the filter keep
        // their marks.
        for (std::size_t i : shown) chosen[i] = true;
        break;
      case KeyKind::Left:
        for (std::size_t i : shown) chosen[i] = false;
        break;
      case KeyKind::Char:
        // Space toggles the current row, so it cannot be part of a filter.
        if (key.text == " ") {
          if (!shown.empty()) chosen[shown[cursor]] = !chosen[shown[cursor]];
        } else {
          filter += key.text;
          cursor = 0;
        }
        break;
      case KeyKind::Backspace:
        pop_utf8(filter);
        break;
      case KeyKind::Enter: {
        std::vector<std::string> answer;
        // Walks the full list, so marked options that the filter hides at the moment are returned
        // too.
        for (std::size_t i = 0; i < options_.size(); ++i) {
          if (chosen[i]) answer.push_back(options_[i]);
        }
        if (check_) {
          // A refusal keeps marks, filter and cursor, so the choice can be corrected and Enter
          // pressed again.
          if (auto refused = check_(answer)) {
            error = *refused;
            break;
          }
        }
        std::string joined;
        for (const auto& item : answer) joined += (joined.empty() ? "" : ", ") + item;
        answered(screen, message_, joined);
        return answer;
      }
      default:
        break;
    }
  }
}

SelectPrompt& SelectPrompt::with_help(std::string text) {
  help_ = std::move(text);
  return *this;
}

// The option list must not be empty: wrapping the cursor uses its size, and Enter indexes it.
std::string SelectPrompt::prompt() {
  Terminal terminal = Terminal::open();
  RawMode raw(terminal);
  Screen screen(terminal);
  std::size_t cursor = 0;
  for (;;) {
    std::string text = prefix() + " " + message_ + "\n";
    for (std::size_t i = 0; i < options_.size(); ++i) {
      text += (i == cursor ? render_style().highlighted_prefix : std::string(" ")) + " " +
              options_[i] + "\n";
    }
    text += help_line(help_);
    screen.draw(text);
    const Key key = terminal.read_key();
    end_on_escape_keys(key);
    if (key.kind == KeyKind::Up) cursor = cursor == 0 ? options_.size() - 1 : cursor - 1;
    if (key.kind == KeyKind::Down) cursor = (cursor + 1) % options_.size();
    if (key.kind == KeyKind::Enter) {
      answered(screen, message_, options_[cursor]);
      return options_[cursor];
    }
  }
}

bool ConfirmPrompt::prompt() {
  Terminal terminal = Terminal::open();
  RawMode raw(terminal);
  Screen screen(terminal);
  std::string input;
  std::string error;
  for (;;) {
    std::string text = prefix() + " " + message_ + " (y/n) " + input + "\n";
    if (!error.empty()) text += console::red("# " + error) + "\n";
    screen.draw(text);
    const Key key = terminal.read_key();
    end_on_escape_keys(key);
    if (key.kind == KeyKind::Char) input += key.text;
    if (key.kind == KeyKind::Backspace) pop_utf8(input);
    // Letters are only collected; nothing is judged before Enter, so a typed "y" can still be
    // deleted.
    if (key.kind != KeyKind::Enter) continue;
    std::string lower = input;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "y" || lower == "yes" || lower == "n" || lower == "no") {
      // Only the four accepted words get here, so the first letter is enough to tell them apart.
      const bool yes = lower[0] == 'y';
      answered(screen, message_, yes ? "Yes" : "No");
      return yes;
    }
    error = "Invalid answer, try typing 'y' for yes or 'n' for no";
    // The refused text is dropped so that the next try starts empty. Enter without any input is
    // refused in the same way.
    input.clear();
  }
}

}  // namespace corbel::cli::setup
