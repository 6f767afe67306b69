#include "core/config/users/user_diff.hpp"

#include <map>
#include <utility>

#include "common/console.hpp"

namespace corbel::core::config::users {

namespace {

std::string account_line(std::string_view indent_and_sign, const UserIdentity& identity) {
  return std::string(indent_and_sign) + identity.first + ": " + identity.second + "\n";
}

}  // namespace

std::vector<UserDiff> combine_user_diffs(const UserIdentityDiffs& identities,
                                         const std::set<UserMembershipDiff>& memberships) {
  std::map<NodeName, UserDiff> by_user;
  for (const auto& [user, identity] : identities) {
    by_user.try_emplace(user, UserDiff{.user = user, .groups = std::nullopt, .identity = identity});
  }
  for (const UserMembershipDiff& membership : memberships) {
    auto [it, inserted] = by_user.try_emplace(
        membership.user,
        UserDiff{.user = membership.user, .groups = std::nullopt, .identity = std::nullopt});
    it->second.groups = UserGroupsDiff{.added = membership.added, .removed = membership.removed};
  }
  std::vector<UserDiff> out;
  out.reserve(by_user.size());
  for (auto& [user, diff] : by_user) out.push_back(std::move(diff));
  return out;
}

std::string format_user_diff(const UserDiff& diff) {
  const std::string user = diff.user.display();
  std::string text;
  if (!diff.identity) {
    text += console::yellow("~ user: ") + console::yellow(user) + "\n";
  } else {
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
  if (diff.groups) {
    text += "  groups:\n";
    for (const NodeName& group : diff.groups->added) {
      text += console::green("    + " + group.display() + "\n");
    }
    for (const NodeName& group : diff.groups->removed) {
      text += console::red("    - " + group.display() + "\n");
    }
  }
  return text;
}

}  // namespace corbel::core::config::users
