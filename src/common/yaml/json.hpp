#pragma once
// Conversion between YAML nodes and JSON-compatible values, for settings held as free values.

#include <nlohmann/json.hpp>

#include "common/yaml/node.hpp"

namespace corbel::yaml {

// The node as a JSON value: null, boolean, integer (signed, else unsigned 64-bit; larger integers
// become floats), float, string, array, object (aliases followed). A mapping key must be a string
// (invalid type, "a string"); a key given twice is "duplicate entry with key \"<key>\"". NaN and
// infinite floats, which JSON cannot hold, become null.
nlohmann::json to_json(const Node& node);

// The JSON value as a node (objects keep the value's own key order).
Node from_json(const nlohmann::json& value);

}  // namespace corbel::yaml
