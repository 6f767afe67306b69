/*
 * Builds, from the rows of the kind table, the capabilities that each site role loses on each
 * asset kind, and answers lookups in the result. build_capability_tables gives every role it names
 * a full map of kinds, which `restrictions` makes by applying one rule to each row.
 * valid_capabilities keeps static lists of its own, which the guest rule and privilege_names read.
 */
#include "tableau/model/capability_tables.hpp"

#include <algorithm>
#include <span>

#include "tableau/model/kind_table.hpp"

namespace corbel::tableau::model {
namespace {

using Names = std::vector<std::string>;
using KindMap = std::map<TableauAssetType, Names>;
using CapabilityList = std::span<const std::string_view>;

Names names_of(CapabilityList list) { return {list.begin(), list.end()}; }

// Each kind with what `lost` of its row gives.
template <class Lost>
KindMap restrictions(Lost&& lost) {
  // Every row gets an entry, even when its list is empty, so each role's map covers all rows.
  KindMap map;
  for (const auto& row : kKindRows) map.emplace(row.type, lost(row));
  return map;
}

// A guest loses what its row does not keep.
Names guest_loses(const KindRow& row) {
  // With A, B and C valid and only B in guest_keeps, the guest loses A and C, in that order.
  Names lost;
  for (const auto& capability : valid_capabilities(row.type)) {
    if (std::ranges::find(row.capabilities.guest_keeps, capability) ==
        row.capabilities.guest_keeps.end()) {
      lost.push_back(capability);
    }
  }
  return lost;
}

}  // namespace

const std::vector<std::string>& valid_capabilities(TableauAssetType type) {
  // Made once, on the first call, so the returned references stay valid afterwards. The index
  // below relies on by_enumerator placing each list at its enumerator's value.
  static const auto lists =
      kinds::by_enumerator([](const KindRow& row) { return names_of(row.capabilities.all); });
  return lists[static_cast<std::size_t>(type)];
}

CapabilityRestrictions build_capability_tables() {
  CapabilityRestrictions table;
  for (const auto role : {SiteRole::Creator, SiteRole::ExplorerCanPublish,
                          SiteRole::ServerAdministrator, SiteRole::SiteAdministratorCreator}) {
    table.emplace(role, restrictions([](const KindRow&) { return Names{}; }));
  }
  for (const auto role : {SiteRole::Explorer, SiteRole::SiteAdministratorExplorer}) {
    table.emplace(role, restrictions([](const KindRow& row) {
                    return names_of(row.capabilities.explorer_loses);
                  }));
  }
  for (const auto role : {SiteRole::ReadOnly, SiteRole::Viewer}) {
    table.emplace(role, restrictions([](const KindRow& row) {
                    return names_of(row.capabilities.viewer_loses);
                  }));
  }
  table.emplace(SiteRole::Guest, restrictions(guest_loses));
  // A support user is how Tableau's own support signs in; no capability on content is given to
  // it, so it holds none.
  for (const auto role : {SiteRole::Unlicensed, SiteRole::Unknown, SiteRole::SupportUser}) {
    table.emplace(role,
                  restrictions([](const KindRow& row) { return names_of(row.capabilities.all); }));
  }
  return table;
}

const std::vector<std::string>* get_restricted_capabilities(const CapabilityRestrictions& table,
                                                            SiteRole role, TableauAssetType type) {
  const auto by_role = table.find(role);
  if (by_role == table.end()) return nullptr;
  const auto by_kind = by_role->second.find(type);
  // Null means that the table has no entry for the role or kind; a pointer to an empty list means
  // that nothing is lost.
  return by_kind == by_role->second.end() ? nullptr : &by_kind->second;
}

std::set<std::string> privilege_names(TableauAssetType type) {
  std::set<std::string> names;
  for (const auto& capability : valid_capabilities(type)) {
    // This capability gets neither name; one called Read would add AllowRead and DenyRead.
    if (capability == kInheritedProjectLeader) continue;
    names.insert("Allow" + capability);
    names.insert("Deny" + capability);
  }
  return names;
}

}  // namespace corbel::tableau::model
