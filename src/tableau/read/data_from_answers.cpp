/*
 * Turns single items of Tableau's answers into model records, and serialized permissions into
 * model permissions. A reader parses each item inside with_context, so that a failure says what
 * was being parsed, and the parsed fields are then moved into the record. Permissions, lineage
 * sources and group members start empty, for later steps of the fetch to fill in. Users and
 * projects with a value the reader does not know are left out with an event instead of failing the
 * list. The users left out are remembered in SkippedUsers, so that permissions naming them can be
 * told apart from those whose grantee is missing for another reason.
 */
#include "tableau/read/data_from_answers.hpp"

#include "common/error.hpp"
#include "common/logging.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/events.hpp"
#include "tableau/model/record_json.hpp"

namespace corbel::tableau::read {

// Only an unknown site role leads to a skip: the reader hands it back through unknown_role, while
// other parse failures still throw. The event is emitted even when `skipped` is null; the pointer
// only decides whether the user is also remembered for the permission reads.
std::optional<model::User> user_from_json(const nlohmann::json& item, diagnostics::Sink& sink,
                                          SkippedUsers* skipped) {
  std::optional<std::string> unknown_role;
  model::User user = with_context("parsing user information", [&] {
    return model::read_user_allowing_unknown_role(fields::json::Reader(),
                                                  fields::json::from_json(item), &unknown_role);
  });
  if (unknown_role) {
    events::emit(sink,
                 events::UserSkipped{.name = user.name, .id = user.id, .site_role = *unknown_role});
    if (skipped) {
      // Keyed by id because permission entries are matched by id alone. A user listed twice keeps
      // the later name and role.
      skipped->insert_or_assign(user.id,
                                SkippedUser{.name = user.name, .site_role = *unknown_role});
    }
    return std::nullopt;
  }
  return user;
}

// Ask this before permission_from_serialized: a skipped user is not among the environment's users,
// so the lookup there would throw. An entry with neither group nor user gives false here and so
// still reaches the error there.
bool names_skipped_user(const client::SerializedPermission& entry, const SkippedUsers& skipped) {
  // A grantee is a group when the entry names one, whatever else it holds.
  if (entry.group || !entry.user) return false;
  const auto found = skipped.find(entry.user->id);
  if (found == skipped.end()) return false;
  logging::debug(log_targets::kUserNodes, "Leaving out a permission of skipped user {} (id {})",
                 found->second.name, entry.user->id);
  return true;
}

model::Group group_from_json(const nlohmann::json& item) {
  client::GroupInfo info =
      with_context("parsing group information", [&] { return client::read_group_info(item); });
  return model::Group{.id = std::move(info.id), .name = std::move(info.name), .includes = {}};
}

// Nothing but the event records a skipped project. Its children keep its id as their
// parent_project_id, since no parent is looked up here.
std::optional<model::Project> project_from_json(const nlohmann::json& item,
                                                diagnostics::Sink& sink) {
  std::optional<std::string> unknown;
  client::ProjectInfo info = with_context("parsing asset information", [&] {
    return client::read_project_info_allowing_unknown(item, &unknown);
  });
  if (unknown) {
    events::emit(sink, events::ProjectSkipped{
                           .name = info.name, .id = info.id, .content_permissions = *unknown});
    return std::nullopt;
  }
  return model::Project{
      .id = std::move(info.id),
      .name = std::move(info.name),
      .owner_id = std::move(info.owner.id),
      .parent_project_id = std::move(info.parent_project_id),
      .controlling_permissions_project_id = std::move(info.controlling_permissions_project_id),
      .permissions = {},
      .content_permissions = info.content_permissions,
      .default_permissions = {}};
}

model::Datasource datasource_from_json(const nlohmann::json& item) {
  auto info = with_context("parsing datasource information",
                           [&] { return client::read_datasource_info(item); });
  return model::Datasource{.id = std::move(info.id),
                           .name = std::move(info.name),
                           .updated_at = std::move(info.updated_at),
                           .project_id = std::move(info.project.id),
                           .owner_id = std::move(info.owner.id),
                           .sources = {},
                           .permissions = {}};
}

// Flows go through the data source reader, because the fields taken here are the ones it already
// gives: id, name, project, owner and update time. Only the context text tells a failure apart
// from a data source's.
model::Flow flow_from_json(const nlohmann::json& item) {
  auto info =
      with_context("parsing flow information", [&] { return client::read_datasource_info(item); });
  return model::Flow{.id = std::move(info.id),
                     .name = std::move(info.name),
                     .project_id = std::move(info.project.id),
                     .owner_id = std::move(info.owner.id),
                     .updated_at = std::move(info.updated_at),
                     .derived_from = {},
                     .derived_to = {},
                     .permissions = {}};
}

// The view is kept as an id and not looked up, so metrics can be read while the list of views is
// still being fetched.
model::Metric metric_from_json(const nlohmann::json& item) {
  auto info =
      with_context("parsing metric information", [&] { return client::read_metric_info(item); });
  return model::Metric{.id = std::move(info.id),
                       .name = std::move(info.name),
                       .updated_at = std::move(info.updated_at),
                       .suspended = info.suspended,
                       .project_id = std::move(info.project.id),
                       .owner_id = std::move(info.owner.id),
                       .underlying_view_id = std::move(info.underlying_view.id),
                       .permissions = {},
                       .sources = {}};
}

model::View view_from_json(const nlohmann::json& item) {
  auto info =
      with_context("parsing view information", [&] { return client::read_view_info(item); });
  return model::View{.id = std::move(info.id),
                     .name = std::move(info.name),
                     .workbook_id = std::move(info.workbook.id),
                     .owner_id = std::move(info.owner.id),
                     .project_id = std::move(info.project.id),
                     .updated_at = std::move(info.updated_at),
                     .permissions = {}};
}

model::Lens lens_from_json(const nlohmann::json& item) {
  auto info =
      with_context("parsing lens information", [&] { return client::read_lens_info(item); });
  return model::Lens{.id = std::move(info.id),
                     .name = std::move(info.name),
                     .datasource_id = std::move(info.datasource_id),
                     .project_id = std::move(info.project_id),
                     .owner_id = std::move(info.owner_id),
                     .permissions = {},
                     .sources = {}};
}

// The records take the luid as their id, the identifier the REST API uses too, so workbooks from
// either source can be matched with REST answers.
model::Workbook workbook_from_graphql(const nlohmann::json& item) {
  auto info = with_context("parsing workbook information",
                           [&] { return client::read_workbook_info(item); });
  // The match is on the exact name. A workbook in "Personal Space" gets an empty project_id
  // whatever luid came with it, while one in "Sales" keeps its project's luid. Code that looks up
  // a workbook's project must expect the empty id.
  const bool personal_space = info.project_name == "Personal Space";
  return model::Workbook{
      .id = std::move(info.luid),
      .name = std::move(info.name),
      .owner_id = std::move(info.owner.luid),
      .project_id = personal_space ? std::string() : std::move(info.project_luid),
      .has_embedded_sources = !info.embedded_datasources.empty(),
      .sources = {},
      .updated_at = std::move(info.updated_at),
      .permissions = {}};
}

// The counterpart of workbook_from_graphql for the REST list. has_embedded_sources is fixed at
// false because nothing about embedded sources is read here, so false means "not known" rather
// than "none".
model::Workbook workbook_from_json(const nlohmann::json& item) {
  auto info = with_context("parsing workbook information",
                           [&] { return client::read_datasource_info(item); });
  return model::Workbook{.id = std::move(info.id),
                         .name = std::move(info.name),
                         .owner_id = std::move(info.owner.id),
                         .project_id = std::move(info.project.id),
                         .has_embedded_sources = false,
                         .sources = {},
                         .updated_at = std::move(info.updated_at),
                         .permissions = {}};
}

// Grantees are resolved against `environment`, so its users and groups must be filled in before
// the first call. A missing grantee throws rather than yielding a permission without one. For
// capabilities, Read as Allow followed by Read as Deny ends as Deny.
model::Permission permission_from_serialized(const client::SerializedPermission& entry,
                                             const model::Environment& environment) {
  model::Permission out;
  // The group is tested first, the same precedence as in names_skipped_user. The two must agree,
  // or an entry holding both could be dropped for its user although it grants to the group.
  if (entry.group) {
    auto it = environment.groups.find(entry.group->id);
    if (it == environment.groups.end()) {
      throw Error("Group " + entry.group->id + " not yet in environment");
    }
    out.grantee = it->second;
  } else if (entry.user) {
    auto it = environment.users.find(entry.user->id);
    if (it == environment.users.end()) {
      throw Error("User " + entry.user->id + " not yet in environment");
    }
    out.grantee = it->second;
  } else {
    throw Error("no user or group for permission " + debug_text(entry));
  }
  // A capability named twice keeps the later mode.
  for (const auto& c : entry.capabilities.capability)
    out.capabilities.insert_or_assign(c.name, c.mode);
  return out;
}

// An empty result means the entry is to be passed over, not that reading failed.
std::optional<model::Permission> project_permission_from_serialized(
    const model::Environment& environment, const std::string& project_name,
    const std::optional<std::string>& parent_project_id,
    const client::SerializedPermission& entry) {
  try {
    return permission_from_serialized(entry, environment);
  } catch (const Error&) {
    // All three conditions must hold. An unknown user on the top-level project "default" gives
    // nullopt; the same entry on "Sales", on a "default" that has a parent, or naming only an
    // unknown group throws.
    if (project_name == "default" && entry.user && !parent_project_id) {
      logging::debug(log_targets::kProjectNodes, "Skipping owner {} for default project.",
                     debug_text(entry));
      return std::nullopt;
    }
    // Thrown from inside the handler so that the lookup's error is nested beneath this one and the
    // chain still tells which grantee was missing.
    std::throw_with_nested(Error("Couldn't understand Tableau permission response."));
  }
}

}  // namespace corbel::tableau::read
