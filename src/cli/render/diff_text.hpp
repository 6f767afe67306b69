#pragma once
// The texts of the diff records, as diff, plan and apply print them: every change's lines, green
// for what the project files add, red for what they remove and yellow for what they change (when
// the console colours text; see console::colour_enabled).

#include <map>
#include <string>

#include "core/translate/global_diff_types.hpp"

namespace corbel::cli::render {

// The user line ("+ user: ", "- user: " or "~ user: "), its accounts under "  identity:" when it
// has an identity change, then its group changes under "  groups:" when it has a membership
// change; ends with a line break.
std::string format_user_diff(const core::translate::UserDiff& diff);

// "+ group: ", "- group: " or "~ group: " with the group's display, then the member-of changes
// under "  member of:"; ends with a line break.
std::string format_group_diff(const core::translate::GroupDiff& diff);

// "asset: <asset>" and the lines of the users, then of the groups.
std::string format_policy_diff(const core::translate::PolicyDiff& diff);

// The lines of one grantee map, each grantee's line carrying `prefix` ("user: " or "group: ").
std::string format_policy_grantee_diffs(
    const std::map<core::translate::NodeName, core::translate::PolicyDiffDetails>& diffs,
    const std::string& prefix);

// "policy: <root>", "  path: <path>", "  asset type: <type>", then the users' and groups' lines.
std::string format_default_policy_diff(const core::translate::DefaultPolicyDiff& diff);

std::string format_default_policy_grantee_diffs(
    const std::map<core::translate::NodeName, core::translate::DefaultPolicyDiffDetails>& diffs,
    const std::string& prefix);

}  // namespace corbel::cli::render
