/*
 * Reads a project answer while tolerating an unfamiliar content permission name, and renders a
 * permission entry as one line of diagnostic text.
 */
#include "tableau/client/rest_answers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "common/text/json_quote.hpp"
#include "tableau/model/record_json.hpp"

namespace corbel::tableau::client {

namespace {

std::string debug_id(const std::optional<IdField>& id) {
  // Doubled braces are fmt escapes and print as single ones.
  return id ? fmt::format("Some(IdField {{ id: {} }})", text::json_quote(id->id)) : "None";
}

}  // namespace

// `unknown_value` must not be null; it is written only for an unknown name and never cleared, so
// pass an empty optional to tell the cases apart.
ProjectInfo read_project_info_allowing_unknown(const nlohmann::json& value,
                                               std::optional<std::string>* unknown_value) {
  // Looked up from the member pointer, so reordering the field table cannot make the hook below
  // test the wrong field.
  static constexpr std::size_t kContent =
      fields::index_of(fields::table_of<ProjectInfo>, &ProjectInfo::content_permissions);
  ProjectInfo p;
  fields::json::read_record(fields::json::Reader(), fields::json::from_json(value), p,
                            [&](std::size_t i, const fields::json::Value& f) {
                              // Other fields, non-text values and known names are left to the
                              // ordinary reader, with its usual errors.
                              if (i != kContent || !f.is_string() ||
                                  std::find(model::kContentPermissionsNames.begin(),
                                            model::kContentPermissionsNames.end(),
                                            f.text) != model::kContentPermissionsNames.end()) {
                                return false;
                              }
                              *unknown_value = f.text;
                              return true;
                            });
  return p;
}

std::string debug_text(const SerializedPermission& p) {
  std::string caps;
  for (const auto& c : p.capabilities.capability) {
    if (!caps.empty()) caps += ", ";
    caps += fmt::format("Capability {{ name: {}, mode: {} }}", text::json_quote(c.name),
                        text::json_quote(c.mode));
  }
  // With no capabilities `caps` stays empty and the list prints as "[]".
  return fmt::format(
      "SerializedPermission {{ group: {}, user: {}, capabilities: Capabilities {{ capability: "
      "[{}] }} }}",
      debug_id(p.group), debug_id(p.user), caps);
}

}  // namespace corbel::tableau::client
