#pragma once
// What opening a project says about its files.

#include <filesystem>
#include <variant>

#include "common/diagnostics.hpp"

namespace corbel::core::project::events {

// The credentials file can be read or changed by users other than its owner (`mode`: its
// permission bits).
struct CredentialsOpenToOthers {
  std::filesystem::path path;
  unsigned mode = 0;
  bool operator==(const CredentialsOpenToOthers&) const = default;
};

using Event = std::variant<CredentialsOpenToOthers>;

inline void emit(diagnostics::Sink& sink, Event event) {
  sink.event(diagnostics::Event(std::move(event)));
}

}  // namespace corbel::core::project::events
