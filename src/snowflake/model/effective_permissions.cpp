#include "snowflake/model/effective_permissions.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "common/flat_hash_map.hpp"
#include "snowflake/model/grant_policies.hpp"

namespace corbel::snowflake::model {

using core::access_graph::EffectivePermission;
using core::connectors::LocalEffectivePermissions;

namespace {

const std::vector<std::string>& table_privileges() {
  static const std::vector<std::string> p = {"SELECT", "INSERT",     "UPDATE",   "TRUNCATE",
                                             "DELETE", "REFERENCES", "OWNERSHIP"};
  return p;
}
const std::vector<std::string>& view_privileges() {
  static const std::vector<std::string> p = {"SELECT", "REFERENCES", "OWNERSHIP"};
  return p;
}

bool grants_schema_access(const StandardGrant& grant) {
  return grant.PRIVILEGE == "OWNERSHIP" || grant.PRIVILEGE == "USAGE";
}

EffectivePermission allowed(const std::string& privilege) {
  return EffectivePermission(privilege, PermissionMode::allow(), {kExplicitlyGrantedReason});
}

}  // namespace

EffectivePermissionSet denied_permissions(ObjectKind kind, const PermissionMode& mode,
                                          const std::vector<std::string>& reasons) {
  EffectivePermissionSet set;
  const auto& privileges = kind == ObjectKind::Table ? table_privileges() : view_privileges();
  set.reserve(privileges.size());
  for (const auto& privilege : privileges)
    set.insert(EffectivePermission(privilege, mode, reasons));
  return set;
}

bool is_grant_on_schema_to_roles(const SnowflakeObject& object, const RoleSet& roles,
                                 const StandardGrant& grant) {
  const auto path = grant_asset_path(grant);
  return path && *path == object.database_name + "." + object.schema_name &&
         roles.contains(grant.GRANTEE_NAME);
}

EffectivePermissionSet explicit_permissions(const SnowflakeAsset& asset, const RoleSet& roles,
                                            const std::vector<StandardGrant>& grants) {
  const std::string full_name = asset.full_name();
  EffectivePermissionSet set;
  for (const auto& grant : grants) {
    if (set.contains(grant.PRIVILEGE) || !roles.contains(grant.GRANTEE_NAME)) continue;
    const auto path = grant_asset_path(grant);
    if (path && *path == full_name) set.insert(allowed(grant.PRIVILEGE));
  }
  return set;
}

EffectivePermissionSet object_permissions(const SnowflakeCoordinator& coordinator,
                                          const RoleGrantMap& role_grant_map,
                                          const SnowflakeUser& user,
                                          const SnowflakeObject& object) {
  const RoleSet roles = user_roles(role_grant_map, user);
  if (user.disabled) {
    return denied_permissions(object.kind, PermissionMode::deny(), {kUserDisabledReason});
  }
  bool database_access = false;
  bool schema_access = false;
  for (const auto& grant : coordinator.standard_grants) {
    if (!database_access && roles.contains(grant.GRANTEE_NAME)) {
      const auto path = grant_asset_path(grant);
      database_access = path && *path == object.database_name;
    }
    if (!schema_access && grants_schema_access(grant)) {
      schema_access = is_grant_on_schema_to_roles(object, roles, grant);
    }
  }
  if (database_access && schema_access) {
    return explicit_permissions(SnowflakeAsset{object}, roles, coordinator.standard_grants);
  }
  return denied_permissions(object.kind, PermissionMode::deny(), {kNoParentUsageReason});
}

void add_asset_permissions(AssetPermissions& permissions, const core::cual::Cual& cual,
                           EffectivePermissionSet set) {
  auto [it, added] = permissions.try_emplace(cual, std::move(set));
  if (added) return;
  // `set` was not moved from when nothing was inserted.
  for (const auto& permission : set) it->second.insert(permission);
}

void add_user_permissions(LocalEffectivePermissions& output, const std::string& user,
                          AssetPermissions permissions) {
  auto it = output.find(user);
  if (it == output.end()) {
    output.emplace(user, std::move(permissions));
    return;
  }
  for (auto& [cual, set] : permissions) add_asset_permissions(it->second, cual, std::move(set));
}

namespace {

using GrantList = std::vector<std::uint32_t>;

// The grants of the fetch indexed once, so that each user costs one pass over the assets and the
// grants on them instead of a pass over all grants per asset.
class GrantIndex {
 public:
  explicit GrantIndex(const std::vector<StandardGrant>& grants) : grants_(grants) {
    grantee_.reserve(grants.size());
    privilege_.reserve(grants.size());
    for (std::uint32_t i = 0; i < grants.size(); ++i) {
      const auto& grant = grants[i];
      grantee_.push_back(role_id(grant.GRANTEE_NAME));
      const auto [it, added] = privilege_ids_.try_emplace(
          grant.PRIVILEGE, static_cast<std::uint32_t>(privilege_texts_.size()));
      if (added) privilege_texts_.push_back(&it->first);
      privilege_.push_back(it->second);
      auto path = grant_asset_path(grant);
      if (path) by_path_[std::move(*path)].push_back(i);
    }
  }

