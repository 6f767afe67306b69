#pragma once
// The membership read of a Tableau fetch: the members of one group, matched to the users that the
// lists read.

#include "tableau/client/rest_client.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/read/data_from_answers.hpp"

namespace corbel::tableau::read {

// The members of one group ("groups/<id>/users"), as copies of the snapshot's user records in
// answer order; a skipped user is left out (debug level), any other member the snapshot lacks is
// left out and said to the client's sink (events::MemberNotInUsers). Errors:
// "fetching group membership" (the request cannot be built), "getting membership for group
// <name>" (sending or paging), "parsing group membership" (an answer whose members are not a
// list). A member without a text "id" is left out, the group's such members said once
// (events::UnreadItemsSkipped of "members of group <id>").
void fetch_group_membership(model::Group& group, const client::TableauRestClient& client,
                            const model::Environment& snapshot, const SkippedUsers& skipped);

}  // namespace corbel::tableau::read
