/*
 * Turns text into a checked locator and reads its parts back. The constructor works on a trimmed
 * copy and takes scheme, authority, path, query and fragment in that order, appending each encoded
 * part to one string and noting where it ends. That string and its offsets go into one shared
 * block and stay fixed from then on. The accessors slice the stored text by those offsets and
 * decode on demand, so an offset must index the encoded text and not the input. Replacing the
 * query splices the stored text and parses the result again.
 */
#include "core/model/cual.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "common/error.hpp"
#include "common/text/ascii.hpp"
#include "common/text/percent_encoding.hpp"
#include "common/text/utf8.hpp"

namespace corbel::core::model::cual {

// A cual in a map entry costs one pointer.
static_assert(sizeof(Cual) == sizeof(void*));

namespace {

// ASCII only and independent of the locale. The parameter is unsigned because a plain char above
// 0x7F may be negative.
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The percent-encode sets of the URL standard that the parser applies per component.
bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
// '%' is in none of these sets, so an escape already present in the input passes through as it is.
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}
// Covers the delimiters '@', ':' and '/', so that userinfo holding one of them cannot be split
// differently when the text is parsed again.
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
         c == '\\' || c == ']' || c == '|';
}

// '%' and non-ASCII bytes are not listed: an escape in a host stays as written, and non-ASCII
// bytes are percent-encoded later.
bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Percent-decoded bytes as UTF-8; each byte that starts no well-formed sequence becomes U+FFFD.
std::string decode_to_text(std::string_view encoded) {
  // Escapes are decoded before UTF-8 is checked, because one character may be spread over several
  // escapes: "%C3%A9" is two bytes but one letter.
  return text::decode_utf8(text::percent_decode(encoded), text::BadBytes::ReplaceEachByte);
}

// '+' must become a space before the escapes are decoded; the other way round, an escaped plus
// would be lost. "a+b%2Bc" gives "a b+c".
std::string form_decode(std::string_view text) {
  std::string plus_replaced(text);
  for (char& c : plus_replaced) {
    if (c == '+') c = ' ';
  }
  return decode_to_text(plus_replaced);
}

// Checks and encodes the authority (userinfo, host, port) of a cual.
std::string parse_authority(std::string_view authority) {
  std::string out;
  std::string_view host_port = authority;
  // The last '@' separates the host, so "u@v@h" has userinfo "u@v" and is written "u%40v@h".
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    host_port = authority.substr(at + 1);
    if (host_port.empty()) throw Error("empty host");
    // Only the first ':' stays a separator; later ones belong to the second part and are encoded.
    // Without a colon, substr takes the whole userinfo.
    std::size_t colon = userinfo.find(':');
    text::append_percent_encoded(out, userinfo.substr(0, colon), in_userinfo_set);
    if (colon != std::string_view::npos) {
      out.push_back(':');
      text::append_percent_encoded(out, userinfo.substr(colon + 1), in_userinfo_set);
    }
    out.push_back('@');
  }

  std::string_view host;
  std::optional<std::string_view> port;
  // Brackets are handled first because the colons of an IPv6 address would otherwise be read as
  // the start of a port. "[::1]:80" gives host "[::1]" and port "80".
  if (!host_port.empty() && host_port.front() == '[') {
    std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) throw Error("invalid IPv6 address");
    host = host_port.substr(0, close + 1);
    std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw Error("invalid IPv6 address");
      port = after.substr(1);
    }
    std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.empty()) throw Error("invalid IPv6 address");
    for (unsigned char c : inner) {
      if (!is_hex(c) && c != ':' && c != '.') throw Error("invalid IPv6 address");
    }
    out.append(host);
  } else {
    // The host ends at the first ':', so in "h:1:2" the port is "1:2" and fails the digit check
    // below.
    std::size_t colon = host_port.find(':');
    host = host_port.substr(0, colon);
    if (colon != std::string_view::npos) {
      if (host.empty()) throw Error("empty host");
      port = host_port.substr(colon + 1);
    }
    for (unsigned char c : host) {
      if (is_forbidden_host_byte(c)) throw Error("invalid domain character");
    }
    text::append_percent_encoded(out, host, in_c0_control_set);
  }
  if (port) {
    unsigned long value = 0;
    // The limit is tested after each digit, so the value never exceeds 655359 before it is refused
    // and cannot overflow, however long the port is.
    for (unsigned char c : *port) {
      if (!is_digit(c)) throw Error("invalid port number");
      value = value * 10 + (c - '0');
      if (value > 65535) throw Error("invalid port number");
    }
    // The port is copied as written, not printed from the number: "h:080" keeps its zero and "h:"
    // keeps its bare colon.
    out.push_back(':');
    out.append(*port);
  }
  return out;
}

}  // namespace

