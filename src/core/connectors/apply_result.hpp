#pragma once
// What an apply hands back to the front end: the same record for every platform.

#include <cstddef>
#include <string>

namespace corbel::core::connectors {

// The outcome of `Connector::apply_changes`. Single failed statements or requests do not throw:
// they are counted here, and the front end prints the summary and ends with a failure status
// when `failed` is not zero.
struct ApplyResult {
  // The connector's own summary text, printed as it stands.
  std::string summary;
  // How many of the changes failed.
  std::size_t failed = 0;

  bool succeeded() const { return failed == 0; }
  bool operator==(const ApplyResult&) const = default;
};

}  // namespace corbel::core::connectors
