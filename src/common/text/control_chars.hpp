#pragma once
// Text from outside the program (answers of a platform, names from files or from the command
// line) made safe to print on a terminal: control characters are written as visible escapes, so
// that they cannot move the cursor, clear the screen, retitle the window or end a line early.

#include <string>
#include <string_view>

namespace corbel::text {

// Every control character written as an escape: line feed, carriage return and tab as "\n",
// "\r" and "\t"; every other C0 control, DEL and each C1 control (U+0080 to U+009F) as
// "\u{<hex>}", for example ESC as "\u{1b}" and NUL as "\u{0}"; a byte that is not part of valid
// UTF-8 as "\x{<hex>}". Everything else, a backslash and non-ASCII text included, is kept.
std::string escape_control(std::string_view text);

// The same for a message the program prints whole (an error, a log line): line feeds and tabs,
// which lay out multi-line messages, and colour settings ("ESC [ <digits and ;> m", which the
// program puts around text it shows in red) are kept; every other control is escaped.
std::string escape_control_in_message(std::string_view text);

// The pieces the escaping writers share, so each keeps its own rules on top of the same spelling.
// "\n", "\r" or "\t" for a line feed, carriage return or tab; empty for any other byte.
std::string_view whitespace_escape(unsigned char byte);
// A backslash before a double quote or a backslash; empty for any other byte.
std::string_view quote_escape(unsigned char byte);
// Appends "\u{<hex>}" for the code point.
void append_unicode_escape(std::string& out, unsigned code_point);

}  // namespace corbel::text