  // The grants on the asset path in list order, or null.
  const GrantList* on(const std::string& path) const {
    const auto it = by_path_.find(path);
    return it == by_path_.end() ? nullptr : &it->second;
  }
  const StandardGrant& grant(std::uint32_t i) const { return grants_[i]; }
  std::uint32_t grantee(std::uint32_t i) const { return grantee_[i]; }
  // The grant's privilege as a number, equal for equal privilege texts.
  std::uint32_t privilege(std::uint32_t i) const { return privilege_[i]; }
  const std::string& privilege_text(std::uint32_t id) const { return *privilege_texts_[id]; }
  std::size_t role_count() const { return role_ids_.size(); }
  // The id of a role that holds grants; none for any other role.
  std::optional<std::uint32_t> find_role(const std::string& name) const {
    const auto it = role_ids_.find(name);
    if (it == role_ids_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::uint32_t role_id(const std::string& name) {
    return role_ids_.try_emplace(name, static_cast<std::uint32_t>(role_ids_.size())).first->second;
  }

  const std::vector<StandardGrant>& grants_;
  std::vector<std::uint32_t> grantee_;
  std::vector<std::uint32_t> privilege_;
  std::unordered_map<std::string, std::uint32_t> role_ids_;
  std::unordered_map<std::string, std::uint32_t> privilege_ids_;
  std::vector<const std::string*> privilege_texts_;
  std::unordered_map<std::string, GrantList> by_path_;
};

// Interns parent paths so that a user's parent tests are computed once per database or schema.
class PathSlots {
 public:
  std::uint32_t slot(const std::string& path, const GrantList* grants) {
    auto [it, added] = ids_.try_emplace(path, static_cast<std::uint32_t>(grants_.size()));
    if (added) grants_.push_back(grants);
    return it->second;
  }
  std::size_t size() const { return grants_.size(); }
  const GrantList* grants(std::uint32_t slot) const { return grants_[slot]; }

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<const GrantList*> grants_;
};

struct IndexedObject {
  core::cual::Cual cual;
  ObjectKind kind;
  const GrantList* grants;
  std::uint32_t database_slot;
  std::uint32_t schema_slot;
};

struct IndexedContainer {
  core::cual::Cual cual;
  const GrantList* grants;
};

// A user's roles, as membership flags over the roles that hold grants.
class UserRoleFlags {
 public:
  UserRoleFlags(const GrantIndex& index, const RoleSet& roles) : flags_(index.role_count(), 0) {
    for (const auto& role : roles) {
      if (const auto id = index.find_role(role)) flags_[*id] = 1;
    }
  }
  bool holds(std::uint32_t role) const { return flags_[role] != 0; }

 private:
  std::vector<char> flags_;
};

using PrivilegeList = std::vector<std::uint32_t>;

struct PrivilegeListHash {
  std::size_t operator()(const PrivilegeList& list) const noexcept {
    std::size_t h = list.size();
    for (const auto id : list) h = h * 0x100000001B3ull ^ id;
    return h;
  }
};

// The explicit sets of a fetch: a set is given by the privileges it allows in order, so all
// cells with the same list share one set.
class ExplicitSets {
 public:
  explicit ExplicitSets(const GrantIndex& index) : index_(index) {}

  // The privileges granted to one of the roles, each once, in the order of their first grant.
  const EffectivePermissionSet& on(const UserRoleFlags& roles, const GrantList* grants) {
    if (!grants) return empty_;
    scratch_.clear();
    for (const auto i : *grants) {
      if (!roles.holds(index_.grantee(i))) continue;
      const auto privilege = index_.privilege(i);
      if (std::find(scratch_.begin(), scratch_.end(), privilege) == scratch_.end()) {
        scratch_.push_back(privilege);
      }
    }
    if (scratch_.empty()) return empty_;
    auto it = sets_.find(scratch_);
    if (it == sets_.end()) {
      EffectivePermissionSet set;
      set.reserve(scratch_.size());
      for (const auto privilege : scratch_) set.insert(allowed(index_.privilege_text(privilege)));
      it = sets_.try_emplace(scratch_, std::move(set)).first;
    }
    return it->second;
  }

 private:
  const GrantIndex& index_;
  const EffectivePermissionSet empty_;
  PrivilegeList scratch_;
  FlatHashMap<PrivilegeList, EffectivePermissionSet, PrivilegeListHash> sets_;
};

bool any_grant_to(const GrantIndex& index, const UserRoleFlags& roles, const GrantList* grants,
                  bool schema_access_only) {
  if (!grants) return false;
  for (const auto i : *grants) {
    if (!roles.holds(index.grantee(i))) continue;
    if (!schema_access_only || grants_schema_access(index.grant(i))) return true;
  }
  return false;
}

}  // namespace

LocalEffectivePermissions get_effective_permissions(const SnowflakeCoordinator& coordinator,
                                                    const RoleGrantMap& role_grant_map) {
  const GrantIndex index(coordinator.standard_grants);

  PathSlots database_slots;
  PathSlots schema_slots;
  std::vector<IndexedObject> objects;
  objects.reserve(coordinator.objects.size());
  for (const auto& object : coordinator.objects) {
    const std::string schema_path = object.database_name + "." + object.schema_name;
    objects.push_back({cual_for_object(object), object.kind,
                       index.on(schema_path + "." + object.name),
                       database_slots.slot(object.database_name, index.on(object.database_name)),
                       schema_slots.slot(schema_path, index.on(schema_path))});
  }
  std::vector<IndexedContainer> containers;
  containers.reserve(coordinator.databases.size() + coordinator.schemas.size());
  for (const auto& database : coordinator.databases) {
    containers.push_back({cual_for_database(database), index.on(database.name)});
  }
  for (const auto& schema : coordinator.schemas) {
    containers.push_back(
        {cual_for_schema(schema), index.on(schema.database_name + "." + schema.name)});
  }

  const auto disabled_table =
      denied_permissions(ObjectKind::Table, PermissionMode::deny(), {kUserDisabledReason});
  const auto disabled_view =
      denied_permissions(ObjectKind::View, PermissionMode::deny(), {kUserDisabledReason});
  const auto unreachable_table =
      denied_permissions(ObjectKind::Table, PermissionMode::deny(), {kNoParentUsageReason});
  const auto unreachable_view =
      denied_permissions(ObjectKind::View, PermissionMode::deny(), {kNoParentUsageReason});

  ExplicitSets explicit_sets(index);
  LocalEffectivePermissions output;
  output.reserve(coordinator.users.size());
  // Parent tests per user: -1 not computed yet, else 0 or 1.
  std::vector<signed char> database_access;
  std::vector<signed char> schema_access;
  for (const auto& user : coordinator.users) {
    const UserRoleFlags roles(index, user_roles(role_grant_map, user));
    database_access.assign(database_slots.size(), -1);
    schema_access.assign(schema_slots.size(), -1);

    AssetPermissions row;
    row.reserve(objects.size() + containers.size());
    for (const auto& object : objects) {
      const bool table = object.kind == ObjectKind::Table;
      if (user.disabled) {
        add_asset_permissions(row, object.cual, table ? disabled_table : disabled_view);
        continue;
      }
      auto& database_ok = database_access[object.database_slot];
      if (database_ok < 0) {
        database_ok =
            any_grant_to(index, roles, database_slots.grants(object.database_slot), false);
      }
      auto& schema_ok = schema_access[object.schema_slot];
      if (schema_ok < 0) {
        schema_ok = any_grant_to(index, roles, schema_slots.grants(object.schema_slot), true);
      }
      if (database_ok && schema_ok) {
        add_asset_permissions(row, object.cual, explicit_sets.on(roles, object.grants));
      } else {
        add_asset_permissions(row, object.cual, table ? unreachable_table : unreachable_view);
      }
    }
    for (const auto& container : containers) {
      add_asset_permissions(row, container.cual, explicit_sets.on(roles, container.grants));
    }
    add_user_permissions(output, user.name, std::move(row));
  }
  return output;
}

}  // namespace corbel::snowflake::model
