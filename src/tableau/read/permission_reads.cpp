/*
 * Reads permission lists from the site and converts them to model permissions, for a project, for
 * one asset and for a project's defaults. Each read sets up an UnmodelledCount, fetches the raw
 * entries, leaves out those whose grantee cannot be matched, trims capabilities and merges
 * repeated grantees. The UnmodelledCount hands over its counts when it is destroyed, either to the
 * FetchSkips shared by the workers or straight to the client's sink. FetchSkips guards its maps
 * with one mutex and turns them into events in report. A project's own permissions must be read
 * before its defaults, which start with a copy of them.
 */
#include "tableau/read/permission_reads.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "tableau/model/capability_tables.hpp"
#include "tableau/model/events.hpp"
#include "tableau/model/kind_table.hpp"
#include "tableau/read/environment_store.hpp"

namespace corbel::tableau::read {
namespace {

// The "permissions"."granteeCapabilities" list of a permission answer; none when the answer has
// no such list. An entry that cannot be read is left out and counted in `unread`.
std::optional<std::vector<client::SerializedPermission>> read_permission_entries(
    const nlohmann::json& answer, client::UnreadItems& unread) {
  nlohmann::json list;
  // Only the lookup is inside the try: an Error there means that there is no list, which callers
  // treat differently from an empty list. No list keeps the record's old permissions, while an
  // empty one replaces them.
  try {
    list = client::get_json_from_path(answer, {"permissions", "granteeCapabilities"});
  } catch (const Error&) {
    return std::nullopt;
  }
  // Thrown outside the try above, so that a value of the wrong type fails the read and is not
  // taken for a missing list.
  if (!list.is_array()) throw Error("unable to parse permissions");
  return client::read_answer_items<client::SerializedPermission>(
      list, [](const nlohmann::json& item) { return client::read_serialized_permission(item); },
      unread);
}

// Adds to the caller's `unread` and does not reset it, so one counter can serve several endpoints.
// Errors from building or sending the request pass through unchanged, which lets the callers look
// for an AnswerStatusError.
std::optional<std::vector<client::SerializedPermission>> fetch_permission_entries(
    const client::TableauRestClient& client, const std::string& endpoint,
    client::UnreadItems& unread, client::MayBeAbsent may_be_absent = client::MayBeAbsent::No) {
  const auto request = client.build_request(endpoint, std::nullopt, http::Method::Get);
  return read_permission_entries(client.fetch_json_response(request, std::nullopt, may_be_absent),
                                 unread);
}

// "user <id>" or "group <id>": how the events name a grantee.
std::string grantee_text(const model::Grantee& grantee) {
  // The prefix matters beyond the events: merge_repeated_grantees uses this text as its key, and a
  // user and a group with the same id must stay apart.
  if (const auto* group = std::get_if<model::Group>(&grantee)) return "group " + group->id;
  return "user " + std::get<model::User>(grantee).id;
}

// Whether an entry names neither a user nor a group (a group set), or a user or group that the
// lists did not have (one added since they were read): such an entry is left out and counted for
// the kind, in the fetch's skips or, without them, in events of this call's own.
class UnmodelledCount {
 public:
  // `asset` is the id of the asset or project whose answers are read.
  UnmodelledCount(std::string_view kind, std::string asset, FetchSkips* tally,
                  diagnostics::Sink& sink)
      : kind_(kind), asset_(std::move(asset)), tally_(tally), sink_(sink) {}
  // Runs on early returns and while an exception unwinds too, so what was counted before a failure
  // is still handed over. Without a shared tally, a local FetchSkips takes the counts and reports
  // them at once.
  ~UnmodelledCount() {
    if (count_ == 0 && unknown_.empty() && capabilities_.empty() && unread_.count == 0 &&
        repeated_.empty()) {
      return;
    }
    FetchSkips own;
    FetchSkips& into = tally_ != nullptr ? *tally_ : own;
    if (count_ > 0) into.add_unmodelled(kind_, count_);
    for (const auto& grantee : unknown_) into.add_unknown_grantee(kind_, grantee);
    for (const auto& name : capabilities_) into.add_unknown_capability(kind_, name);
    if (unread_.count > 0) into.add_unread_entries(kind_, asset_, unread_);
    for (const auto& grantee : repeated_) into.add_repeated_grantee(kind_, grantee);
    if (tally_ == nullptr) own.report(sink_);
  }
  // Where the entries that cannot be read are counted.
  client::UnreadItems& unread() { return unread_; }
  // Merges the permissions that name the same grantee into the first of them, in list order: the
  // capabilities of both, a capability given both modes read as Deny (Tableau's Deny wins over
  // Allow for one grantee). Each repeat is counted.
  void merge_repeated_grantees(std::vector<model::Permission>& permissions) {
    std::vector<model::Permission> merged;
    merged.reserve(permissions.size());
    // Maps each grantee to the position of its first permission in `merged`.
    std::unordered_map<std::string, std::size_t> first;
    for (auto& permission : permissions) {
      std::string grantee = grantee_text(permission.grantee);
      // The size of `merged` before the push is the index the permission will get. For user a,
      // group b, user a, the first two get 0 and 1; the third finds 0 already held, is merged into
      // that permission and is counted as one repeat.
      const auto [at, added] = first.try_emplace(grantee, merged.size());
      if (added) {
        merged.push_back(std::move(permission));
        continue;
      }
      auto& into = merged[at->second].capabilities;
      // With {Read: Allow, Write: Allow} held and {Write: Deny, Delete: Allow} arriving, Write
      // turns to Deny, Delete is added and Read stays Allow. A Deny is not turned back by a later
      // Allow, so the order of the entries does not change the modes.
      for (auto& [name, mode] : permission.capabilities) {
        const auto [held, inserted] = into.try_emplace(name, mode);
        if (!inserted && held->second != mode) held->second = "Deny";
      }
      repeated_.push_back(std::move(grantee));
    }
    permissions = std::move(merged);
  }
  // A copy would hand over the same counts a second time from its own destructor.
  UnmodelledCount(const UnmodelledCount&) = delete;
  UnmodelledCount& operator=(const UnmodelledCount&) = delete;
  // Not a plain test: a true result has also counted the entry, so call it once for each entry.
  bool skips(const client::SerializedPermission& entry) {
    if (entry.user || entry.group) return false;
    ++count_;
    return true;
  }
  // Records the grantee as well as testing it. When an entry names both a group and a user, the
  // group decides and the user is not looked up.
  bool skips_unknown(const client::SerializedPermission& entry,
                     const model::Environment& snapshot) {
    if (entry.group && !snapshot.groups.contains(entry.group->id)) {
      unknown_.push_back("group " + entry.group->id);
      return true;
    }
    if (!entry.group && entry.user && !snapshot.users.contains(entry.user->id)) {
      unknown_.push_back("user " + entry.user->id);
      return true;
    }
    return false;
  }
  // Leaves out the capabilities of `permission` that the tables do not hold for `type`.
  void drop_unknown_capabilities(model::Permission& permission, model::TableauAssetType type) {
    const auto& valid = model::valid_capabilities(type);
    // The predicate records each name as it removes it. A permission that loses all its
    // capabilities this way stays in the list with none.
    std::erase_if(permission.capabilities, [&](const auto& capability) {
      if (std::find(valid.begin(), valid.end(), capability.first) != valid.end()) return false;
      capabilities_.push_back(capability.first);
      return true;
    });
  }

