/*
 * Turns the differences between the wanted and the present access into Snowflake statements,
 * sorted into the four lists that an apply runs in turn. Role creations, memberships, grants on
 * assets and future grants are rendered separately and merged list by list. Statements of one list
 * may overlap in flight, so a role is created in an earlier list than the grants that name it, and
 * dropped in the last. Role, user and asset names are quoted, but privilege names go in bare and
 * are therefore filtered first. A change that is filtered out is told to the sink and the rest
 * goes on.
 */
#include "snowflake/write/change_statements.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <ranges>
#include <set>
#include <utility>

#include "core/connectors/removed_groups.hpp"
#include "snowflake/events.hpp"
#include "snowflake/model/capabilities.hpp"
#include "snowflake/model/privilege_table.hpp"

namespace corbel::snowflake::write {

using core::connectors::DefaultPolicyDiffDetails;
using core::connectors::LocalConnectorDiffs;
using core::connectors::LocalDefaultPolicyDiff;
using core::connectors::LocalGroupDiffDetails;
using core::connectors::LocalPolicyDiff;
using core::connectors::LocalUserDiff;
using core::connectors::PolicyDiffDetails;

namespace {

// One empty set that lives as long as the program, so that privileges_of can return a reference
// even when it finds no entry.
const PrivilegeNames& no_privileges() {
  static const PrivilegeNames none;
  return none;
}

// The privileges that `accepted` lets through, in name order; each other one is said as
// skipped.
template <class Accept>
std::set<std::string> accepted_only(const std::set<std::string>& privileges, Accept accepted,
                                    std::string_view grantee, std::string_view target,
                                    diagnostics::Sink& sink) {
  std::set<std::string> out;
  for (const auto& privilege : privileges) {
    if (accepted(privilege)) {
      out.insert(privilege);
    } else {
      events::emit(sink, events::PrivilegeSkipped{.privilege = privilege,
                                                  .grantee = std::string(grantee),
                                                  .target = std::string(target)});
    }
  }
  return out;
}

// The privileges of a change that the target type accepts.
std::set<std::string> known_only(const std::set<std::string>& privileges,
                                 const PrivilegeNames& known, std::string_view grantee,
                                 std::string_view target, diagnostics::Sink& sink) {
  // With an empty `known` nothing passes, and each privilege is reported as skipped.
  return accepted_only(
      privileges, [&](const std::string& p) { return known.contains(p); }, grantee, target, sink);
}

// Whether `privilege` has the form of a privilege name: upper-case words of letters and
// underscores, separated by single spaces ("SELECT", "REFERENCE USAGE", "APPLY MASKING POLICY").
bool privilege_shaped(std::string_view privilege) {
  // A privilege stands unquoted in its statement, so this form check is what keeps other text out
  // of a REVOKE. "APPLY MASKING POLICY" passes; "SELECT;" fails at the semicolon, and an empty
  // text fails at once.
  if (privilege.empty() || privilege.front() == ' ' || privilege.back() == ' ') return false;
  char previous = 0;
  for (char c : privilege) {
    const bool word = (c >= 'A' && c <= 'Z') || c == '_';
    // A space is accepted only after a non-space, so "A  B" fails at its second space. The first
    // character needs no case of its own, as a leading space was refused above.
    if (!word && !(c == ' ' && previous != ' ')) return false;
    previous = c;
  }
  return true;
}

// The privileges of a removal that have the form of a privilege name. A grant found on the
// platform can carry a privilege the capability table does not list (a future grant's
// "REFERENCE USAGE"); its revoke must still run, so removals are checked by form only.
std::set<std::string> well_formed_only(const std::set<std::string>& privileges,
                                       std::string_view grantee, std::string_view target,
                                       diagnostics::Sink& sink) {
  return accepted_only(privileges, privilege_shaped, grantee, target, sink);
}

// The privileges that a statement of their own gives (OWNERSHIP), in name order.
std::vector<std::string> transfers(const std::set<std::string>& privileges) {
  std::vector<std::string> out;
  std::ranges::copy_if(privileges, std::back_inserter(out), model::transfers_object);
  return out;
}

// The other privileges, joined by ", "; empty when there are none.
std::string without_transfers(const std::set<std::string>& privileges) {
  // {INSERT, OWNERSHIP, SELECT} gives "INSERT, SELECT"; {OWNERSHIP} gives an empty text, on which
  // the callers leave the statement out.
  auto others = privileges | std::views::filter(
                                 [](const std::string& p) { return !model::transfers_object(p); });
  return fmt::to_string(fmt::join(others, ", "));
}

// A type missing from the table gets the empty set: its grants are then all skipped, while its
// revokes still pass, since they are checked by form and not against this set.
const PrivilegeNames& privileges_of(const PrivilegeTable& table, std::string_view type) {
  const auto it = table.find(std::string(type));
  return it == table.end() ? no_privileges() : it->second;
}

// PUBLIC is held by every user and every role without a grant: a change of that membership is
// never sent.
bool is_public_membership(std::string_view role, std::string_view grantee,
                          diagnostics::Sink& sink) {
  // The comparison is exact, case included. The skip is reported here, so a caller only has to
  // continue, and should ask once per membership to avoid a second event.
  if (role != model::kPublicRole) return false;
  events::emit(sink, events::PublicMembershipSkipped{.grantee = std::string(grantee)});
  return true;
}

}  // namespace

// Appends list by list and keeps the order within each. The two arguments must be different
// objects: inserting a vector's own range into itself is undefined behaviour.
void extend(PrioritizedQueries& queries, const PrioritizedQueries& other) {
  const auto append = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  append(queries.before_role_removal, other.before_role_removal);
  append(queries.roles, other.roles);
  append(queries.grants, other.grants);
  append(queries.role_removal, other.role_removal);
}

// Reads the diffs and not the statements, so it can be asked before any are generated.
bool drops_roles(const LocalConnectorDiffs& diffs) {
  return std::ranges::any_of(diffs.groups, [](const auto& diff) {
    return std::holds_alternative<LocalGroupDiffDetails::Remove>(diff.details.value);
  });
}

// The role of the settings is the one that takes over a role's ownership before dropping it, and
// the built-in capabilities supply the privileges each type accepts.
PrioritizedQueries generate_queries(const Settings& settings, const LocalConnectorDiffs& diffs,
                                    diagnostics::Sink& sink) {
  return generate_queries(diffs, settings.role, model::connector_capabilities().asset_privileges,
                          sink);
}

PrioritizedQueries generate_queries(const LocalConnectorDiffs& all_diffs,
                                    std::string_view connector_role,
                                    const PrivilegeTable& privileges, diagnostics::Sink& sink) {
  // A dropped role takes its grants and memberships with it; a statement that still named it
  // would be refused once it is dropped, and is not needed before.
  const LocalConnectorDiffs diffs = core::connectors::without_removed_group_mentions(all_diffs);
  // Each list ends up in the order of the calls to extend: user memberships, then role changes,
  // then grants on assets, then future grants.
  PrioritizedQueries out = generate_user_queries(diffs.users, sink);
  PrioritizedQueries groups;
  for (const auto& diff : diffs.groups) {
    const std::string group = model::quote_identifier(diff.group);
    if (const auto* add = std::get_if<LocalGroupDiffDetails::Add>(&diff.details.value)) {
      groups.roles.push_back(fmt::format("CREATE ROLE {};", group));
      // Memberships go to `grants`, not `roles`, because a parent may be created by a later diff
      // of this same loop; all CREATE ROLE statements have run before the first grant starts. A
      // new role "DEV" with parent "ANALYST" gives `GRANT ROLE "ANALYST" TO ROLE "DEV";`.
      for (const auto& parent : add->member_of) {
        if (is_public_membership(parent, diff.group, sink)) continue;
        groups.grants.push_back(
            fmt::format("GRANT ROLE {} TO ROLE {};", model::quote_identifier(parent), group));
      }
    } else if (std::holds_alternative<LocalGroupDiffDetails::Remove>(diff.details.value)) {
      // The transfer stands in an earlier list than the drop, so that it has finished before the
      // drop is sent. The text after the ";" is for the reader of the plan; statement_to_send cuts
      // it off.
      groups.before_role_removal.push_back(
          fmt::format("GRANT OWNERSHIP ON ROLE {} TO {}; --Only the owner of a role can drop it",
                      group, model::quote_identifier(connector_role)));
      groups.role_removal.push_back(fmt::format("DROP ROLE {};", group));
    } else {
      // Modify is the one alternative left here; std::get would throw if a further kind of group
      // change were added without a branch of its own.
      const auto& modify = std::get<LocalGroupDiffDetails::Modify>(diff.details.value);
      for (const auto& parent : modify.member_of_added) {
        if (is_public_membership(parent, diff.group, sink)) continue;
        groups.grants.push_back(
            fmt::format("GRANT ROLE {} TO ROLE {};", model::quote_identifier(parent), group));
      }
      for (const auto& parent : modify.member_of_removed) {
        if (is_public_membership(parent, diff.group, sink)) continue;
        // Revokes of memberships share the `grants` list: `role_removal` holds only drops, which
        // are withheld once an earlier statement fails.
        groups.grants.push_back(
            fmt::format("REVOKE ROLE {} FROM ROLE {};", model::quote_identifier(parent), group));
      }
    }
  }
  extend(out, groups);
  extend(out, generate_policy_queries(diffs.policies, privileges, sink));
  extend(out, generate_default_policy_queries(diffs.default_policies, privileges, sink));
  return out;
}

// Fills only `grants`, for additions and removals alike. Users are neither created nor dropped
// here, so a user named in a diff has to exist on the platform already.
PrioritizedQueries generate_user_queries(const std::vector<LocalUserDiff>& users,
                                         diagnostics::Sink& sink) {
  PrioritizedQueries out;
  for (const auto& diff : users) {
    const std::string user = model::quote_identifier(diff.user);
    for (const auto& group : diff.groups_added) {
      if (is_public_membership(group, diff.user, sink)) continue;
      out.grants.push_back(
          fmt::format("GRANT ROLE {} TO USER {};", model::quote_identifier(group), user));
    }
    for (const auto& group : diff.groups_removed) {
      if (is_public_membership(group, diff.user, sink)) continue;
      out.grants.push_back(
          fmt::format("REVOKE ROLE {} FROM USER {};", model::quote_identifier(group), user));
    }
  }
  return out;
}

std::optional<model::GrantTarget> statement_target(const core::model::cual::Cual& cual,
                                                   diagnostics::Sink& sink) {
  try {
    // Every segment is quoted with its double quotes doubled, so no name can end its identifier.
    return model::GrantTarget::from_cual(cual);
  } catch (const std::exception& error) {
    // An asset that cannot be turned into a grant target costs only its own changes: the error
    // goes to the sink and the caller moves on to the next diff.
    events::emit(sink,
                 events::CualChangesSkipped{.cual_value = cual.to_string(), .error = error.what()});
    return std::nullopt;
  }
}

// Gives the statements of one grantee on one object, transfers first, then the joined grants, then
// the revokes. A Modify that adds OWNERSHIP and SELECT and removes INSERT on a table T for the
// role "R" gives three: `GRANT OWNERSHIP ON TABLE T TO ROLE "R" COPY CURRENT GRANTS`, `GRANT
// SELECT ON TABLE T TO ROLE "R"` and `REVOKE INSERT ON TABLE T FROM ROLE "R"`. The result is empty
// when every privilege is filtered out.
std::vector<std::string> render_grant_queries(const PolicyDiffDetails& change,
                                              const model::GrantTarget& target,
                                              std::string_view keyword, std::string_view grantee,
                                              const PrivilegeNames& known,
                                              diagnostics::Sink& sink) {
  const std::string_view kind = model::grant_target_keyword(target.kind);
  const std::string quoted = model::quote_identifier(grantee);
  std::vector<std::string> out;
  // A removed policy needs no privilege names, so neither filter runs and one statement covers
  // whatever the grantee holds.
  if (std::holds_alternative<PolicyDiffDetails::Remove>(change.value)) {
    out.push_back(
        fmt::format("REVOKE ALL ON {} {} FROM {} {}", kind, target.name, keyword, quoted));
    return out;
  }
  // Both point into `change`, which outlives them. `removed` stays null for an Add, and the revoke
  // step below is then passed over.
  const std::set<std::string>* added = nullptr;
  const std::set<std::string>* removed = nullptr;
  if (const auto* add = std::get_if<PolicyDiffDetails::Add>(&change.value)) {
    added = &add->state.privileges;
  } else {
    const auto& modify = std::get<PolicyDiffDetails::Modify>(change.value);
    added = &modify.added.privileges;
    removed = &modify.removed.privileges;
  }
  const auto granted = known_only(*added, known, grantee, target.name, sink);
  for (const auto& privilege : transfers(granted)) {
    // Snowflake refuses to transfer an object that still carries outbound grants unless told what
    // to do with them; COPY keeps them for the new owner, where REVOKE would take them from the
    // other roles.
    out.push_back(fmt::format("GRANT {} ON {} {} TO {} {} COPY CURRENT GRANTS", privilege, kind,
                              target.name, keyword, quoted));
  }
  // Without the check, a change that only transfers ownership would also send a GRANT with no
  // privilege in it.
  if (const auto others = without_transfers(granted); !others.empty()) {
    out.push_back(
        fmt::format("GRANT {} ON {} {} TO {} {}", others, kind, target.name, keyword, quoted));
  }
  if (removed) {
    const auto revoked = well_formed_only(*removed, grantee, target.name, sink);
    if (!revoked.empty()) {
      out.push_back(fmt::format("REVOKE {} ON {} {} FROM {} {}", fmt::join(revoked, ", "), kind,
                                target.name, keyword, quoted));
    }
  }
  return out;
}

// The future-grant counterpart of render_grant_queries, with the same order of statements; `root`
// is the container whose later objects are covered. `target_type` is put in unquoted with an "s"
// added, "TABLE" giving `ON FUTURE TABLEs IN SCHEMA ...`, which works because Snowflake keywords
// ignore case. The caller must therefore pass only a type it has found in the privilege table.
std::vector<std::string> render_future_grant_queries(
    const DefaultPolicyDiffDetails& change, const model::GrantTarget& root,
    std::string_view target_type, std::string_view keyword, std::string_view grantee,
    const PrivilegeNames& known, diagnostics::Sink& sink) {
  const std::string_view kind = model::grant_target_keyword(root.kind);
  const std::string quoted = model::quote_identifier(grantee);
  std::vector<std::string> out;
  if (std::holds_alternative<DefaultPolicyDiffDetails::Remove>(change.value)) {
    out.push_back(fmt::format("REVOKE ALL ON FUTURE {}s IN {} {} FROM {} {}", target_type, kind,
                              root.name, keyword, quoted));
    return out;
  }
  const std::set<std::string>* added = nullptr;
  const std::set<std::string>* removed = nullptr;
  if (const auto* add = std::get_if<DefaultPolicyDiffDetails::Add>(&change.value)) {
    added = &add->state.privileges;
  } else {
    const auto& modify = std::get<DefaultPolicyDiffDetails::Modify>(change.value);
    added = &modify.added_privileges;
    removed = &modify.removed_privileges;
  }
  const auto granted = known_only(*added, known, grantee, root.name, sink);
  for (const auto& privilege : transfers(granted)) {
    out.push_back(fmt::format("GRANT {} ON FUTURE {}s in {} {} TO {} {} COPY CURRENT GRANTS",
                              privilege, target_type, kind, root.name, keyword, quoted));
  }
  if (const auto others = without_transfers(granted); !others.empty()) {
    out.push_back(fmt::format("GRANT {} ON FUTURE {}s IN {} {} TO {} {}", others, target_type, kind,
                              root.name, keyword, quoted));
  }
  if (removed) {
    // Removals are checked by form and not against `known`, so a future privilege that the table
    // does not list can still be revoked.
    const auto revoked = well_formed_only(*removed, grantee, root.name, sink);
    if (!revoked.empty()) {
      out.push_back(fmt::format("REVOKE {} ON FUTURE {}s IN {} {} FROM {} {}",
                                fmt::join(revoked, ", "), target_type, kind, root.name, keyword,
                                quoted));
    }
  }
  return out;
}

PrioritizedQueries generate_policy_queries(const std::vector<LocalPolicyDiff>& policies,
                                           const PrivilegeTable& privileges,
                                           diagnostics::Sink& sink) {
  PrioritizedQueries out;
  for (const auto& diff : policies) {
    const auto target = statement_target(diff.asset, sink);
    if (!target) continue;
    // The reference points into `privileges` or to the static empty set, so it stays valid for the
    // whole iteration. `kind` names such as TABLE are the keys looked up.
    const auto& known = privileges_of(privileges, model::grant_target_keyword(target->kind));
    auto append = [&](std::string_view keyword, const auto& grantees) {
      for (const auto& [grantee, change] : grantees) {
        auto statements = render_grant_queries(change, *target, keyword, grantee, known, sink);
        out.grants.insert(out.grants.end(), std::make_move_iterator(statements.begin()),
                          std::make_move_iterator(statements.end()));
      }
    };
    // The keyword decides how the grantee is read, so a user and a role of the same name get
    // separate statements.
    append("USER", diff.users);
    append("ROLE", diff.groups);
  }
  return out;
}

PrioritizedQueries generate_default_policy_queries(
    const std::vector<LocalDefaultPolicyDiff>& default_policies, const PrivilegeTable& privileges,
    diagnostics::Sink& sink) {
  PrioritizedQueries out;
  for (const auto& diff : default_policies) {
    const auto& target_type = diff.target_type.value;
    const auto known = privileges.find(target_type);
    // Unlike generate_policy_queries, an unlisted type drops the whole diff, removals included,
    // since the type becomes part of the statement's text. The test comes before the root is
    // resolved, so such a diff is reported once, for its type.
    if (known == privileges.end()) {
      events::emit(sink, events::DefaultPolicyTargetTypeUnknown{.root = diff.root_asset.to_string(),
                                                                .target_type = target_type});
      continue;
    }
    const auto root = statement_target(diff.root_asset, sink);
    if (!root) continue;
    auto append = [&](std::string_view keyword, const auto& grantees) {
      for (const auto& [grantee, change] : grantees) {
        // `known` is an iterator here and is known to be valid, the end case having been left by
        // the continue above.
        auto statements = render_future_grant_queries(change, *root, target_type, keyword, grantee,
                                                      known->second, sink);
        out.grants.insert(out.grants.end(), std::make_move_iterator(statements.begin()),
                          std::make_move_iterator(statements.end()));
      }
    };
    append("USER", diff.users);
    append("ROLE", diff.groups);
  }
  return out;
}

}  // namespace corbel::snowflake::write
