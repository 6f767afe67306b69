#pragma once
// What the translation of connector data says: records and names it leaves out. Each record
// names what it concerns as the translation's errors do ("user \"alice\" of connector sf").

#include <cstddef>
#include <string>
#include <variant>

#include "common/diagnostics.hpp"

namespace corbel::core::translate::events {

// A name in one of a record's relations (`field`: member_of, granted_by, ...) that the
// translator does not know, of the kind `kind` (group, user, policy); the name is left out.
struct UnknownNameLeftOut {
  std::string kind;
  std::string name;
  std::string field;
  std::string record;
  bool operator==(const UnknownNameLeftOut&) const = default;
};

// A cual of a required set (child_of, applied_to, ...) that does not resolve, left out.
struct CualLeftOut {
  std::string cual_value;
  std::string field;
  std::string record;
  std::string reason;
  bool operator==(const CualLeftOut&) const = default;
};

// The effective permissions of a user the translator does not know, left out.
struct UnknownUserPermissionsLeftOut {
  std::string user;
  bool operator==(const UnknownUserPermissionsLeftOut&) const = default;
};

// Effective-permission cells of a user whose asset cuals do not resolve, left out.
struct PermissionCellsLeftOut {
  std::size_t count = 0;
  std::string user;
  std::string first_reason;
  bool operator==(const PermissionCellsLeftOut&) const = default;
};

// A record that could not be translated, left out; `reason` names it.
struct RecordLeftOut {
  std::string reason;
  bool operator==(const RecordLeftOut&) const = default;
};

// A user default policy of a connector the translator has no users for.
struct DefaultPolicyConnectorUnknown {
  std::string connector;
  bool operator==(const DefaultPolicyConnectorUnknown&) const = default;
};

// A user default policy whose grantee the connector's user map lacks; `known` is the debug
// form of that map.
struct DefaultPolicyUserUnknown {
  std::string user;
  std::string known;
  bool operator==(const DefaultPolicyUserUnknown&) const = default;
};

// The assets a default policy governs could not be found (`reason`); the policy keeps only its
// root and grantee edges.
struct DefaultPolicyTargetsUnknown {
  std::string reason;
  bool operator==(const DefaultPolicyTargetsUnknown&) const = default;
};

using Event = std::variant<UnknownNameLeftOut, CualLeftOut, UnknownUserPermissionsLeftOut,
                           PermissionCellsLeftOut, RecordLeftOut, DefaultPolicyConnectorUnknown,
                           DefaultPolicyUserUnknown, DefaultPolicyTargetsUnknown>;

inline void emit(diagnostics::Sink& sink, Event event) {
  sink.event(diagnostics::Event(std::move(event)));
}

}  // namespace corbel::core::translate::events