 private:
  // A view, not a copy: the text behind it must outlive this object, because the destructor still
  // reads it.
  std::string_view kind_;
  std::string asset_;
  // May be null, which makes the destructor report to `sink_` itself.
  FetchSkips* tally_;
  diagnostics::Sink& sink_;
  std::size_t count_ = 0;
  std::vector<std::string> unknown_;
  std::vector<std::string> capabilities_;
  // Callers hold a reference to this through unread() while they fetch, so this object must be
  // created before the fetch and outlive it.
  client::UnreadItems unread_;
  std::vector<std::string> repeated_;
};

// The asset kind of the items of a REST collection ("workbooks", "lenses", ...).
model::TableauAssetType asset_type_of_collection(std::string_view collection) {
  if (const auto* row = model::find_kind_of_collection(collection)) return row->type;
  throw Error("no asset kind for the collection " + std::string(collection));
}

// Turns raw entries into the permissions of an asset of kind `type`, in answer order. The result
// may be empty, which still counts as a list that was read.
std::vector<model::Permission> convert_entries(
    const std::vector<client::SerializedPermission>& entries, model::TableauAssetType type,
    const model::Environment& snapshot, const SkippedUsers& skipped, UnmodelledCount& unmodelled) {
  std::vector<model::Permission> permissions;
  permissions.reserve(entries.size());
  for (const auto& entry : entries) {
    // The order matters. A group set has no id to look up and goes first, and skipped users are
    // taken out before the snapshot lookup so that they are not counted as unknown grantees.
    // Short-circuiting counts an entry under one reason at most.
    if (unmodelled.skips(entry) || names_skipped_user(entry, skipped) ||
        unmodelled.skips_unknown(entry, snapshot)) {
      continue;
    }
    permissions.push_back(with_context("Couldn't understand Tableau permission response.", [&] {
      return permission_from_serialized(entry, snapshot);
    }));
    unmodelled.drop_unknown_capabilities(permissions.back(), type);
  }
  // Merging comes after the trimming, so an unknown capability that two entries of one grantee
  // name is counted twice, and only capabilities valid for the kind are merged.
  unmodelled.merge_repeated_grantees(permissions);
  return permissions;
}

// Runs a permission read of the item `id` of `collection`; when the site answers that the item
// is gone (404 with the collection's code) and the fetch keeps a tally, the item is recorded as
// vanished there and the read ends without a failure. Whether it ended so.
template <class Read>
bool vanished_during(std::string_view collection, const std::string& id, FetchSkips* skips,
                     Read&& read) {
  try {
    read();
    return false;
  } catch (...) {
    // Searches the whole chain of nested errors, since the status error may be wrapped in others
    // that add context.
    const auto answer = find_in_chain<client::AnswerStatusError>(std::current_exception());
    const std::string_view code = vanished_item_code(collection);
    // An empty code means that the collection has no known code for a deleted item. Without that
    // test, an answer with an empty code would match it and a real failure would pass as a
    // deletion. The bare throw keeps the original error and its chain.
    if (skips == nullptr || !answer || answer->status() != 404 || code.empty() ||
        answer->code() != code) {
      throw;
    }
    skips->add_vanished(collection, id);
    return true;
  }
}

}  // namespace

void FetchSkips::add_unmodelled(std::string_view kind, std::size_t count) {
  std::lock_guard lock(mutex_);
  // The maps compare with std::less<>, so a string_view is looked up without building a string;
  // one is built only when the key is first added.
  auto found = unmodelled_.find(kind);
  if (found == unmodelled_.end()) found = unmodelled_.emplace(std::string(kind), 0).first;
  found->second += count;
}

void FetchSkips::add_absent_defaults(std::string_view collection, long status) {
  std::lock_guard lock(mutex_);
  // The first status recorded for a collection stays; later ones do not replace it.
  if (absent_defaults_.find(collection) == absent_defaults_.end()) {
    absent_defaults_.emplace(std::string(collection), status);
  }
}

void FetchSkips::add_unknown_grantee(std::string_view kind, const std::string& grantee) {
  std::lock_guard lock(mutex_);
  auto found = unknown_grantees_.find(kind);
  if (found == unknown_grantees_.end()) found = unknown_grantees_.emplace(kind, Tally{}).first;
  found->second.add(grantee);
}

void FetchSkips::add_unknown_capability(std::string_view kind, const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = unknown_capabilities_.find(kind);
  if (found == unknown_capabilities_.end()) {
    found = unknown_capabilities_.emplace(kind, Tally{}).first;
  }
  found->second.add(name);
}

void FetchSkips::add_unread_entries(std::string_view kind, const std::string& asset,
                                    const client::UnreadItems& unread) {
  std::lock_guard lock(mutex_);
  auto found = unread_entries_.find(kind);
  if (found == unread_entries_.end()) found = unread_entries_.emplace(kind, UnreadTally{}).first;
  UnreadTally& tally = found->second;
  // Assets are read in no fixed order, so the smallest id wins to keep the example stable. With 2
  // entries for "b" and then 1 for "a", the tally is 3, with "a" and its error. The strict
  // comparison keeps the first error when one asset is added twice.
  if (tally.count == 0 || asset < tally.asset) {
    tally.asset = asset;
    tally.error = unread.error;
  }
  tally.count += unread.count;
}

void FetchSkips::add_repeated_grantee(std::string_view kind, const std::string& grantee) {
  std::lock_guard lock(mutex_);
  auto found = repeated_grantees_.find(kind);
  if (found == repeated_grantees_.end()) {
    found = repeated_grantees_.emplace(kind, Tally{}).first;
  }
  found->second.add(grantee);
}

void FetchSkips::add_vanished(std::string_view collection, const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = vanished_.find(collection);
  if (found == vanished_.end())
    found = vanished_.emplace(collection, std::set<std::string>{}).first;
  // A set, so a project found deleted by both its permission read and its defaults read counts
  // once.
  found->second.insert(id);
}

// Returns a copy made under the lock, so the caller can walk it while other workers go on adding.
std::set<std::string> FetchSkips::vanished(std::string_view collection) const {
  std::lock_guard lock(mutex_);
  const auto found = vanished_.find(collection);
  return found == vanished_.end() ? std::set<std::string>{} : found->second;
}

std::string_view vanished_item_code(std::string_view collection) {
  const auto* row = model::find_kind_of_collection(collection);
  return row == nullptr ? std::string_view{} : row->vanished_code;
}

void FetchSkips::report(diagnostics::Sink& sink) const {
  // The lock is held while the events are emitted, so a sink must not call back into this object:
  // the mutex is not recursive.
  std::lock_guard lock(mutex_);
  // Taking the first id is sound because add_vanished puts an id into each set it creates. The set
  // is ordered, so this is the smallest one.
  for (const auto& [collection, ids] : vanished_) {
    events::emit(sink, events::VanishedItemsSkipped{
                           .collection = collection, .count = ids.size(), .example = *ids.begin()});
  }
  for (const auto& [kind, tally] : unknown_grantees_) {
    events::emit(sink, events::UnknownGranteeEntriesSkipped{
                           .kind = kind, .count = tally.count, .example = tally.example});
  }
  for (const auto& [kind, tally] : unread_entries_) {
    events::emit(sink, events::UnreadItemsSkipped{.list = "permissions of " + kind,
                                                  .count = tally.count,
                                                  .example = tally.asset,
                                                  .error = tally.error});
  }
  for (const auto& [kind, tally] : repeated_grantees_) {
    events::emit(sink, events::RepeatedGranteeEntriesMerged{
                           .kind = kind, .count = tally.count, .example = tally.example});
  }
  for (const auto& [kind, tally] : unknown_capabilities_) {
    events::emit(sink, events::UnknownCapabilitiesSkipped{
                           .kind = kind, .count = tally.count, .example = tally.example});
  }
  for (const auto& [kind, count] : unmodelled_) {
    events::emit(sink, events::GroupSetEntriesSkipped{.kind = kind, .count = count});
  }
  for (const auto& [collection, status] : absent_defaults_) {
    events::emit(sink,
                 events::DefaultPermissionsUnavailable{.collection = collection, .status = status});
  }
}

void fetch_project_permissions(model::Project& project, const client::TableauRestClient& client,
                               const model::Environment& snapshot, const SkippedUsers& skipped,
                               FetchSkips* skips) {
  UnmodelledCount unmodelled_count("projects", project.id, skips, client.sink());
  std::optional<std::vector<client::SerializedPermission>> entries;
  // A deleted project keeps the permissions it had; the caller learns of the deletion from
  // `skips`, not from this call.
  if (vanished_during("projects", project.id, skips, [&] {
        entries = fetch_permission_entries(
            client, "projects/" + client::path_segment(project.id) + "/permissions",
            unmodelled_count.unread(), client::MayBeAbsent::IfDeleted);
      })) {
    return;
  }
  if (!entries) return;
  std::vector<model::Permission> permissions;
  // The owner of the default project may be a user the lists do not show; that entry is left
  // out below without a word.
  const bool default_project = project.name == "default" && !project.parent_project_id;
  for (const auto& entry : *entries) {
    if (unmodelled_count.skips(entry) || names_skipped_user(entry, skipped)) continue;
    // Only user entries of the top-level default project pass without the lookup; its group
    // entries are still checked, and so is a nested project that happens to be named "default". An
    // unknown owner let through here is dropped where the conversion yields no permission.
    if (!(default_project && entry.user && !entry.group) &&
        unmodelled_count.skips_unknown(entry, snapshot)) {
      continue;
    }
    auto permission = project_permission_from_serialized(snapshot, project.name,
                                                         project.parent_project_id, entry);
    if (!permission) continue;
    unmodelled_count.drop_unknown_capabilities(*permission, model::TableauAssetType::Project);
    permissions.push_back(std::move(*permission));
  }
  unmodelled_count.merge_repeated_grantees(permissions);
  // Replaced only after each entry was converted, so a failure on the way leaves the former list
  // whole.
  project.permissions = std::move(permissions);
}

std::optional<std::vector<model::Permission>> read_asset_permissions(
    std::string_view collection, const std::string& id, const client::TableauRestClient& client,
    const model::Environment& snapshot, const SkippedUsers& skipped, FetchSkips* skips) {
  UnmodelledCount unmodelled_count(collection, id, skips, client.sink());
  std::optional<std::vector<client::SerializedPermission>> entries;
  if (vanished_during(collection, id, skips, [&] {
        entries = fetch_permission_entries(
            client, std::string(collection) + "/" + client::path_segment(id) + "/permissions",
            unmodelled_count.unread(), client::MayBeAbsent::IfDeleted);
      })) {
    return std::nullopt;
  }
  if (!entries) return std::nullopt;
  // The result is built before `unmodelled_count` is destroyed, so what the conversion leaves out
  // is part of the counts handed over. The collection's kind is looked up only now, so a
  // collection without one fails after its answer was read.
  return convert_entries(*entries, asset_type_of_collection(collection), snapshot, skipped,
                         unmodelled_count);
}

void fetch_default_permissions(model::Project& project, const client::TableauRestClient& client,
                               const model::Environment& snapshot, const SkippedUsers& skipped,
                               FetchSkips* skips) {
  // One counter serves the whole loop, so the counts of the different kinds add up under "default
  // permissions". Repeats are still found within one list: a grantee named under both workbooks
  // and lenses is not a repeat.
  UnmodelledCount unmodelled_count("default permissions", project.id, skips, client.sink());
  // Copies the list as it stands now; later changes to project.permissions do not reach this
  // entry.
  project.default_permissions.insert_or_assign("project", project.permissions);
  for (const auto& row : model::kKindRows) {
    if (!row.has_default_permissions) continue;
    const std::string_view collection = row.plural;
    const std::string endpoint = "projects/" + client::path_segment(project.id) +
                                 "/default-permissions/" + std::string(collection);
    const bool may_be_retired = row.may_be_retired;
    std::optional<std::vector<client::SerializedPermission>> entries;
    // Covers the fetch alone, so an error in converting the entries is not mistaken for a kind
    // that is absent.
    try {
      entries = fetch_permission_entries(
          client, endpoint, unmodelled_count.unread(),
          may_be_retired ? client::MayBeAbsent::Yes : client::MayBeAbsent::IfDeleted);
    } catch (const client::AnswerStatusError& absent) {
      // Tested before the absent kind below, since a deleted project also answers 404 and would
      // otherwise be taken for a retired kind. The remaining kinds belong to the same project, so
      // the read stops here; lists already stored stay.
      if (skips != nullptr && absent.status() == 404 &&
          absent.code() == vanished_item_code("projects")) {
        skips->add_vanished("projects", project.id);
        return;
      }
      if (!may_be_retired || !client::says_resource_absent(absent)) throw;
      if (skips != nullptr) {
        skips->add_absent_defaults(collection, absent.status());
      } else {
        FetchSkips own;
        own.add_absent_defaults(collection, absent.status());
        own.report(client.sink());
      }
      // Nothing is stored for this kind, so its key is missing from default_permissions unless it
      // was there before.
      continue;
    }
    if (!entries) continue;
    auto permissions = convert_entries(*entries, row.type, snapshot, skipped, unmodelled_count);
    // The view list is derived from the workbook list and must be built before that list is moved
    // into the map below.
    if (row.type == model::TableauAssetType::Workbook) {
      std::vector<model::Permission> views;
      views.reserve(permissions.size());
      for (const auto& permission : permissions) views.push_back(to_view_permission(permission));
      project.default_permissions.insert_or_assign("view", std::move(views));
    }
    project.default_permissions.insert_or_assign(std::string(row.singular), std::move(permissions));
  }
}

}  // namespace corbel::tableau::read
