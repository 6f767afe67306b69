#include "snowflake/model/raw_nodes.hpp"

#include "snowflake/model/names.hpp"

namespace corbel::snowflake::model {

using core::connectors::RawAsset;
using core::connectors::RawGroup;
using core::connectors::RawUser;
using core::model::UserIdentifier;

std::vector<RawGroup> get_groups(const FetchedRows& fetched, const RoleGrantMap& role_grant_map) {
  std::vector<RawGroup> groups;
  groups.reserve(fetched.roles.size());
  for (const auto& role : fetched.roles) {
    groups.emplace_back(role.name, core::connectors::Metadata{},
                        role_grants_of(role_grant_map, RoleGrantee::role(role.name)),
                        core::connectors::NameSet{}, core::connectors::NameSet{},
                        core::connectors::NameSet{});
  }
  return groups;
}

namespace {

std::set<UserIdentifier> identifiers_of(const SnowflakeUser& user) {
  std::set<UserIdentifier> ids;
  if (!user.email.empty()) ids.insert(UserIdentifier::email(user.email));
  if (!user.first_name.empty()) ids.insert(UserIdentifier::first_name(user.first_name));
  if (!user.last_name.empty()) ids.insert(UserIdentifier::last_name(user.last_name));
  if (!user.display_name.empty()) ids.insert(UserIdentifier::other(user.display_name));
  if (!user.login_name.empty()) ids.insert(UserIdentifier::other(user.login_name));
  if (!user.first_name.empty() && !user.last_name.empty()) {
    ids.insert(UserIdentifier::full_name(user.first_name + " " + user.last_name));
  }
  return ids;
}

}  // namespace

std::vector<RawUser> get_users(const FetchedRows& fetched, const RoleGrantMap& role_grant_map) {
  std::vector<RawUser> users;
  users.reserve(fetched.users.size());
  for (const auto& user : fetched.users) {
    users.emplace_back(user.name, identifiers_of(user), core::connectors::Metadata{},
                       role_grants_of(role_grant_map, RoleGrantee::user(user.name)),
                       core::connectors::NameSet{});
  }
  return users;
}

std::vector<RawAsset> get_assets(const FetchedRows& fetched) {
  std::vector<RawAsset> assets;
  assets.reserve(fetched.objects.size() + fetched.schemas.size() + fetched.databases.size());
  const std::string& account = fetched.settings.cual_account;
  auto add = [&](core::model::cual::Cual cual, std::string name, std::string type,
                 core::connectors::CualTextSet child_of) {
    assets.emplace_back(std::move(cual), std::move(name), core::model::AssetType{type},
                        core::connectors::Metadata{}, core::connectors::NameSet{},
                        std::move(child_of), core::connectors::CualTextSet{},
                        core::connectors::CualTextSet{}, core::connectors::CualTextSet{},
                        core::connectors::NameSet{});
  };
  for (const auto& object : fetched.objects) {
    const SnowflakeSchema parent{object.schema_name, object.database_name};
    add(cual_for_object(account, object), "", object.kind == ObjectKind::Table ? "TABLE" : "VIEW",
        {cual_for_schema(account, parent).to_string()});
  }
  for (const auto& schema : fetched.schemas) {
    add(cual_for_schema(account, schema), schema.database_name + "." + schema.name, "SCHEMA",
        {cual_for_database(account, SnowflakeDatabase{schema.database_name}).to_string()});
  }
  for (const auto& database : fetched.databases) {
    add(cual_for_database(account, database), database.name, "DATABASE", {});
  }
  return assets;
}

}  // namespace corbel::snowflake::model
