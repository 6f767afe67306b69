#pragma once
// What a connector can read and write, and which privileges each of its asset types knows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace corbel::core::connectors {

// A kind of data a connector reads. Only `Policies` carries a flag.
struct ReadCapability {
  enum class Kind : std::uint8_t { Lineage = 0, Users = 1, Groups = 2, Assets = 3, Policies = 4 };
  Kind kind = Kind::Lineage;
  bool with_default_policies = false;  // read only for Policies

  static ReadCapability lineage() { return {Kind::Lineage, false}; }
  static ReadCapability users() { return {Kind::Users, false}; }
  static ReadCapability groups() { return {Kind::Groups, false}; }
  static ReadCapability assets() { return {Kind::Assets, false}; }
  static ReadCapability policies(bool with_default_policies) {
    return {Kind::Policies, with_default_policies};
  }

  // Kind and, for Policies, the flag.
  friend bool operator==(const ReadCapability& a, const ReadCapability& b);
};

// A kind of change a connector writes. `Groups` and `Policies` carry a flag.
struct WriteCapability {
  enum class Kind : std::uint8_t { Groups = 0, Policies = 1, Users = 2, Tags = 3 };
  Kind kind = Kind::Groups;
  // Groups: whether groups may be members of groups; Policies: whether default policies too.
  bool flag = false;

  static WriteCapability groups(bool nested) { return {Kind::Groups, nested}; }
  static WriteCapability policies(bool with_default_policies) {
    return {Kind::Policies, with_default_policies};
  }
  static WriteCapability users() { return {Kind::Users, false}; }
  static WriteCapability tags() { return {Kind::Tags, false}; }

  // Kind and, for Groups and Policies, the flag.
  friend bool operator==(const WriteCapability& a, const WriteCapability& b);
};

}  // namespace corbel::core::connectors

template <>
struct std::hash<corbel::core::connectors::ReadCapability> {
  std::size_t operator()(const corbel::core::connectors::ReadCapability& c) const noexcept;
};
template <>
struct std::hash<corbel::core::connectors::WriteCapability> {
  std::size_t operator()(const corbel::core::connectors::WriteCapability& c) const noexcept;
};

namespace corbel::core::connectors {

// How a connector writes groups, as the users and groups configuration asks it.
enum class GroupWriting { None, Flat, Nested };

struct ConnectorCapabilities {
  std::unordered_set<ReadCapability> read;
  std::unordered_set<WriteCapability> write;
  // Asset type (as the connector's records name it) -> privileges that can be granted on it.
  std::unordered_map<std::string, std::unordered_set<std::string>> asset_privileges;
  // Privileges the platform shows but that cannot be granted -> why, with what to grant instead;
  // a project file that holds one is refused with that reason.
  std::unordered_map<std::string, std::string> refused_privileges{};

  // None without a `Groups` write entry; Nested when a `Groups` entry allows nesting; else Flat.
  GroupWriting group_writing() const;

  bool operator==(const ConnectorCapabilities&) const = default;
};

}  // namespace corbel::core::connectors
