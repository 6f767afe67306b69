/*
 * Builds, classifies, reads and compares YAML nodes. A scalar is stored as its text plus a kind
 * fixed when the node is built; the number readers parse that text again on each call, so the
 * original spelling is kept and integers of any length can be held. The factories must therefore
 * write text that the readers and resolve_plain_scalar understand. Aliases share ownership of
 * their target and are followed only through resolved(), so other methods see the alias itself.
 */
#include "common/yaml/node.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/text/ascii.hpp"
#include "common/text/bounded_json.hpp"

namespace corbel::yaml {

namespace {

using text::is_ascii_digit;
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Empty text fails, so a lone sign, once stripped by is_int_text, does not count as an integer.
bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

// A sign is accepted before decimal digits only: "-0x1F" is no integer and ends up a string.
// Leading zeros stay decimal, so "007" is 7, and a bare "0x" fails because its x is not a digit.
bool is_int_text(std::string_view s) {
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o') return all_of(s.substr(2), is_octal);
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x') return all_of(s.substr(2), is_hex);
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return all_of(s, is_ascii_digit);
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_float_text(std::string_view s) {
  // These match only in the listed spellings; ".iNf" and "-.nan" stay strings.
  if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf" || s == "+.Inf" || s == "+.INF" ||
      s == "-.inf" || s == "-.Inf" || s == "-.INF" || s == ".nan" || s == ".NaN" || s == ".NAN") {
    return true;
  }
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  bool dot = false;
  if (i < s.size() && s[i] == '.') {
    dot = true;
    ++i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++frac_digits;
  }
  // Digits on one side of the dot are enough: "1." and ".5" pass, while "." and "-" do not.
  if (int_digits == 0 && frac_digits == 0) return false;
  if (int_digits == 0 && !dot) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++exp_digits;
    // An exponent needs digits, so "1e" and "1e+" are strings.
    if (exp_digits == 0) return false;
  }
  // Anything left over makes it a string: "1.2.3" stops at the second dot.
  return i == s.size();
}

// The magnitude of an integer text and its sign, or nullopt when it exceeds 64 bits.
struct IntParts {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

std::optional<IntParts> parse_int(std::string_view s) {
  IntParts parts;
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o') {
    base = 8;
    s.remove_prefix(2);
  } else if (s.size() > 2 && s[0] == '0' && s[1] == 'x') {
    base = 16;
    s.remove_prefix(2);
  } else if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    parts.negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // For an unsigned result from_chars accepts no sign and no base prefix, which is why both were
  // stripped above. It reports an error when the value exceeds 64 bits, and the pointer check
  // refuses text that was only partly read.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), parts.magnitude, base);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return parts;
}

// The wording for messages; Node::floating spells NaN and infinity differently, because "NaN" and
// "inf" as plain scalars would resolve to strings.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", value);
  // Keeps a whole number recognisable as a float: 3 becomes "3.0", where "3" would resolve to an
  // integer. Text with an exponent, such as "1e+20", is already unambiguous.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

NodeKind resolve_plain_scalar(std::string_view text) {
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
    return NodeKind::Null;
  }
  if (text == "true" || text == "True" || text == "TRUE" || text == "false" || text == "False" ||
      text == "FALSE") {
    return NodeKind::Bool;
  }
  // Integers must be tested first, since is_float_text also accepts plain digits such as "12".
  if (is_int_text(text)) return NodeKind::Int;
  if (is_float_text(text)) return NodeKind::Float;
  return NodeKind::String;
}

Node Node::null(Mark mark) {
  Node node;
  node.mark_ = mark;
  return node;
}

Node Node::boolean(bool value, Mark mark) {
  Node node;
  node.kind_ = NodeKind::Bool;
  node.text_ = value ? "true" : "false";
  node.mark_ = mark;
  return node;
}

Node Node::integer(std::int64_t value, Mark mark) {
  Node node;
  node.kind_ = NodeKind::Int;
  node.text_ = std::to_string(value);
  node.mark_ = mark;
  return node;
}

Node Node::floating(double value, Mark mark) {
  Node node;
  node.kind_ = NodeKind::Float;
  if (std::isnan(value)) {
    node.text_ = ".nan";
  } else if (std::isinf(value)) {
    node.text_ = value < 0 ? "-.inf" : ".inf";
  } else {
    node.text_ = float_text(value);
  }
  node.mark_ = mark;
  return node;
}

Node Node::string(std::string text, Mark mark) {
  Node node;
  node.kind_ = NodeKind::String;
  node.text_ = std::move(text);
  node.mark_ = mark;
  return node;
}

Node Node::scalar(std::string text, bool plain, Mark mark) {
  Node node;
  // The kind has to be worked out before the next line moves the text away.
  node.kind_ = plain ? resolve_plain_scalar(text) : NodeKind::String;
  node.text_ = std::move(text);
  node.mark_ = mark;
  return node;
}

Node Node::sequence(Mark mark) {
  Node node;
  node.kind_ = NodeKind::Sequence;
  node.mark_ = mark;
  return node;
}

Node Node::map(Mark mark) {
  Node node;
  node.kind_ = NodeKind::Map;
  node.mark_ = mark;
  return node;
}

Node Node::alias(std::shared_ptr<const Node> target, Mark mark) {
  Node node;
  node.kind_ = NodeKind::Alias;
  node.target_ = std::move(target);
  node.mark_ = mark;
  return node;
}

