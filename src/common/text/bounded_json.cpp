#include "common/text/bounded_json.hpp"

#include <fmt/format.h>

#include <optional>

#include "common/error.hpp"
#include "common/text/control_chars.hpp"

namespace corbel::text {

namespace {

// The offset of the first bracket past `max_depth`, if any.
std::optional<std::size_t> too_deep_at(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return i;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

// Writes a value as compact JSON into `out` until `out` holds more than `limit` bytes.
class ExcerptWriter {
 public:
  ExcerptWriter(std::string& out, std::size_t limit) : out_(out), limit_(limit) {}

  void write(const nlohmann::json& value) {
    if (full()) return;
    if (value.is_array()) {
      out_ += '[';
      bool first = true;
      for (const auto& item : value) {
        if (full()) return;
        if (!first) out_ += ',';
        first = false;
        write(item);
      }
      out_ += ']';
    } else if (value.is_object()) {
      out_ += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (full()) return;
        if (!first) out_ += ',';
        first = false;
        out_ += nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out_ += ':';
        write(item);
      }
      out_ += '}';
    } else if (value.is_string()) {
      // Only the part of a long string that can show.
      const auto& s = value.get_ref<const std::string&>();
      const std::string_view part = std::string_view(s).substr(0, limit_ + 1);
      out_ += nlohmann::json(std::string(part))
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else {
      out_ += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  }

 private:
  bool full() const { return out_.size() > limit_; }
  std::string& out_;
  std::size_t limit_;
};

}  // namespace

bool json_depth_within(std::string_view text, std::size_t max_depth) {
  return !too_deep_at(text, max_depth).has_value();
}

void check_json_depth(std::string_view text, std::size_t max_depth) {
  const auto at = too_deep_at(text, max_depth);
  if (!at) return;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < *at; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  throw Error(fmt::format("JSON nested deeper than {} levels at line {} column {}", max_depth, line,
                          *at - line_start + 1));
}

nlohmann::json parse_json(std::string_view text) {
  check_json_depth(text);
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw Error(e.what());
  }
}

nlohmann::json parse_json_or_discarded(std::string_view text) {
  if (!json_depth_within(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, false);
}

std::string excerpt(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  std::size_t cut = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == max_chars) {
      cut = i;
      break;
    }
    ++chars;
  }
  std::string out = escape_control(text.substr(0, cut));
  if (cut < text.size()) out += "...";
  return out;
}

std::string json_excerpt(const nlohmann::json& value, std::size_t max_chars) {
  std::string out;
  ExcerptWriter(out, max_chars * 4).write(value);
  return excerpt(out, max_chars);
}

}  // namespace corbel::text