Cual::Cual(std::string_view input) {
  with_context("creating cual from uri", [&] {
    // Leading and trailing controls and spaces are no part of a URL; tabs and newlines inside
    // one are dropped, as the URL standard does.
    std::size_t begin = 0;
    std::size_t end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
    std::string s;
    s.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
      char c = input[i];
      if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);
    }

    std::size_t i = 0;
    if (s.empty() || !is_alpha(static_cast<unsigned char>(s[0]))) {
      throw Error("relative URL without a base");
    }
    while (i < s.size() && (is_alpha(static_cast<unsigned char>(s[i])) ||
                            is_digit(static_cast<unsigned char>(s[i])) || s[i] == '+' ||
                            s[i] == '-' || s[i] == '.')) {
      ++i;
    }
    if (i == s.size() || s[i] != ':') throw Error("relative URL without a base");

    std::string out;
    out.reserve(s.size() + 8);
    out += text::ascii_lowercase(std::string_view(s).substr(0, i));
    out.push_back(':');
    // Lower-casing ASCII keeps the length, so the index of the colon in `s` is also its index in
    // `out`.
    std::size_t scheme_end = i;
    // `rest` and the views cut from it point into `s`, which must not change from here on. Each
    // stage removes from the front what it has handled.
    std::string_view rest = std::string_view(s).substr(i + 1);

    bool has_authority = false;
    bool opaque_path = false;
    if (rest.substr(0, 2) == "//") {
      has_authority = true;
      rest.remove_prefix(2);
      std::size_t stop = rest.find_first_of("/?#");
      std::string_view authority = rest.substr(0, stop);
      out += "//";
      out += parse_authority(authority);
      rest.remove_prefix(authority.size());
    } else if (rest.empty() || rest.front() != '/') {
      // As in "mailto:x": the path does not start with '/', so path() will report no segments for
      // it.
      opaque_path = true;
    }
    // For "x:/a" this is 2, the index of the '/'; path() relies on finding the path's first byte
    // at this offset.
    std::size_t authority_end = has_authority ? out.size() : scheme_end + 1;

    std::size_t path_stop = rest.find_first_of("?#");
    std::string_view path = rest.substr(0, path_stop);
    // An opaque path has only controls and bytes above 0x7E encoded, so the space in "x:a b"
    // stays.
    text::append_percent_encoded(out, path, opaque_path ? in_c0_control_set : in_path_set);
    rest.remove_prefix(path.size());
    std::size_t path_end = out.size();

    // Optional, so that "x:a?" with its empty query remains distinct from "x:a" without one.
    std::optional<std::size_t> query_start;
    if (!rest.empty() && rest.front() == '?') {
      rest.remove_prefix(1);
      out.push_back('?');
      query_start = out.size();
      std::string_view query = rest.substr(0, rest.find('#'));
      text::append_percent_encoded(out, query, in_query_set);
      rest.remove_prefix(query.size());
    }
    // Without a query this equals `path_end`; in both cases the text from here on is the fragment
    // with its '#', or nothing, which with_query relies on.
    std::size_t query_end = out.size();
    if (!rest.empty()) {  // a fragment
      out.push_back('#');
      text::append_percent_encoded(out, rest.substr(1), in_fragment_set);
    }

    // Measured on the encoded text, which can be longer than the input. No offset exceeds this
    // size, so the narrowing casts below lose nothing.
    if (out.size() > std::numeric_limits<std::uint32_t>::max()) throw Error("locator too long");
    auto rep = std::make_unique<Rep>();
    rep->text = std::move(out);
    rep->scheme_end = static_cast<std::uint32_t>(scheme_end);
    rep->authority_end = static_cast<std::uint32_t>(authority_end);
    rep->path_end = static_cast<std::uint32_t>(path_end);
    rep->query_start = static_cast<std::uint32_t>(query_start.value_or(0));
    rep->query_end = static_cast<std::uint32_t>(query_end);
    rep->has_authority = has_authority;
    rep->has_query = query_start.has_value();
    rep_ = SharedBlock<const Rep>(rep.release());
  });
}

// A static object, because to_string() returns a reference that must outlive the call.
const std::string& Cual::empty_text() {
  static const std::string empty;
  return empty;
}

// Equality compares texts, so an empty cual has to hash exactly as an empty std::string does.
std::size_t Cual::empty_hash() {
  static const std::size_t hash = std::hash<std::string>{}(std::string());
  return hash;
}

std::string Cual::prefix() const {
  if (!rep_) return {};
  return rep_->text.substr(0, rep_->has_authority ? rep_->authority_end : rep_->scheme_end + 1);
}

// Walks the pairs from the left and stops at the first match: "a=1&type=T%20B&type=X" gives "T B".
std::optional<std::string> Cual::asset_type() const {
  if (!rep_ || !rep_->has_query) return std::nullopt;
  std::string_view query =
      std::string_view(rep_->text).substr(rep_->query_start, rep_->query_end - rep_->query_start);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // The last pair has no '&' after it; emptying `query` then ends the loop.
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    // The name is decoded before it is compared, so "%74ype=T" matches too.
    std::string name = form_decode(pair.substr(0, eq));
    if (name != "type") continue;
    // A bare "type" without '=' yields an empty string, which callers can tell from no type at
    // all.
    return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

std::vector<std::string> Cual::path() const {
  std::vector<std::string> segments;
  if (!rep_) return segments;
  const std::string& text = rep_->text;
  const std::size_t authority_end = rep_->authority_end;
  if (rep_->path_end <= authority_end || text[authority_end] != '/') return segments;
  std::string_view path =
      std::string_view(text).substr(authority_end + 1, rep_->path_end - authority_end - 1);
  while (true) {
    std::size_t slash = path.find('/');
    // Splitting comes before decoding, so an escaped slash, "%2F", stays inside its segment and
    // does not create a new one.
    segments.push_back(decode_cual_segment(path.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// Encoding `query` first turns '#', tabs and newlines into escapes; raw, the first would start a
// fragment and the others would be dropped by the parse. That parse also computes the new offsets.
Cual Cual::with_query(std::string_view query) const {
  if (!rep_) throw Error("cannot set the query of an empty locator");
  std::string text = rep_->text.substr(0, rep_->path_end);
  text.push_back('?');
  text::append_percent_encoded(text, query, in_query_set);
  text.append(rep_->text, rep_->query_end, std::string::npos);
  return Cual(text);
}

std::string encode_cual_segment(std::string_view segment) {
  return text::percent_encode_unreserved(segment);
}

std::string decode_cual_segment(std::string_view segment) { return decode_to_text(segment); }

}  // namespace corbel::core::model::cual
