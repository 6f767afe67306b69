#pragma once
// The environment's records as JSON: their field tables, whose order is the records' fixed key
// order in the file, and the few readers the file and the answers need beyond them. A record is
// read with fields::json::read_record (the object form or the array form, see
// common/fields/json_reader.hpp; errors are corbel::Error with the reader's texts) and written
// with fields::json::write_record (common/fields/json_writer.hpp).

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/fields/fields.hpp"
#include "common/fields/json_reader.hpp"
#include "common/fields/json_writer.hpp"
#include "core/model/cual.hpp"
#include "tableau/model/content_data.hpp"
#include "tableau/model/kind_table.hpp"
#include "tableau/model/site_data.hpp"

namespace corbel::tableau::model {

inline constexpr fields::Names kSiteRoleCodec{"enum SiteRole", kSiteRoleNames};
inline constexpr fields::Names kContentPermissionsCodec{"enum ContentPermissions",
                                                        kContentPermissionsNames};
inline constexpr fields::Names kAssetTypeCodec{"enum TableauAssetType", kAssetTypeValueNames};

inline constexpr std::array<std::string_view, 2> kGranteeNames = {"Group", "User"};
inline constexpr fields::Tagged kGranteeCodec{"newtype variant", kGranteeNames};
inline constexpr std::array<std::string_view, 2> kOriginNames = {"Other", "Tableau"};
inline constexpr fields::Tagged kOriginCodec{"struct variant", kOriginNames};

// A cual, as the object {"uri": "<cual text>"}.
struct CualCodec {
  void read(const fields::json::Reader& reader, const fields::json::Value& value,
            core::model::cual::Cual& out) const;
  nlohmann::ordered_json write(const core::model::cual::Cual& cual) const;
};

// A value that a real answer leaves out, or gives as null, when it is not set or may not be
// shown to the signed-in user (a user's email, the owner of content under limited user
// visibility): both read as the default value (empty text, an empty reference), which is written
// as that value and read back the same. Used with fields::optional_field.
struct UnsetValueCodec {
  template <class T>
  void read(const fields::json::Reader& reader, const fields::json::Value& value, T& out) const {
    if (value.kind == fields::json::Kind::Null) {
      out = T{};
    } else {
      fields::json::read_value(reader, value, out);
    }
  }
  template <class T>
  nlohmann::ordered_json write(const T& value) const {
    return fields::json::write_value(value);
  }
};

// Only the id, the sign-in name and the site role are always there: real answers leave out the
// email, the full name and the external id of users that have none.
constexpr auto record_fields(std::type_identity<User>) {
  using fields::field;
  using fields::optional_field;
  return fields::fields(
      "struct User", field("id", &User::id), field("name", &User::name),
      optional_field("email", &User::email, UnsetValueCodec{}),
      optional_field("externalAuthUserId", &User::external_auth_user_id, UnsetValueCodec{}),
      optional_field("fullName", &User::full_name, UnsetValueCodec{}),
      field("siteRole", &User::site_role, kSiteRoleCodec));
}

constexpr auto record_fields(std::type_identity<Group>) {
  using fields::field;
  return fields::fields("struct Group", field("id", &Group::id), field("name", &Group::name),
                        field("includes", &Group::includes));
}

constexpr auto record_fields(std::type_identity<Permission>) {
  using fields::field;
  return fields::fields("struct Permission", field("grantee", &Permission::grantee, kGranteeCodec),
                        field("capabilities", &Permission::capabilities));
}

constexpr auto record_fields(std::type_identity<Project>) {
  using P = Project;
  using fields::field;
  return fields::fields(
      "struct Project", field("id", &P::id), field("name", &P::name),
      field("owner_id", &P::owner_id),
      fields::optional_field("parent_project_id", &P::parent_project_id),
      fields::optional_field("controlling_permissions_project_id",
                             &P::controlling_permissions_project_id),
      field("permissions", &P::permissions),
      field("content_permissions", &P::content_permissions, kContentPermissionsCodec),
      field("default_permissions", &P::default_permissions));
}

constexpr auto record_fields(std::type_identity<TableauAssetReference>) {
  using R = TableauAssetReference;
  return fields::fields("struct TableauAssetReference",
                        fields::field("asset_type", &R::asset_type, kAssetTypeCodec),
                        fields::field("id", &R::id));
}

constexpr auto record_fields(std::type_identity<OtherOrigin>) {
  return fields::fields("struct variant SourceOrigin::Other",
                        fields::field("cual", &OtherOrigin::cual, CualCodec{}));
}

constexpr auto record_fields(std::type_identity<TableauOrigin>) {
  using O = TableauOrigin;
  return fields::fields("struct variant SourceOrigin::Tableau",
                        fields::field("asset_type", &O::asset_type, kAssetTypeCodec),
                        fields::field("id", &O::id));
}

// An origin is one of its variants, written as {"Other": {...}} or {"Tableau": {...}}.
void read_json_value(const fields::json::Reader& reader, const fields::json::Value& value,
                     SourceOrigin& out);
nlohmann::ordered_json write_json_value(const SourceOrigin& origin);

constexpr auto record_fields(std::type_identity<Workbook>) {
  using W = Workbook;
  using fields::field;
  return fields::fields("struct Workbook", field("id", &W::id), field("name", &W::name),
                        field("owner_id", &W::owner_id), field("project_id", &W::project_id),
                        field("has_embedded_sources", &W::has_embedded_sources),
                        field("sources", &W::sources), field("updated_at", &W::updated_at),
                        field("permissions", &W::permissions));
}

constexpr auto record_fields(std::type_identity<View>) {
  using V = View;
  using fields::field;
  return fields::fields("struct View", field("id", &V::id), field("name", &V::name),
                        field("workbook_id", &V::workbook_id), field("owner_id", &V::owner_id),
                        field("project_id", &V::project_id), field("updated_at", &V::updated_at),
                        field("permissions", &V::permissions));
}

constexpr auto record_fields(std::type_identity<Metric>) {
  using M = Metric;
  using fields::field;
  return fields::fields("struct Metric", field("id", &M::id), field("name", &M::name),
                        field("updated_at", &M::updated_at), field("suspended", &M::suspended),
                        field("project_id", &M::project_id), field("owner_id", &M::owner_id),
                        field("underlying_view_id", &M::underlying_view_id),
                        field("permissions", &M::permissions), field("sources", &M::sources));
}

constexpr auto record_fields(std::type_identity<Flow>) {
  using F = Flow;
  using fields::field;
  return fields::fields("struct Flow", field("id", &F::id), field("name", &F::name),
                        field("project_id", &F::project_id), field("owner_id", &F::owner_id),
                        field("updated_at", &F::updated_at),
                        field("derived_from", &F::derived_from),
                        field("derived_to", &F::derived_to), field("permissions", &F::permissions));
}

constexpr auto record_fields(std::type_identity<Datasource>) {
  using D = Datasource;
  using fields::field;
  return fields::fields("struct Datasource", field("id", &D::id), field("name", &D::name),
                        field("updated_at", &D::updated_at), field("project_id", &D::project_id),
                        field("owner_id", &D::owner_id), field("sources", &D::sources),
                        field("permissions", &D::permissions));
}

constexpr auto record_fields(std::type_identity<Lens>) {
  using L = Lens;
  using fields::field;
  return fields::fields("struct Lens", field("id", &L::id), field("name", &L::name),
                        field("datasource_id", &L::datasource_id),
                        field("project_id", &L::project_id), field("owner_id", &L::owner_id),
                        field("permissions", &L::permissions), field("sources", &L::sources));
}

core::model::cual::Cual read_cual(const fields::json::Reader& reader,
                                  const fields::json::Value& value);

// A user read like fields::json::read_record<User>, except that a "siteRole" outside the known
// names leaves `*unknown_role` set to that text (and the returned role meaningless) instead of
// failing.
User read_user_allowing_unknown_role(const fields::json::Reader& reader,
                                     const fields::json::Value& value,
                                     std::optional<std::string>* unknown_role);

}  // namespace corbel::tableau::model
