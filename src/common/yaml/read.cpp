#include "common/yaml/read.hpp"

#include <unordered_set>

#include "common/record/fields.hpp"

namespace corbel::yaml {

void fail_invalid_type(const Node& node, std::string_view wanted) {
  throw Error(record::invalid_type(describe_found(node), wanted), node.mark());
}

std::string read_string(const Node& node) {
  if (!node.is_string()) fail_invalid_type(node, "a string");
  return node.text();
}

std::optional<std::string> read_optional_string(const Node& node) {
  if (node.is_null()) return std::nullopt;
  return read_string(node);
}

bool read_bool(const Node& node) {
  if (node.kind() != NodeKind::Bool) fail_invalid_type(node, "a boolean");
  return node.bool_value();
}

std::int64_t read_int(const Node& node) {
  auto value = node.int_value();
  if (!value) fail_invalid_type(node, "i64");
  return *value;
}

std::set<std::string> read_string_set(const Node& node) {
  if (!node.is_sequence()) fail_invalid_type(node, "a sequence");
  std::set<std::string> out;
  for (const Node& item : node.items()) out.insert(read_string(item));
  return out;
}

std::optional<std::set<std::string>> read_optional_string_set(const Node& node) {
  if (node.is_null()) return std::nullopt;
  return read_string_set(node);
}

std::vector<std::string> read_string_list(const Node& node) {
  return read_sequence(node, [](const Node& item) { return read_string(item); });
}

void read_map_entries(const Node& node,
                      const std::function<void(const std::string&, const Node&)>& on_entry) {
  if (!node.is_map()) fail_invalid_type(node, "a map");
  std::unordered_set<std::string> seen;
  for (const MapEntry& entry : node.entries()) {
    std::string key = read_string(entry.key);
    if (!seen.insert(key).second) {
      throw Error(record::duplicate_entry(key), entry.key.mark());
    }
    on_entry(key, entry.value);
  }
}

StructReader::StructReader(const Node& node, std::string struct_name)
    : node_(node), struct_name_(std::move(struct_name)) {}

StructReader& StructReader::required(std::string key, FieldReader read) {
  fields_.push_back(Field{std::move(key), std::move(read), true});
  return *this;
}

StructReader& StructReader::optional(std::string key, FieldReader read) {
  fields_.push_back(Field{std::move(key), std::move(read), false});
  return *this;
}

StructReader& StructReader::others(OtherReader read) {
  others_ = std::move(read);
  return *this;
}

void StructReader::read() {
  if (!node_.is_map()) fail_invalid_type(node_, "struct " + struct_name_);
  std::vector<bool> present(fields_.size(), false);
  std::unordered_set<std::string> seen_others;
  for (const MapEntry& entry : node_.entries()) {
    if (!entry.key.is_string()) fail_invalid_type(entry.key, "field identifier");
    const std::string& key = entry.key.text();
    bool known = false;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key != key) continue;
      known = true;
      if (present[i]) throw Error(record::duplicate_field(key), entry.key.mark());
      present[i] = true;
      fields_[i].read(entry.value);
      break;
    }
    if (known || !others_) continue;
    if (!seen_others.insert(key).second) {
      throw Error(record::duplicate_field(key), entry.key.mark());
    }
    others_(key, entry.value);
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].required && !present[i]) {
      throw Error(record::missing_field(fields_[i].key), node_.mark());
    }
  }
}

}  // namespace corbel::yaml
