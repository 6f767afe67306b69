#pragma once
// What building the access graph says: edges and effective permissions it leaves out because an
// end names no node of the graph. Names are given in their display form.

#include <string>
#include <variant>

#include "common/diagnostics.hpp"

namespace corbel::core::graph::events {

// An edge whose `to` end (or `from` end, per `missing_end`) names no node; the edge is dropped.
struct EdgeEndMissing {
  enum class End { To, From };
  End missing_end = End::To;
  std::string missing;
  std::string other;
  bool operator==(const EdgeEndMissing&) const = default;
};

// The effective permissions of a user who has no node, left out.
struct PermissionsUserNotInGraph {
  std::string user;
  bool operator==(const PermissionsUserNotInGraph&) const = default;
};

// A user's effective permissions on an asset that has no node, left out.
struct PermissionsAssetNotInGraph {
  std::string user;
  std::string asset;
  bool operator==(const PermissionsAssetNotInGraph&) const = default;
};

using Event = std::variant<EdgeEndMissing, PermissionsUserNotInGraph, PermissionsAssetNotInGraph>;

inline void emit(diagnostics::Sink& sink, Event event) {
  sink.event(diagnostics::Event(std::move(event)));
}

}  // namespace corbel::core::graph::events
