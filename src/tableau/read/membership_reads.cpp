/*
 * Fetches one group's member ids from the site and replaces the group's includes with the
 * snapshot's records of those users. The answer is reduced to ids, items without a readable id are
 * reported, and the remaining ids are looked up one by one. The snapshot's users and the skipped
 * users must therefore be filled in before this runs, or members are reported as missing from the
 * users.
 */
#include "tableau/read/membership_reads.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "common/text/json_quote.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/events.hpp"
#include "tableau/read/list_reads.hpp"

namespace corbel::tableau::read {
namespace {

// The users map in its debug form, sorted by id: {"u1": User { ... }, ...}.
std::string debug_text(const std::unordered_map<std::string, model::User>& users) {
  std::vector<const model::User*> sorted;
  sorted.reserve(users.size());
  // The map iterates in no fixed order, so pointers to its values are sorted by id to give the
  // same text on each run.
  for (const auto& [id, user] : users) sorted.push_back(&user);
  std::sort(sorted.begin(), sorted.end(),
            [](const model::User* a, const model::User* b) { return a->id < b->id; });
  std::string out = "{";
  for (const model::User* user : sorted) {
    // `out` holds just "{" before the first user, so a longer text means that a separator is due.
    if (out.size() > 1) out += ", ";
    out += text::json_quote(user->id);
    out += ": ";
    out += model::debug_text(*user);
  }
  return out + "}";
}

}  // namespace

void fetch_group_membership(model::Group& group, const client::TableauRestClient& client,
                            const model::Environment& snapshot, const SkippedUsers& skipped) {
  const auto request = site_get(client, "groups/" + client::path_segment(group.id) + "/users",
                                "fetching group membership");
  const nlohmann::json members = with_context("getting membership for group " + group.name, [&] {
    return client.fetch_json_response(request, std::vector<std::string>{"users", "user"});
  });
  client::UnreadItems unread;
  const auto ids = with_context("parsing group membership", [&] {
    return client::read_answer_items<client::IdField>(
        members, [](const nlohmann::json& item) { return client::read_id_field(item); }, unread);
  });
  report_unread(unread, "members of group " + group.id, client.sink());
  std::vector<model::User> includes;
  for (const auto& member : ids) {
    const auto found = snapshot.users.find(member.id);
    // A user counts as skipped only when the snapshot lacks it too; a user found in the snapshot
    // is included whatever `skipped` says.
    if (found == snapshot.users.end() && skipped.contains(member.id)) {
      logging::debug(log_targets::kGroupNodes, "Leaving skipped user {} (id {}) out of group id {}",
                     skipped.at(member.id).name, member.id, group.id);
      continue;
    }
    if (found == snapshot.users.end()) {
      events::emit(client.sink(),
                   events::MemberNotInUsers{.user_id = member.id,
                                            .group_id = group.id,
                                            .known_users = debug_text(snapshot.users)});
      continue;
    }
    includes.push_back(found->second);
  }
  // Assigned last, so a failed fetch or parse leaves the group's former includes untouched.
  group.includes = std::move(includes);
}

}  // namespace corbel::tableau::read
