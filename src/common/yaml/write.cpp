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
         text.find_first_of("\n\r\t") != std::string_view::npos;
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
