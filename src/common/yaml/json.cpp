/*
 * Converts recursively between the YAML tree and JSON values, building a separate result, so
 * neither side refers to the other afterwards. Going to JSON, numbers are decoded from the text a
 * node holds; coming back, they are written as text again, so a scalar spelled 0x10 returns as 16.
 * Positions and alias links do not survive the trip: an alias becomes a copy of its target.
 */
#include "common/yaml/json.hpp"

#include <cmath>

#include "common/yaml/read.hpp"

namespace corbel::yaml {

nlohmann::json to_json(const Node& original) {
  const Node& node = original.resolved();
  switch (node.kind()) {
    // An alias gets here only when it has no target, since resolved() follows the others.
    case NodeKind::Null:
    case NodeKind::Alias:
      return nullptr;
    case NodeKind::Bool:
      return node.bool_value();
    case NodeKind::Int:
      if (auto v = node.int_value()) return *v;
      // 18446744073709551615 fails the signed read and stays exact here; 18446744073709551616
      // fails both reads and becomes a double.
      if (auto v = node.uint_value()) return *v;
      return node.float_value();
    case NodeKind::Float: {
      double v = node.float_value();
      if (!std::isfinite(v)) return nullptr;
      return v;
    }
    case NodeKind::String:
      return node.text();
    case NodeKind::Sequence: {
      nlohmann::json out = nlohmann::json::array();
      for (const Node& item : node.items()) out.push_back(to_json(item));
      return out;
    }
    case NodeKind::Map: {
      nlohmann::json out = nlohmann::json::object();
      read_map_entries(
          node, [&](const std::string& key, const Node& value) { out[key] = to_json(value); });
      return out;
    }
  }
  return nullptr;
}

Node from_json(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return Node::null();
    case nlohmann::json::value_t::boolean:
      return Node::boolean(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Node::integer(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      // Node::integer takes a signed value, so the digits go in as plain text, which resolves to
      // an Int node above the signed range too.
      return Node::scalar(std::to_string(value.get<std::uint64_t>()), true);
    case nlohmann::json::value_t::number_float:
      return Node::floating(value.get<double>());
    case nlohmann::json::value_t::string:
      return Node::string(value.get<std::string>());
    case nlohmann::json::value_t::array: {
      Node out = Node::sequence();
      for (const auto& item : value) out.push(from_json(item));
      return out;
    }
    case nlohmann::json::value_t::object: {
      Node out = Node::map();
      for (const auto& [key, item] : value.items()) out.add(key, from_json(item));
      return out;
    }
    case nlohmann::json::value_t::binary:
      return Node::null();
  }
  return Node::null();
}

}  // namespace corbel::yaml
