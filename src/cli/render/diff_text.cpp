/*
 * Turns diff records into indented text with signs and colours. The user and group formatters
 * visit a variant to tell additions, removals and modifications apart; the two policy formatters
 * write an uncoloured header and hand their user and group maps to the grantee formatters, which
 * test the variant in turn. Small helpers append the detail lines to the caller's string. Names
 * are escaped before they are coloured, because escaping afterwards would also hit the colour
 * sequences. Within a modification, additions come before removals.
 */
#include "cli/render/diff_text.hpp"

#include <set>
#include <string_view>
#include <type_traits>
#include <variant>

#include "common/console.hpp"
#include "common/text/control_chars.hpp"

namespace corbel::cli::render {

namespace {

using core::translate::DefaultPolicyDiffDetails;
using core::translate::GroupDiffDetails;
using core::translate::GroupNameSet;
using core::translate::NodeName;
using core::translate::PolicyDiffDetails;
using core::translate::UserIdentity;
using core::translate::UserIdentityDiff;

using Colour = std::string (*)(std::string_view);

// A name or text from the project's files or a platform, as shown: its control characters
// escaped, so that it cannot move the cursor, hide text or end a line inside the report.
std::string shown(std::string_view text) { return text::escape_control(text); }

// Returns the line uncoloured and with its line break, so the caller picks the colour for the
// whole of it: "    - " with the pair a and b gives "    - a: b".
std::string account_line(std::string_view indent_and_sign, const UserIdentity& identity) {
  return std::string(indent_and_sign) + shown(identity.first) + ": " + shown(identity.second) +
         "\n";
}

// Each member is coloured on its own, line break included, so no colour runs on from one line to
// the next. An empty set appends nothing; the heading is the caller's job.
void append_members(std::string& text, const GroupNameSet& members, std::string_view sign,
                    Colour colour) {
  for (const NodeName& member : members) {
    text += colour("    " + std::string(sign) + " " + shown(member.display()) + "\n");
  }
}

// Six spaces put the entries under a "privileges:" heading indented by four. The set is sorted, so
// equal input gives equal output.
void privilege_lines(std::string& out, const std::set<std::string>& privileges, Colour colour,
                     const char* sign) {
  for (const auto& privilege : privileges) {
    out += colour(std::string("      ") + sign + " " + shown(privilege) + "\n");
  }
}

// Same layout as privilege_lines, with the key and the value escaped separately around the colon.
void metadata_lines(std::string& out, const core::model::Metadata& metadata, Colour colour,
                    const char* sign) {
  for (const auto& [key, value] : metadata) {
    out += colour(std::string("      ") + sign + " " + shown(key) + ": " + shown(value) + "\n");
  }
}

// Prints a whole state, for a default policy that is added or removed. The connector-managed line
// is written for false as well as true, while empty privileges or metadata leave out their heading
// too. Modifications don't come through here, since they hold only what differs.
void default_state_lines(std::string& out, const core::connectors::DefaultPolicyState& state,
                         Colour colour, const char* sign) {
  out += colour(std::string("    connector-managed: ") +
                (state.connector_managed ? "true" : "false") + "\n");
  if (!state.privileges.empty()) {
    out += "    privileges:\n";
    privilege_lines(out, state.privileges, colour, sign);
  }
  if (!state.metadata.empty()) {
    out += "    metadata:\n";
    metadata_lines(out, state.metadata, colour, sign);
  }
}

}  // namespace

std::string format_user_diff(const core::translate::UserDiff& diff) {
  const std::string user = shown(diff.user.display());
  std::string text;
  // Without an identity change the user still needs a line to carry the group changes below, so it
  // is shown as modified.
  if (!diff.identity) {
    text += console::yellow("~ user: ") + console::yellow(user) + "\n";
  } else {
    // The type of the alternative picks the branch at compile time. The last branch takes whatever
    // is neither Add nor Remove and relies on its added and removed members, so a new alternative
    // needs a branch of its own.
    std::visit(
        [&](const auto& change) {
          using T = std::decay_t<decltype(change)>;
          if constexpr (std::is_same_v<T, UserIdentityDiff::Add>) {
            text += console::green("+ user: ") + console::green(user) + "\n";
            text += "  identity:\n";
            for (const auto& identity : change.identities) {
              text += console::green(account_line("  + ", identity));
            }
          } else if constexpr (std::is_same_v<T, UserIdentityDiff::Remove>) {
            // Coloured in one piece with its line break, whereas the added and modified user lines
            // colour the label and the name in two calls and leave the break plain. Text compared
            // byte by byte with colour on will show the difference.
            text += console::red("- user: " + user + "\n");
            text += "  identity:\n";
            for (const auto& identity : change.identities) {
              text += console::red(account_line("    - ", identity));
            }
          } else {
            text += console::yellow("~ user: ") + console::yellow(user) + "\n";
            text += "  identity:\n";
            for (const auto& identity : change.added) {
              text += console::green(account_line("    + ", identity));
            }
            for (const auto& identity : change.removed) {
              text += console::red(account_line("    - ", identity));
            }
          }
        },
        diff.identity->value);
  }
  // Tests whether a membership change is present, not whether it holds anything: with both sets
  // empty the heading still appears.
  if (diff.groups) {
    text += "  groups:\n";
    for (const NodeName& group : diff.groups->added) {
      text += console::green("    + " + shown(group.display()) + "\n");
    }
    for (const NodeName& group : diff.groups->removed) {
      text += console::red("    - " + shown(group.display()) + "\n");
    }
  }
  return text;
}

std::string format_group_diff(const core::translate::GroupDiff& diff) {
  const std::string group = shown(diff.group.display());
  std::string text;
  std::visit(
      [&](const auto& change) {
        using T = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<T, GroupDiffDetails::Add>) {
          text += console::green("+ group: " + group + "\n");
          if (!change.member_of.empty()) {
            text += "  member of:\n";
            append_members(text, change.member_of, "+", console::green);
          }
        } else if constexpr (std::is_same_v<T, GroupDiffDetails::Remove>) {
          // A removed group gets this line alone; its former memberships are not listed.
          text += console::red("- group: " + group + "\n");
        } else {
          text += console::yellow("~ group: ") + console::yellow(group) + "\n";
          // Unlike the groups of a user, the heading here waits for at least one entry, so a
          // modification with two empty sets is just the group line.
          if (!change.added.empty() || !change.removed.empty()) {
            text += "  member of:\n";
            append_members(text, change.added, "+", console::green);
            append_members(text, change.removed, "-", console::red);
          }
        }
      },
      diff.details.value);
  return text;
}

