#pragma once
// The permission reads of a Tableau fetch: the permissions of one asset or project and the
// default permissions of one project, converted against the users and groups the lists read, and
// the tally (FetchSkips) in which the workers of a stage count what they leave out, so that the
// fetch says it once per kind.

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "tableau/client/metadata_answers.hpp"
#include "tableau/client/rest_client.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/read/data_from_answers.hpp"

namespace corbel::tableau::read {

// What a fetch leaves out that a real site sends, shared by the workers of a stage so that the
// fetch says it once per kind: permission entries whose grantee is neither a user nor a group (a
// group set, which the graph does not model), by the asset kind they were read for; and the
// default permissions of a kind that the site may no longer have (metrics and lenses), with the
// status it answered.
//
// A site also changes while it is read: content deleted after its list was read answers its
// permission read with 404 and its kind's code (see vanished_item_code), and a user or group added
// after the lists were read shows up as a grantee the lists did not have. The deleted item is
// left out of the environment and the unknown grantee's entry is skipped, each counted by list.
class FetchSkips {
 public:
  void add_unmodelled(std::string_view kind, std::size_t count);
  void add_absent_defaults(std::string_view collection, long status);
  // An entry of `kind` naming `grantee` ("user <id>" or "group <id>"), which the lists lack.
  void add_unknown_grantee(std::string_view kind, const std::string& grantee);
  // A capability named in an entry of `kind` that the capability tables do not hold for the
  // asset's kind (one a later release added): it is left out, since no policy could hold it.
  void add_unknown_capability(std::string_view kind, const std::string& name);
  // Entries of an answer read for `kind` about `asset` that could not be read.
  void add_unread_entries(std::string_view kind, const std::string& asset,
                          const client::UnreadItems& unread);
  // An entry of `kind` naming `grantee` ("user <id>" or "group <id>") that its answer had
  // already named, merged into the first.
  void add_repeated_grantee(std::string_view kind, const std::string& grantee);
  // An item of `collection` deleted since its list was read.
  void add_vanished(std::string_view collection, const std::string& id);
  // The ids of `collection` that add_vanished recorded.
  std::set<std::string> vanished(std::string_view collection) const;
  // Says to `sink` what was left out, one event for each kind and collection, in kind order
  // within each: the vanished items (events::VanishedItemsSkipped), the unknown grantees
  // (UnknownGranteeEntriesSkipped), the entries that could not be read (UnreadItemsSkipped, the
  // smallest asset id as the example), the repeated grantees (RepeatedGranteeEntriesMerged), the
  // unknown capabilities (UnknownCapabilitiesSkipped), the
  // group-set entries (GroupSetEntriesSkipped), then the absent defaults
  // (DefaultPermissionsUnavailable).
  void report(diagnostics::Sink& sink) const;

 private:
  // A count, with the smallest example so that the event names the same one each time.
  struct Tally {
    std::size_t count = 0;
    std::string example;
    void add(const std::string& name) {
      if (count++ == 0 || name < example) example = name;
    }
  };
  // Unread entries: their count, with the smallest asset id and that asset's first error.
  struct UnreadTally {
    std::size_t count = 0;
    std::string asset;
    std::string error;
  };
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t, std::less<>> unmodelled_;
  std::map<std::string, long, std::less<>> absent_defaults_;
  std::map<std::string, Tally, std::less<>> unknown_grantees_;
  std::map<std::string, Tally, std::less<>> unknown_capabilities_;
  std::map<std::string, UnreadTally, std::less<>> unread_entries_;
  std::map<std::string, Tally, std::less<>> repeated_grantees_;
  std::map<std::string, std::set<std::string>, std::less<>> vanished_;
};

// The REST error code with which a permission read of an item of `collection` answers 404 when
// the item is gone (its kind's `vanished_code`: 404004 data sources, 404005 projects, ...);
// empty for other collections.
std::string_view vanished_item_code(std::string_view collection);

// The permission fetch of one asset: "<collection>/<id>/permissions". An answer without
// "permissions"."granteeCapabilities" leaves the list as it is; a value there that is not a list
// fails with "unable to parse permissions"; an entry that cannot be read is left out and counted
// under the collection's name. Entries that name one grantee twice are merged into one permission
// (a capability given both modes is Deny), counted the same way.
// An entry whose grantee is a skipped user is left out (that user's event said so). An entry
// whose grantee is neither a user nor a group, or names one the lists did not have, is left out
// and counted in `skips` under the collection's name; without a tally, the call says its own to
// the client's sink. With a tally, an item deleted since its list was read (404 with
// vanished_item_code) is recorded there instead of failing; every other failure fails the call.
void fetch_project_permissions(model::Project& project, const client::TableauRestClient& client,
                               const model::Environment& snapshot, const SkippedUsers& skipped,
                               FetchSkips* skips = nullptr);
// The list fetch_asset_permissions reads for the item `id` of `collection`; none where it leaves
// the record's list as it is.
std::optional<std::vector<model::Permission>> read_asset_permissions(
    std::string_view collection, const std::string& id, const client::TableauRestClient& client,
    const model::Environment& snapshot, const SkippedUsers& skipped, FetchSkips* skips);
template <class Record>
void fetch_asset_permissions(Record& record, std::string_view collection,
                             const client::TableauRestClient& client,
                             const model::Environment& snapshot, const SkippedUsers& skipped,
                             FetchSkips* skips = nullptr) {
  if (auto permissions =
          read_asset_permissions(collection, record.id, client, snapshot, skipped, skips)) {
    record.permissions = std::move(*permissions);
  }
}

// The default permissions of one project: its own permissions under "project", then the lists of
// "projects/<id>/default-permissions/<collection>" for each kind that has default permissions
// (kind_table.hpp), in the table's order, under the singular kind name, and the workbook list
// once more under "view", each permission keeping only the view capabilities.
// Entries without a user or group grantee are counted under "default permissions". A site that
// no longer has metrics or lenses may answer their default permissions as not there
// (client::says_resource_absent): that kind is read as having none, counted in `skips` (or,
// without a tally, said to the client's sink).
void fetch_default_permissions(model::Project& project, const client::TableauRestClient& client,
                               const model::Environment& snapshot, const SkippedUsers& skipped,
                               FetchSkips* skips = nullptr);

}  // namespace corbel::tableau::read
