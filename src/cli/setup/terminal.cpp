#include "cli/setup/terminal.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "common/error.hpp"
#include "common/fs.hpp"

namespace corbel::cli::setup {

namespace {

// How long the bytes after an ESC may take to arrive before the ESC counts as the Esc key.
constexpr int kEscapeWaitMs = 50;

// Columns of the terminal; 80 when it does not say.
std::size_t terminal_columns() {
  winsize size{};
  if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Characters shown of one line: escape sequences take no column, each UTF-8 sequence one.
std::size_t shown_width(std::string_view line) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
      i += 2;
      while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7e)) ++i;
      continue;
    }
    if ((c & 0xC0) != 0x80) ++width;
  }
  return width;
}

}  // namespace

std::optional<Key> decode_key(std::string_view bytes, std::size_t& at, bool complete) {
  if (at >= bytes.size()) return std::nullopt;
  const auto c = static_cast<unsigned char>(bytes[at]);
  const auto take = [&](std::size_t n, Key key) {
    at += n;
    return std::optional<Key>(std::move(key));
  };
  switch (c) {
    case '\r':
    case '\n':
      return take(1, {KeyKind::Enter, {}});
    case 127:
    case 8:
      return take(1, {KeyKind::Backspace, {}});
    case '\t':
      return take(1, {KeyKind::Tab, {}});
    case 3:
      return take(1, {KeyKind::Interrupt, {}});
    case 4:
      return take(1, {KeyKind::EndOfInput, {}});
    case 18:
      return take(1, {KeyKind::ToggleVisibility, {}});
    case 0x1b: {
      if (at + 1 >= bytes.size()) {
        if (complete) return take(1, {KeyKind::Escape, {}});
        return std::nullopt;
      }
      const char next = bytes[at + 1];
      if (next != '[' && next != 'O') return take(1, {KeyKind::Escape, {}});
      // A control sequence: parameters, then one final byte.
      std::size_t end = at + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
      if (end >= bytes.size()) {
        if (complete) return take(bytes.size() - at, {KeyKind::Other, {}});
        return std::nullopt;
      }
      const std::size_t length = end - at + 1;
      switch (bytes[end]) {
        case 'A':
          return take(length, {KeyKind::Up, {}});
        case 'B':
          return take(length, {KeyKind::Down, {}});
        case 'C':
          return take(length, {KeyKind::Right, {}});
        case 'D':
          return take(length, {KeyKind::Left, {}});
        default:
          return take(length, {KeyKind::Other, {}});
      }
    }
    default:
      break;
  }
  if (c < 0x20) return take(1, {KeyKind::Other, {}});
  std::size_t length = 1;
  if (c >= 0xF0)
    length = 4;
  else if (c >= 0xE0)
    length = 3;
  else if (c >= 0xC0)
    length = 2;
  if (at + length > bytes.size()) {
    if (complete) return take(bytes.size() - at, {KeyKind::Other, {}});
    return std::nullopt;
  }
  return take(length, {KeyKind::Char, std::string(bytes.substr(at, length))});
}

Terminal Terminal::open() {
  if (::isatty(0) != 1 || ::isatty(1) != 1) {
    throw Error(
        "this command asks its questions on a terminal, and standard input or output is not a "
        "terminal");
  }
  return Terminal();
}

Key Terminal::read_key() {
  for (;;) {
    std::size_t at = 0;
    // Bytes already read may hold a whole key; an ESC waits briefly for what may follow it.
    if (auto key = decode_key(pending_, at, false)) {
      pending_.erase(0, at);
      return *key;
    }
    if (!pending_.empty()) {
      pollfd fd{.fd = 0, .events = POLLIN, .revents = 0};
      if (::poll(&fd, 1, kEscapeWaitMs) == 0) {
        at = 0;
        auto key = decode_key(pending_, at, true);
        pending_.erase(0, at);
        if (key) return *key;
        continue;
      }
    }
    char buffer[256];
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n == 0) return {KeyKind::EndOfInput, {}};
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(fs::os_error_text(errno));
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void Terminal::write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(fs::os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

RawMode::RawMode(const Terminal& terminal) {
  if (::tcgetattr(terminal.input_fd(), &saved_) != 0) throw Error(fs::os_error_text(errno));
  termios raw = saved_;
  // Keys arrive one by one, unechoed, and Ctrl-C arrives as a key so that the prompt can end
  // with an error and the command can clean up. Output processing stays (LF moves to column 0).
  // Keys typed ahead of a question are kept for it.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(terminal.input_fd(), TCSANOW, &raw) != 0) throw Error(fs::os_error_text(errno));
  active_ = true;
}

RawMode::~RawMode() {
  if (active_) ::tcsetattr(0, TCSANOW, &saved_);
}

void Screen::draw(std::string_view text) {
  std::string out;
  if (lines_ > 0)
    out += "\x1b[" + std::to_string(lines_) + "F";
  else
    out += "\r";
  out += "\x1b[J";
  out += text;
  // Rows taken: every line break, plus the extra rows of lines wider than the terminal.
  const std::size_t columns = terminal_columns();
  std::size_t rows = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::size_t width = shown_width(text.substr(start, end - start));
    if (width > 0) rows += (width - 1) / columns;
    if (last) break;
    ++rows;
    start = end + 1;
  }
  lines_ = rows;
  terminal_.write(out);
}

}  // namespace corbel::cli::setup
