#include "common/yaml/read_fields.hpp"

#include <unordered_set>
#include <vector>

#include "common/yaml/read.hpp"
#include "common/yaml/yaml_error.hpp"

namespace corbel::yaml {

void read_fields(const Node& node, const FieldsShape& shape,
                 const std::function<void(std::size_t, const Node&)>& on_field,
                 const std::function<void(const std::string&, const Node&)>& on_other) {
  if (!node.is_map()) fail_invalid_type(node, shape.expecting);
  const auto& fields = shape.fields;
  std::vector<bool> present(fields.size(), false);
  std::unordered_set<std::string> seen_others;
  for (const MapEntry& entry : node.entries()) {
    if (!entry.key.is_string()) fail_invalid_type(entry.key, "field identifier");
    const std::string& key = entry.key.text();
    std::size_t index = 0;
    while (index < fields.size() && fields[index].name != key) ++index;
    if (index < fields.size()) {
      if (present[index]) throw Error(fields::duplicate_field(key), entry.key.mark());
      present[index] = true;
      on_field(index, entry.value);
      continue;
    }
    if (!shape.holder.empty()) {
      std::vector<std::string> allowed;
      for (const fields::FieldInfo& field : fields) allowed.emplace_back(field.name);
      throw unknown_key_error(entry.key, shape.holder, allowed);
    }
    if (!on_other) continue;
    if (!seen_others.insert(key).second) {
      throw Error(fields::duplicate_field(key), entry.key.mark());
    }
    on_other(key, entry.value);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !present[i]) {
      throw Error(fields::missing_field(fields[i].name), node.mark());
    }
  }
}

}  // namespace corbel::yaml
