/*
 * Turns JSON text or nlohmann values into a tree of Value nodes, with byte offsets when the source
 * is text. parse_text feeds nlohmann's SAX parser through an iterator that counts bytes in a
 * shared variable; the builder reads that count as events arrive and attaches nodes to the
 * innermost open container. Syntax errors and excessive depth leave as Error with a line and
 * column. from_json copies an existing value without offsets, and describe words a value for fault
 * messages.
 */
#include "common/fields/json_document.hpp"

#include <fmt/format.h>

#include <iterator>

#include "common/error.hpp"
#include "common/text/bounded_json.hpp"

namespace corbel::fields::json {
namespace {

// An iterator over the text that publishes how far the parser has read, so that the SAX events
// can record the offset at which each value ended.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* p, std::size_t* read, const char* base)
      : p_(p), read_(read), base_(base) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    // Copies share this counter, since the parser takes its iterators by value. The end iterator
    // has none.
    if (read_ != nullptr) *read_ = static_cast<std::size_t>(p_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator copy = *this;
    ++*this;
    return copy;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
    return a.p_ == b.p_;
  }

 private:
  const char* p_ = nullptr;
  std::size_t* read_ = nullptr;
  const char* base_ = nullptr;
};

class JsonTreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  JsonTreeBuilder(Value& root, const std::size_t& read, std::string_view text)
      : root_(root), read_(read), text_(text) {}

  bool null() { return scalar(Value{.kind = Kind::Null}); }
  bool boolean(bool b) { return scalar(Value{.kind = Kind::Boolean, .boolean = b}); }
  bool number_integer(number_integer_t v) {
    return scalar(Value{.kind = Kind::Integer, .integer = v});
  }
  bool number_unsigned(number_unsigned_t v) {
    return scalar(Value{.kind = Kind::Unsigned, .unsigned_integer = v});
  }
  // The source spelling is kept beside the double so that describe can show 1.50 as written.
  bool number_float(number_float_t v, const string_t& s) {
    return scalar(Value{.kind = Kind::Float, .real = v, .text = s});
  }
  bool string(string_t& s) { return scalar(Value{.kind = Kind::String, .text = std::move(s)}); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Kind::Object); }
  bool key(string_t& k) {
    Value& object = *stack_.back();
    // The value arrives in a later event and slot appends it to items, so keys[i] belongs to
    // items[i]. Duplicate keys are both kept.
    object.keys.push_back(Member{.key = std::move(k), .key_offset = read_});
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, column 2:
    // syntax error while parsing value - ..."; keep what follows the position.
    std::string what = e.what();
    const auto colon = what.find(": ");
    std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
    const auto [line, column] = line_and_column(text_, position);
    // Throwing here carries the position to the caller; parse_text does not look at the result of
    // sax_parse.
    throw Error(fmt::format("{} at line {} column {}", reason, line, column));
  }

 private:
  Value& slot() {
    if (stack_.empty()) return root_;
    Value& parent = *stack_.back();
    parent.items.emplace_back();
    return parent.items.back();
  }
  bool scalar(Value v) {
    std::size_t at = read_;
    // The lexer ends a number by reading the byte after it; the number ends before that byte.
    if ((v.kind == Kind::Integer || v.kind == Kind::Unsigned || v.kind == Kind::Float) && at > 0 &&
        std::string_view("0123456789.eE+-").find(text_[at - 1]) == std::string_view::npos) {
      // For `12,` the count is 3 when the number is reported; text_[2] is the comma, so the end
      // becomes 2. A number at the end of the text is followed by no byte and keeps its count.
      --at;
    }
    v.at = at;
    v.end = at;
    slot() = std::move(v);
    return true;
  }
  bool open(Kind kind) {
    // Checked before the push, so kMaxJsonDepth open containers are accepted and the next is
    // refused.
    if (stack_.size() >= text::kMaxJsonDepth) {
      const auto [line, column] = line_and_column(text_, read_);
      throw Error(fmt::format("JSON nested deeper than {} levels at line {} column {}",
                              text::kMaxJsonDepth, line, column));
    }
    Value& v = slot();
    v.kind = kind;
    v.at = read_;
    // The pointer into the parent's items stays valid although that vector may reallocate: a
    // parent gains items only while it is on top of the stack, when no child of it is open.
    stack_.push_back(&v);
    return true;
  }
  bool close() {
    stack_.back()->end = read_;
    stack_.pop_back();
    return true;
  }

  Value& root_;
  const std::size_t& read_;
  std::string_view text_;
  std::vector<Value*> stack_;
};

template <class BasicJson>
Value convert_json(const BasicJson& j) {
  using nlohmann::detail::value_t;
  switch (j.type()) {
    case value_t::boolean:
      return Value{.kind = Kind::Boolean, .boolean = j.template get<bool>()};
    case value_t::number_integer:
      return Value{.kind = Kind::Integer, .integer = j.template get<std::int64_t>()};
    case value_t::number_unsigned:
      return Value{.kind = Kind::Unsigned, .unsigned_integer = j.template get<std::uint64_t>()};
    case value_t::number_float:
      return Value{.kind = Kind::Float, .real = j.template get<double>(), .text = j.dump()};
    case value_t::string:
      return Value{.kind = Kind::String,
                   .text = j.template get_ref<const typename BasicJson::string_t&>()};
    case value_t::array: {
      Value v{.kind = Kind::Array};
      v.items.reserve(j.size());
      for (const auto& item : j) v.items.push_back(convert_json(item));
      return v;
    }
    case value_t::object: {
      Value v{.kind = Kind::Object};
      v.items.reserve(j.size());
      v.keys.reserve(j.size());
      // Key order follows the source type: nlohmann::json iterates sorted keys, ordered_json in
      // insertion order.
      for (const auto& [key, item] : j.items()) {
        v.keys.push_back(Member{.key = key});
        v.items.push_back(convert_json(item));
      }
      return v;
    }
    // Null lands here, with binary and discarded values, and becomes a default Value.
    default:
      return Value{};
  }
}

}  // namespace

Document parse_text(std::string text, bool allow_trailing, std::size_t* consumed) {
  // The document shares ownership of the text, so offsets in the tree can be resolved after this
  // call returns.
  auto shared = std::make_shared<const std::string>(std::move(text));
  const std::string& t = *shared;
  Document doc{.root = {}, .text = shared};
  std::size_t read = 0;
  JsonTreeBuilder builder(doc.root, read, t);
  CountingIterator first(t.data(), &read, t.data());
  CountingIterator last(t.data() + t.size(), nullptr, t.data());
  // With strict mode off, parsing stops after the first complete value, and `read` tells how far
  // it got.
  nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                            !allow_trailing);
  if (consumed != nullptr) *consumed = read;
  return doc;
}

Value from_json(const nlohmann::json& value) { return convert_json(value); }
Value from_json(const nlohmann::ordered_json& value) { return convert_json(value); }

std::string describe(const Value& value) {
  switch (value.kind) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return fmt::format("boolean `{}`", value.boolean ? "true" : "false");
    case Kind::Integer:
      return fmt::format("integer `{}`", value.integer);
    case Kind::Unsigned:
      return fmt::format("integer `{}`", value.unsigned_integer);
    case Kind::Float:
      return fmt::format("floating point `{}`", value.text);
    case Kind::String:
      // Dumping adds quotes and escapes. The replace handler substitutes invalid UTF-8, where the
      // default one would throw while a fault is being described.
      return fmt::format("string {}",
                         nlohmann::json(value.text)
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, offset - line_start};
}

}  // namespace corbel::fields::json