// Serves users and groups alike, the prefix being the only difference: "user: " with an added
// grantee shown as ann gives "  + user: ann". Grantees come out in the map's key order.
std::string format_policy_grantee_diffs(const std::map<NodeName, PolicyDiffDetails>& diffs,
                                        const std::string& prefix) {
  std::string out;
  for (const auto& [grantee, details] : diffs) {
    const std::string who = prefix + shown(grantee.display()) + "\n";
    if (const auto* add = std::get_if<PolicyDiffDetails::Add>(&details.value)) {
      out += console::green("  + " + who);
      if (!add->state.privileges.empty()) {
        out += "    privileges:\n";
        privilege_lines(out, add->state.privileges, console::green, "+");
      }
      if (!add->state.metadata.empty()) {
        out += "    metadata:\n";
        metadata_lines(out, add->state.metadata, console::green, "+");
      }
    } else if (const auto* remove = std::get_if<PolicyDiffDetails::Remove>(&details.value)) {
      out += console::red("  - " + who);
      if (!remove->state.privileges.empty()) {
        out += "    privileges:\n";
        privilege_lines(out, remove->state.privileges, console::red, "-");
      }
      if (!remove->state.metadata.empty()) {
        out += "    metadata:\n";
        metadata_lines(out, remove->state.metadata, console::red, "-");
      }
    } else {
      // Neither Add nor Remove matched, so Modify is expected; std::get throws
      // std::bad_variant_access if the variant holds something else.
      const auto& modify = std::get<PolicyDiffDetails::Modify>(details.value);
      out += console::yellow("  ~ " + who);
      // One heading covers both directions, so it is printed when either set has entries.
      if (!modify.added.privileges.empty() || !modify.removed.privileges.empty()) {
        out += "    privileges:\n";
        privilege_lines(out, modify.added.privileges, console::green, "+");
        privilege_lines(out, modify.removed.privileges, console::red, "-");
      }
      if (!modify.added.metadata.empty() || !modify.removed.metadata.empty()) {
        out += "    metadata:\n";
        // A key present on both sides shows as two lines, the green one with the added value above
        // the red one with the removed value.
        metadata_lines(out, modify.added.metadata, console::green, "+");
        metadata_lines(out, modify.removed.metadata, console::red, "-");
      }
    }
  }
  return out;
}

