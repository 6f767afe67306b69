/*
 * Compares and hashes the capability entries that connectors keep in unordered sets, and sums up
 * the group entries. The flag counts only for kinds that carry one, and the hashes mask it by the
 * same test as the equality operators, so equal entries hash alike.
 */
#include "core/connectors/connector_capabilities.hpp"

namespace corbel::core::connectors {

bool operator==(const ReadCapability& a, const ReadCapability& b) {
  if (a.kind != b.kind) return false;
  return a.kind != ReadCapability::Kind::Policies ||
         a.with_default_policies == b.with_default_policies;
}

bool operator==(const WriteCapability& a, const WriteCapability& b) {
  if (a.kind != b.kind) return false;
  bool flagged =
      a.kind == WriteCapability::Kind::Groups || a.kind == WriteCapability::Kind::Policies;
  return !flagged || a.flag == b.flag;
}

GroupWriting ConnectorCapabilities::group_writing() const {
  GroupWriting result = GroupWriting::None;
  for (const auto& capability : write) {
    if (capability.kind != WriteCapability::Kind::Groups) continue;
    // A nesting entry settles the answer at once, a flat one is only remembered: the set has no
    // order and may hold both.
    if (capability.flag) return GroupWriting::Nested;
    result = GroupWriting::Flat;
  }
  return result;
}

}  // namespace corbel::core::connectors

std::size_t std::hash<corbel::core::connectors::ReadCapability>::operator()(
    const corbel::core::connectors::ReadCapability& c) const noexcept {
  using Kind = corbel::core::connectors::ReadCapability::Kind;
  bool flag = c.kind == Kind::Policies && c.with_default_policies;
  // Doubling the kind leaves the low bit to the flag: Policies (4) gives 8 or 9, Assets (3) gives
  // 6.
  return static_cast<std::size_t>(c.kind) * 2 + (flag ? 1 : 0);
}

std::size_t std::hash<corbel::core::connectors::WriteCapability>::operator()(
    const corbel::core::connectors::WriteCapability& c) const noexcept {
  using Kind = corbel::core::connectors::WriteCapability::Kind;
  bool flag = (c.kind == Kind::Groups || c.kind == Kind::Policies) && c.flag;
  return static_cast<std::size_t>(c.kind) * 2 + (flag ? 1 : 0);
}
