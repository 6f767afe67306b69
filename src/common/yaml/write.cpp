#include "common/yaml/write.hpp"

#include <yaml-cpp/emitter.h>
#include <yaml-cpp/emittermanip.h>

namespace corbel::yaml {

namespace {

// Words that older YAML readers take as booleans; quoting them keeps files unambiguous for
// editors and other tools too.
bool is_legacy_bool_word(std::string_view text) {
  static constexpr std::string_view words[] = {"yes", "Yes", "YES", "no",  "No",  "NO",
                                               "on",  "On",  "ON",  "off", "Off", "OFF"};
  for (auto word : words) {
    if (word == text) return true;
  }
  return false;
}

// Characters that the emitter writes as they are, even in double quotes, although the reference
// parser reads U+2028 and U+2029 as line breaks and refuses DEL; a string that holds one is
// written with every character outside printable ASCII escaped.
bool has_unescaped_characters(std::string_view text) {
  for (std::string_view c : {"\x7F", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    if (text.find(c) != std::string_view::npos) return true;
  }
  return false;
}

// A plain "---" or "..." at the start of a line marks a document, and the reference parser takes
// U+0085 for a line break, which a plain scalar folds.
bool reads_as_marker_or_break(std::string_view text) {
  return text.starts_with("---") || text.starts_with("...") ||
         text.find("\xC2\x85") != std::string_view::npos || has_unescaped_characters(text);
}

void emit(YAML::Emitter& out, const Node& node) {
  switch (node.kind()) {
    case NodeKind::Null:
      out << YAML::Null;
      return;
    case NodeKind::Bool:
      out << (node.bool_value() ? "true" : "false");
      return;
    case NodeKind::Int:
    case NodeKind::Float:
      out << node.text();
      return;
    case NodeKind::String:
      if (needs_quotes(node.text())) {
        if (has_unescaped_characters(node.text())) out << YAML::EscapeNonAscii;
        out << YAML::DoubleQuoted << node.text();
      } else {
        out << node.text();
      }
      return;
    case NodeKind::Sequence:
      if (node.items().empty()) {
        out << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
        return;
      }
      out << YAML::BeginSeq;
      for (const Node& item : node.items()) emit(out, item);
      out << YAML::EndSeq;
      return;
    case NodeKind::Map:
      if (node.entries().empty()) {
        out << YAML::Flow << YAML::BeginMap << YAML::EndMap;
        return;
      }
      out << YAML::BeginMap;
      for (const MapEntry& entry : node.entries()) {
        out << YAML::Key;
        emit(out, entry.key);
        out << YAML::Value;
        emit(out, entry.value);
      }
      out << YAML::EndMap;
      return;
    case NodeKind::Alias:
      emit(out, node.resolved());
      return;
  }
}

}  // namespace

bool needs_quotes(std::string_view text) {
  return resolve_plain_scalar(text) != NodeKind::String || is_legacy_bool_word(text) ||
         text.find_first_of("\n\r\t") != std::string_view::npos || reads_as_marker_or_break(text);
}

std::string write_document(const Node& node) {
  YAML::Emitter out;
  out.SetIndent(2);
  emit(out, node);
  std::string text = out.c_str();
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

}  // namespace corbel::yaml