// The asset line has no sign or colour because the changes belong to the grantees below it. With
// both maps empty it is the whole text.
std::string format_policy_diff(const core::translate::PolicyDiff& diff) {
  std::string out = "asset: " + shown(diff.asset.display()) + "\n";
  if (!diff.users.empty()) out += format_policy_grantee_diffs(diff.users, "user: ");
  if (!diff.groups.empty()) out += format_policy_grantee_diffs(diff.groups, "group: ");
  return out;
}

// Follows format_policy_grantee_diffs, with the connector-managed flag as an extra; added and
// removed states are printed in full by default_state_lines.
std::string format_default_policy_grantee_diffs(
    const std::map<NodeName, DefaultPolicyDiffDetails>& diffs, const std::string& prefix) {
  std::string out;
  for (const auto& [grantee, details] : diffs) {
    const std::string who = prefix + shown(grantee.display()) + "\n";
    if (const auto* add = std::get_if<DefaultPolicyDiffDetails::Add>(&details.value)) {
      out += console::green("  + " + who);
      default_state_lines(out, add->state, console::green, "+");
    } else if (const auto* remove = std::get_if<DefaultPolicyDiffDetails::Remove>(&details.value)) {
      out += console::red("  - " + who);
      default_state_lines(out, remove->state, console::red, "-");
    } else {
      const auto& modify = std::get<DefaultPolicyDiffDetails::Modify>(details.value);
      out += console::yellow("  ~ " + who);
      // Asks whether the optional holds a value, not whether that value is true: a held false
      // prints "connector-managed: false", and an empty optional prints nothing. The line is
      // yellow and unsigned, as it stands for a changed setting and not for an entry gained or
      // lost.
      if (modify.connector_managed) {
        out += console::yellow(std::string("    connector-managed: ") +
                               (*modify.connector_managed ? "true" : "false") + "\n");
      }
      if (!modify.added_privileges.empty() || !modify.removed_privileges.empty()) {
        out += "    privileges:\n";
        privilege_lines(out, modify.added_privileges, console::green, "+");
        privilege_lines(out, modify.removed_privileges, console::red, "-");
      }
      if (!modify.added_metadata.empty() || !modify.removed_metadata.empty()) {
        // This header sits two spaces deeper than the other blocks' headers.
        out += "      metadata:\n";
        metadata_lines(out, modify.added_metadata, console::green, "+");
        metadata_lines(out, modify.removed_metadata, console::red, "-");
      }
    }
  }
  return out;
}

// The root, path and asset type together say which default policy is meant, so all three are
// printed uncoloured even when no grantee lines follow.
std::string format_default_policy_diff(const core::translate::DefaultPolicyDiff& diff) {
  std::string out = "policy: " + shown(diff.root_node.display()) + "\n";
  out += "  path: " + shown(diff.matching_path) + "\n";
  out += "  asset type: " + shown(diff.target_type.value) + "\n";
  if (!diff.users.empty()) out += format_default_policy_grantee_diffs(diff.users, "user: ");
  if (!diff.groups.empty()) out += format_default_policy_grantee_diffs(diff.groups, "group: ");
  return out;
}

}  // namespace corbel::cli::render
