#pragma once
// Readers and writers of the environment's records. Writers give objects with the keys in the
// records' fixed order; readers take the object form or the array form (see
// json/record_reader.hpp) and throw corbel::Error with the reader's texts.

#include <nlohmann/json.hpp>

#include "core/model/cual.hpp"
#include "tableau/env/content_records.hpp"
#include "tableau/env/site_records.hpp"
#include "tableau/json/record_reader.hpp"

namespace corbel::tableau::env_json {

using json_tree::Reader;
using json_tree::Value;

nlohmann::ordered_json write(const User& user);
nlohmann::ordered_json write(const Group& group);
nlohmann::ordered_json write(const Permission& permission);
nlohmann::ordered_json write(const Project& project);
nlohmann::ordered_json write(const TableauAssetReference& reference);
nlohmann::ordered_json write(const SourceOrigin& origin);
nlohmann::ordered_json write(const Workbook& workbook);
nlohmann::ordered_json write(const View& view);
nlohmann::ordered_json write(const Metric& metric);
nlohmann::ordered_json write(const Flow& flow);
nlohmann::ordered_json write(const Datasource& datasource);
nlohmann::ordered_json write(const Lens& lens);

SiteRole read_site_role(const Reader& reader, const Value& value);
ContentPermissions read_content_permissions(const Reader& reader, const Value& value);
TableauAssetType read_asset_type(const Reader& reader, const Value& value);
User read_user(const Reader& reader, const Value& value);
Group read_group(const Reader& reader, const Value& value);
Grantee read_grantee(const Reader& reader, const Value& value);
Permission read_permission(const Reader& reader, const Value& value);
Project read_project(const Reader& reader, const Value& value);
TableauAssetReference read_asset_reference(const Reader& reader, const Value& value);
core::cual::Cual read_cual(const Reader& reader, const Value& value);
SourceOrigin read_source_origin(const Reader& reader, const Value& value);
Workbook read_workbook(const Reader& reader, const Value& value);
View read_view(const Reader& reader, const Value& value);
Metric read_metric(const Reader& reader, const Value& value);
Flow read_flow(const Reader& reader, const Value& value);
Datasource read_datasource(const Reader& reader, const Value& value);
Lens read_lens(const Reader& reader, const Value& value);

// A user read like read_user, except that a "siteRole" outside the known names leaves
// `*unknown_role` set to that text (and the returned role meaningless) instead of failing.
User read_user_allowing_unknown_role(const Reader& reader, const Value& value,
                                     std::optional<std::string>* unknown_role);

}  // namespace corbel::tableau::env_json
