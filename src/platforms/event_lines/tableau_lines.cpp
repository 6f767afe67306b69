// The lines of the Tableau connector's events.

#include <fmt/format.h>

#include <algorithm>

#include "common/overloaded.hpp"
#include "common/text/json_quote.hpp"
#include "platforms/event_lines/platform_lines.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/kind_table.hpp"

namespace corbel::platforms {

namespace {

using tableau::model::TableauAssetType;

// This helper and the two after it differ in the level alone. The target is a required argument,
// since the lines below are spread over many targets and none serves as a default.
EventLine warn_line(std::string_view target, std::string text) {
  return {.level = logging::Level::Warn, .target = target, .text = std::move(text)};
}

EventLine error_line(std::string_view target, std::string text) {
  return {.level = logging::Level::Error, .target = target, .text = std::move(text)};
}

// Used for the two notes on default policies shared between workbooks and views, where nothing
// failed or was skipped.
EventLine info_line(std::string_view target, std::string text) {
  return {.level = logging::Level::Info, .target = target, .text = std::move(text)};
}

// `one` for a count of 1, else `many`.
const char* plural(std::size_t count, const char* one, const char* many) {
  // Callers also pass pronouns and verbs, such as "it is" and "they are", to keep a whole sentence
  // in one number. Zero takes `many`.
  return count == 1 ? one : many;
}

// How the steps of a kind are named: its row's texts ("making cual for lens", ...).
const tableau::model::KindSteps& steps(TableauAssetType type) {
  // The result refers into the row that kind_row gives, so that row has to stay in place while a
  // caller reads its texts.
  return tableau::model::kind_row(type).steps;
}

// Each text ends in a colon and a space, because StageRequestFailed puts the error straight after
// it.
std::string_view stage_message(tableau::events::FetchStage stage) {
  switch (stage) {
    case tableau::events::FetchStage::Permissions:
      return "problem fetching tableau permissions: ";
    case tableau::events::FetchStage::DefaultPermissions:
      return "problem fetching tableau default permissions: ";
    case tableau::events::FetchStage::GroupMemberships:
      // GroupMemberships takes the return after the switch, so every path has a result. With no
      // default label, a compiler that checks enum switches can report a new stage.
      break;
  }
  return "problem fetching tableau groups: ";
}

}  // namespace

// std::visit passes the event to the lambda for its type; a type of the variant without one does
// not compile. A lambda settles three things: the level, by the helper it calls, the log target,
// and the text. Where many items share a problem, the line usually gives their count and one
// example.
EventLine line_of(const tableau::events::Event& event) {
  namespace events = tableau::events;
  namespace log_targets = tableau::log_targets;
  return std::visit(
      Overloaded{
          [](const events::SavedEnvironmentIgnored& e) {
            // A warning and not an error, because the work goes on from an empty environment.
            return warn_line(log_targets::kTableau,
                             fmt::format("ignoring the saved Tableau environment {}: {}; starting "
                                         "from an empty one",
                                         e.path, e.error));
          },
          [](const events::RequestNotSent& e) {
            // This event and the next two tell how far a request got: it was not sent, it was
            // answered with a bad response, or its answer was not JSON. The wordings have to stay
            // distinct for a reader of the log to tell these apart.
            return error_line(log_targets::kRest,
                              fmt::format("error with request ({}): {}", e.request, e.error));
          },
          [](const events::RequestRefused& e) {
            return error_line(
                log_targets::kRest,
                fmt::format("error with request - bad response ({}): {}", e.request, e.error));
          },
          [](const events::AnswerNotJson& e) {
            return error_line(
                log_targets::kRest,
                fmt::format("error parsing json response ({}): {}", e.request, e.error));
          },
          [](const events::PageRequestRefused& e) {
            // Worded apart from RequestRefused, so that a failure while paging through a list can
            // be told from that of a single request.
            return error_line(log_targets::kRest,
                              fmt::format("error with pagination request - bad response ({}): {}",
                                          e.request, e.error));
          },
          [](const events::ListEndedShort& e) {
            // Gives the numbers needed to judge the gap. Page 2 with 40 items, a page size of 100,
            // 140 items read and 250 stated gives "ended at page 2 with 40 items (the page size is
            // 100), having 140 of the 250 items the server stated".
            return warn_line(
                log_targets::kRest,
                fmt::format("the list {} of {} ended at page {} with {} {} (the page size is {}), "
                            "having {} of the {} items the server stated; the list ends there",
                            e.list, e.request, e.page, e.items_on_page,
                            e.items_on_page == 1 ? "item" : "items", e.page_size, e.items_read,
                            e.total));
          },
          [](const events::ListUnavailable& e) {
            // The list is replaced by an empty one, so this is a warning; ListFetchFailed, which
            // has no such substitute in its text, is an error.
            return warn_line(
                log_targets::kCoordinator,
                fmt::format("The {} list is not available on this site (status {}); it "
                            "is read as empty",
                            e.list, e.status));
          },
          [](const events::ListFetchFailed& e) {
            return error_line(log_targets::kCoordinator,
                              fmt::format("unable to fetch {}: {}", e.list, e.error));
          },
          [](const events::StageRequestFailed& e) {
            // There is no separator between the two placeholders because the stage text brings its
            // own: Permissions gives "problem fetching tableau permissions: " and then the error.
            return error_line(log_targets::kCoordinator,
                              fmt::format("{}{}", stage_message(e.stage), e.error));
          },
          [](const events::MetadataApiOff&) {
            // A fixed text that states the effect first and the remedy after it. It describes the
            // fallback to the REST API, so it has to change together with that fallback.
            return warn_line(
                log_targets::kCoordinator,
                "The Metadata API is off on this Tableau Server: the workbooks are read "
                "from the REST API and lineage is skipped. A server administrator "
                "turns it on with `tsm maintenance metadata-services enable`");
          },
          [](const events::LineageUpdateFailed& e) {
            // The event is const, so the newlines are replaced in a copy. An error of several
            // lines would otherwise break the warning into pieces: "a", a newline and "b" become
            // "a b".
            std::string reason = e.error;
            std::replace(reason.begin(), reason.end(), '\n', ' ');
            return warn_line(log_targets::kCoordinator,
                             fmt::format("problem updating Tableau lineage: {}", reason));
          },
          [](const events::UserSkipped& e) {
            // The line also names what goes with the user, since permissions, ownerships and
            // memberships that refer to a skipped user have nothing left to point at. The quotes
            // keep an empty site role visible.
            return warn_line(log_targets::kUserNodes,
                             fmt::format("Skipping user {} (id {}): unknown site role \"{}\"; the "
                                         "permissions, ownerships and group memberships that name "
                                         "this user are left out too",
                                         e.name, e.id, e.site_role));
          },
          [](const events::ProjectSkipped& e) {
            return warn_line(log_targets::kProjectNodes,
                             fmt::format("Skipping project {} (id {}): unknown content permissions "
                                         "\"{}\"",
                                         e.name, e.id, e.content_permissions));
          },
          [](const events::ContentWithoutOwner& e) {
            // Content without an owner stays in the graph and loses just its ownership. Content
            // without a project, in the next lambda, is skipped, because the project tree has no
            // place for it.
            return warn_line(
                log_targets::kCoordinator,
                fmt::format("{} of the {} came without an owner (for example {}); kept "
                            "without ownership",
                            e.count, e.list, e.example));
          },
          [](const events::ContentWithoutProjectSkipped& e) {
            return warn_line(log_targets::kCoordinator,
                             fmt::format("Skipping {} of the {}, which came without a project (for "
                                         "example {}): content without a project cannot be placed "
                                         "in the project tree",
                                         e.count, e.list, e.example));
          },
          [](const events::UnreadItemsSkipped& e) {
            // The error shown is that of the example item, which stands for the whole count; the
            // example is quoted so that an empty one still shows.
            return warn_line(log_targets::kCoordinator,
                             fmt::format("Skipping {} {} of the {} that could not be read (for "
                                         "example {}: {})",
                                         e.count, plural(e.count, "item", "items"), e.list,
                                         text::json_quote(e.example), e.error));
          },
          [](const events::RepeatedGranteeEntriesMerged& e) {
            // Entries are merged here and not dropped. When a grantee is listed twice, with Allow
            // in one entry and Deny in the other for the same capability, the merged entry holds
            // Deny.
            return warn_line(
                log_targets::kCoordinator,
                fmt::format("Merging {} permission {} of {} that named a grantee the answer had "
                            "already named (for example {}); a capability given both modes is "
                            "read as Deny",
                            e.count, plural(e.count, "entry", "entries"), e.kind, e.example));
          },
          [](const events::VanishedItemsSkipped& e) {
            // The items were on the list but gone when they were read, a matter of timing between
            // two reads and not a failed request, hence a warning.
            return warn_line(log_targets::kCoordinator,
                             fmt::format("Skipping {} of the {}, deleted since the list was read "
                                         "(for example {})",
                                         e.count, e.collection, e.example));
          },
          [](const events::UnknownGranteeEntriesSkipped& e) {
            // The reverse of VanishedItemsSkipped: the grantee appeared after the users and groups
            // lists were read, so the entry matches nobody in them.
            return warn_line(
                log_targets::kCoordinator,
                fmt::format("Skipping {} permission {} of {} whose grantee was not in "
                            "the users and groups lists, added since they were read "
                            "(for example {})",
                            e.count, plural(e.count, "entry", "entries"), e.kind, e.example));
          },
          [](const events::UnknownCapabilitiesSkipped& e) {
            // The count decides both the noun and the closing clause: 1 gives "1 capability" and
            // "it is left out", 3 gives "3 capabilities" and "they are left out".
            return warn_line(log_targets::kCoordinator,
                             fmt::format("Skipping {} {} of {} that Corbel does not know (for "
                                         "example {}); {} left out of the graph",
                                         e.count, plural(e.count, "capability", "capabilities"),
                                         e.kind, e.example, plural(e.count, "it is", "they are")));
          },
          [](const events::GroupSetEntriesSkipped& e) {
            // Kept apart from the unknown grantees above: a group set is a kind of grantee that
            // the graph does not hold, so reading the lists again would not help.
            return warn_line(log_targets::kCoordinator,
                             fmt::format("Skipping {} permission {} of {} whose grantee is a group "
                                         "set: the graph holds users and groups only",
                                         e.count, plural(e.count, "entry", "entries"), e.kind));
          },
          [](const events::DefaultPermissionsUnavailable& e) {
            // Handled like ListUnavailable: the status is shown and the work goes on as if there
            // were no default permissions.
            return warn_line(log_targets::kCoordinator,
                             fmt::format("The default permissions of {} are not available on this "
                                         "site (status {}); they are read as none",
                                         e.collection, e.status));
          },
          [](const events::MemberNotInUsers& e) {
            // An error, where the skipped permission entries above are warnings. The group's id is
            // given as well, because the user's id alone would not tell which membership is
            // affected.
            return error_line(
                log_targets::kGroupNodes,
                fmt::format("user id {} not in tableau users {} (included in group id: "
                            "{})",
                            text::json_quote(e.user_id), e.known_users, e.group_id));
          },
          [](const events::TableNameUnreadable& e) {
            // Of the two events about a table's name, this one carries an error and shows it;
            // TableNameIncomplete has none, so its line ends at "skipping table".
            return warn_line(log_targets::kLineage,
                             fmt::format("unable to clean table name ({}); skipping table: {}",
                                         e.full_name, e.error));
          },
          [](const events::TableNameIncomplete& e) {
            return warn_line(
                log_targets::kLineage,
                fmt::format("unable to clean table name ({}); skipping table", e.full_name));
          },
          [](const events::TableCualFailed& e) {
            // Here the name could be read but no locator came of it. The host is shown too, since
            // tables on different hosts can share a full name.
            return warn_line(log_targets::kLineage,
                             fmt::format("unable to build a locator for table ({}) on host {}; "
                                         "skipping table: {}",
                                         e.full_name, e.host, e.error));
          },
          [](const events::UnsupportedSqlReferenced& e) {
            // The wording is "may be incomplete" and not "skipped", because the event tells of SQL
            // that was not understood and not of an asset left out.
            return warn_line(log_targets::kLineageAssets,
                             fmt::format("{} contains unsupported SQL: lineage may be incomplete",
                                         e.asset_name));
          },
          [](const events::NullLineageItemsSkipped& e) {
            // The null is put down to the rights of the signed-in user, and the field that held it
            // is named. One item ends the line with "may not see it", several with "may not see
            // them".
            return warn_line(
                log_targets::kLineage,
                fmt::format("Skipping the lineage of {} {} of {} that came with a null `{}` (for "
                            "example {}): the signed-in user may not see {}",
                            e.count, plural(e.count, "item", "items"), e.kind, e.field,
                            text::json_quote(e.example), plural(e.count, "it", "them")));
          },
          [](const events::UnnamedTablesSkipped& e) {
            // A table in this group may have no name at all, so the example is quoted to show even
            // when empty. The pronoun follows the count: "through it" for 1, "through them" for 2.
            return warn_line(
                log_targets::kLineage,
                fmt::format("Skipping {} lineage {} without a name or a database (for "
                            "example {}); the lineage through {} is left out",
                            e.count, plural(e.count, "table", "tables"),
                            text::json_quote(e.example), plural(e.count, "it", "them")));
          },
          [](const events::LineageKindRetired& e) {
            // The kind is used twice, as the start of a field name and as a plural noun, so it has
            // to fit both: "lenses" gives "no lensesConnection (lenses are retired there)".
            return warn_line(
                log_targets::kLineage,
                fmt::format("The Metadata API of this site has no {}Connection ({} are "
                            "retired there); their lineage is skipped",
                            e.kind, e.kind));
          },
          [](const events::ChainProjectMissing& e) {
            // The missing project is replaced by the name "Unknown", so a locator can still be
            // made, though it does not show the real project.
            return error_line(
                log_targets::kCual,
                fmt::format("Project {} not in environment. Will use \"Unknown\" instead",
                            e.project_id));
          },
          [](const events::ChainLoops& e) {
            // With project A under B and B under A, a walk up the parents would never end, so the
            // chain is cut at the project that repeats.
            return error_line(
                log_targets::kCual,
                fmt::format("Project {} is its own ancestor; its chain ends there", e.project_id));
          },
          [](const events::CualParentMissing& e) {
            // The row's missing_parent text lands in the middle of this sentence, after "Getting
            // parent", so it has to read as a noun there. The parent's id is shown because its
            // name could not be found.
            return error_line(
                log_targets::kCual,
                fmt::format("Getting parent {} from env; name: {} parent: {}. Will use "
                            "\"Unknown\" instead",
                            steps(e.asset_type).missing_parent, e.name, e.parent_id));
          },
          [](const events::AssetCualFailed& e) {
            // The row's `record` text opens the line, so it has to make sense on its own in front
            // of a colon and the error.
            return warn_line(log_targets::kNodes,
                             fmt::format("{}: {}", steps(e.asset_type).record, e.error));
          },
          [](const events::AssetParentMissing& e) {
            // The asset stays in the graph and loses its link to the parent; the line gives the
            // parent's id and the asset's name.
            return warn_line(log_targets::kNodes,
                             fmt::format("{}: {} is not in the environment; {} is kept without its "
                                         "parent",
                                         steps(e.asset_type).parent, e.parent_id, e.name));
          },
          [](const events::ParentCualFailed& e) {
            return warn_line(log_targets::kNodes, fmt::format("getting parent cual: {}", e.error));
          },
          [](const events::LineageOriginMissing& e) {
            // The sentence needs a noun for the kind, so it takes value_name and not one of the
            // step texts.
            return warn_line(log_targets::kNodes,
                             fmt::format("lineage origin {} {} is not in the environment; it is "
                                         "left out",
                                         value_name(e.asset_type), e.id));
          },
          [](const events::LineageOriginCualFailed& e) {
            // This lambda, PoliciesCualFailed and EffectivePermissionsCualFailed open with the
            // same cual_value text of the kind's row. What follows the error tells them apart:
            // nothing here, the lost policies or the lost effective permissions there.
            return warn_line(log_targets::kNodes,
                             fmt::format("{}: {}", steps(e.asset_type).cual_value, e.error));
          },
          [](const events::PoliciesCualFailed& e) {
            return warn_line(log_targets::kNodes,
                             fmt::format("{}: {}; its permissions give no policies",
                                         steps(e.asset_type).cual_value, e.error));
          },
          [](const events::DefaultPoliciesCualFailed& e) {
            // The step is worded here and not taken from a row, since default permissions belong
            // to a project and the event names no asset type.
            return warn_line(log_targets::kNodes,
                             fmt::format("Generating cual from project: {}; its default "
                                         "permissions are left out",
                                         e.error));
          },
          [](const events::EffectivePermissionsCualFailed& e) {
            return warn_line(log_targets::kPermissionsManager,
                             fmt::format("{}: {}; its effective permissions are left out",
                                         steps(e.asset_type).cual_value, e.error));
          },
          [](const events::IndexCualFailed& e) {
            // Both the name and the id are shown, because without a locator the name alone may fit
            // several assets.
            return warn_line(log_targets::kCoordinator,
                             fmt::format("no locator for {} {} (id {}): {}",
                                         value_name(e.asset_type), e.name, e.id, e.error));
          },
          [](const events::AmbiguousCualDropped& e) {
            // Lists every asset that shares the locator and not one example, because a reader has
            // to see them all to know which names to change. A change addressed to such a locator
            // could mean any of them.
            std::string ids;
            for (const auto& asset : e.assets) {
              // The comma goes in before each entry but the first, so three assets give two commas
              // and none at the end.
              if (!ids.empty()) ids += ", ";
              ids += fmt::format("{} {}", value_name(asset.asset_type), asset.id);
            }
            return warn_line(log_targets::kNodes,
                             fmt::format("{} names {} assets ({}); changes to it cannot be applied "
                                         "until their names differ",
                                         e.cual_value, e.assets.size(), ids));
          },
          [](const events::WriteFailed& e) {
            // The request line is optional. Without it the error is the whole text, and the return
            // here is what allows the value to be read on the next line.
            if (!e.request_line) return error_line(log_targets::kTableau, e.error);
            return error_line(log_targets::kTableau, fmt::format("failed request: {} -- error: {}",
                                                                 *e.request_line, e.error));
          },
          [](const events::WriteWithheld& e) {
            // The request was held back and has no error of its own, so the line gives the earlier
            // failure as the reason and tells what is kept because of it.
            return error_line(
                log_targets::kTableau,
                fmt::format("request not sent: {} -- an earlier request failed, and the "
                            "groups are kept so that their members keep their access",
                            e.shown));
          },
          [](const events::WorkbookDefaultsReachViews& e) {
            // An information line: the policies are set as asked, and the note tells of an effect
            // on views that the request did not mention.
            return info_line(
                log_targets::kWrite,
                fmt::format("default policies set for workbooks are inherited by views; "
                            "this may cause a policy conflict if the view policy isn't "
                            "also updated ({})",
                            e.root));
          },
          [](const events::ViewDefaultsAppliedToWorkbooks& e) {
            std::string text =
                "default policies set for views are applied to workbooks (and then inherited by "
                "views); this may cause a policy conflict if the workbook policy isn't also "
                "updated";
            // The root is added when the event has one; otherwise the sentence ends without
            // parentheses.
            if (e.root) text += fmt::format(" ({})", *e.root);
            return info_line(log_targets::kWrite, std::move(text));
          },
      },
      event);
}

}  // namespace corbel::platforms