bool Node::is_scalar() const {
  return kind_ == NodeKind::Null || kind_ == NodeKind::Bool || kind_ == NodeKind::Int ||
         kind_ == NodeKind::Float || kind_ == NodeKind::String;
}

std::optional<std::int64_t> Node::int_value() const {
  if (kind_ != NodeKind::Int) return std::nullopt;
  auto parts = parse_int(text_);
  if (!parts) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (parts->negative) {
    // Negative values reach one further than positive ones: a magnitude of 9223372036854775808 is
    // valid only with a minus sign. It is returned as the minimum directly, because negating it as
    // a signed number would overflow.
    if (parts->magnitude > max + 1) return std::nullopt;
    return parts->magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(parts->magnitude);
  }
  if (parts->magnitude > max) return std::nullopt;
  return static_cast<std::int64_t>(parts->magnitude);
}

std::optional<std::uint64_t> Node::uint_value() const {
  if (kind_ != NodeKind::Int) return std::nullopt;
  auto parts = parse_int(text_);
  // "-0" is accepted as 0; other negative values have no unsigned form.
  if (!parts || (parts->negative && parts->magnitude != 0)) return std::nullopt;
  return parts->magnitude;
}

double Node::float_value() const {
  std::string_view s = text_;
  if (kind_ == NodeKind::Int) {
    // The integer readers go first because strtod does not know the octal prefix: "0o17" gives 15
    // here, while strtod would stop at the o and give 0. Decimal integers beyond 64 bits fall
    // through to strtod and are rounded.
    if (auto v = int_value()) return static_cast<double>(*v);
    if (auto v = uint_value()) return static_cast<double>(*v);
  }
  bool negative = !s.empty() && s[0] == '-';
  std::string_view unsigned_text = s;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) unsigned_text.remove_prefix(1);
  // strtod does not recognise the YAML spellings with a leading dot, so infinity and NaN are
  // matched by hand.
  if (unsigned_text == ".inf" || unsigned_text == ".Inf" || unsigned_text == ".INF") {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (unsigned_text == ".nan" || unsigned_text == ".NaN" || unsigned_text == ".NAN") {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::strtod(text_.c_str(), nullptr);
}

// Returns the node itself when it is no alias or has no target. The reference points into a tree
// kept alive by the alias, so it must not outlive that alias.
const Node& Node::resolved() const {
  const Node* node = this;
  while (node->kind_ == NodeKind::Alias && node->target_) node = node->target_.get();
  return *node;
}

// The returned reference lets the caller go on filling the new item, but a later push may
// reallocate the vector and invalidate it. The kind is not checked here.
Node& Node::push(Node item) {
  items_.push_back(std::move(item));
  return items_.back();
}

Node& Node::add(std::string key, Node value) {
  return add(Node::string(std::move(key)), std::move(value));
}

Node& Node::add(Node key, Node value) {
  entries_.push_back(MapEntry{std::move(key), std::move(value)});
  return entries_.back().value;
}

const Node* Node::find(std::string_view key) const {
  // An alias of a map also gives nullptr, so callers resolve it first; the value returned may
  // itself be an alias.
  if (kind_ != NodeKind::Map) return nullptr;
  for (const auto& entry : entries_) {
    if (entry.key.is_string() && entry.key.text() == key) return &entry.value;
  }
  return nullptr;
}

// Booleans compare by value, so "True" equals "true", but numbers compare by spelling: 16 and 0x10
// differ, as do 1.0 and 1.00. Order counts in maps as well as sequences, and an alias never equals
// a node of another kind, even its own target.
bool Node::operator==(const Node& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case NodeKind::Null:
      return true;
    case NodeKind::Bool:
      return bool_value() == other.bool_value();
    case NodeKind::Int:
    case NodeKind::Float:
    case NodeKind::String:
      return text_ == other.text_;
    case NodeKind::Sequence:
      return items_ == other.items_;
    case NodeKind::Map:
      return entries_ == other.entries_;
    case NodeKind::Alias:
      return alias_target() == other.alias_target();
  }
  return false;
}

std::string describe_found(const Node& node) {
  switch (node.kind()) {
    case NodeKind::Null:
      return "unit value";
    case NodeKind::Bool:
      return fmt::format("boolean `{}`", node.bool_value() ? "true" : "false");
    case NodeKind::Int: {
      // Integers that fit 64 bits are shown in decimal, so 0x1F reads as 31; longer ones are
      // quoted from their text, without a plus sign and shortened by excerpt.
      if (auto v = node.int_value()) return fmt::format("integer `{}`", *v);
      if (auto v = node.uint_value()) return fmt::format("integer `{}`", *v);
      std::string_view digits = node.text();
      if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
      return fmt::format("integer `{}`", text::excerpt(digits));
    }
    case NodeKind::Float:
      return fmt::format("floating point `{}`", float_text(node.float_value()));
    case NodeKind::String:
      // A scalar can be a whole file read by mistake (a key, a token): only its start is quoted.
      return fmt::format("string \"{}\"", text::excerpt(node.text()));
    case NodeKind::Sequence:
      return "sequence";
    case NodeKind::Map:
      return "map";
    case NodeKind::Alias:
      return "anchor";
  }
  return "unknown";
}

}  // namespace corbel::yaml
