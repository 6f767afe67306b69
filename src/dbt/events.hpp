#pragma once
// What the dbt connector says while it reads a project's manifest: nodes it leaves out, and a
// manifest of a schema version it was not made for.

#include <cstddef>
#include <string>
#include <variant>

#include "common/diagnostics.hpp"

namespace corbel::dbt::events {

// A node or source of the manifest `manifest` that names no table was left out with its lineage.
struct NodeLeftOut {
  enum class Why {
    NoMaterialized,       // a model, seed or snapshot without config.materialized
    NoRelationName,       // a source without relation_name
    RelationNameTooLong,  // `relation_name` has `parts` parts, more than a table's name has
    Unnamed,              // its name could not be made; `error` says why
  };
  std::string unique_id;
  std::string manifest;
  Why why = Why::NoMaterialized;
  std::string relation_name;  // for RelationNameTooLong
  std::size_t parts = 0;      // for RelationNameTooLong
  std::string error;          // for Unnamed
  bool operator==(const NodeLeftOut&) const = default;
};

// The manifest at `manifest` declares the schema version `version`, which is none of the known
// ones (1 to `last_known`); it is read as they are.
struct UnknownSchemaVersion {
  std::string manifest;
  std::string version;
  int last_known = 0;
  bool operator==(const UnknownSchemaVersion&) const = default;
};

using Event = std::variant<NodeLeftOut, UnknownSchemaVersion>;

inline void emit(diagnostics::Sink& sink, Event event) {
  sink.event(diagnostics::Event(std::move(event)));
}

}  // namespace corbel::dbt::events
