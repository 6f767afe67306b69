#include <gtest/gtest.h>

#include "cli/render/event_lines.hpp"
#include "common/log_targets.hpp"
#include "core/model/log_targets.hpp"
#include "event_rows.hpp"

namespace corbel::cli::render {
namespace {

using namespace test_rows;  // NOLINT: the rows' vocabulary
namespace log_targets = core::log_targets;

TEST(EventLines, Translation) {
  namespace events = core::translate::events;
  check_event_rows<events::Event>(
      event_line,
      {
          {"unknown name",
           events::UnknownNameLeftOut{.kind = "group",
                                      .name = "GHOST",
                                      .field = "member_of",
                                      .record = "user \"ALICE\" of connector sf"},
           warn(log_targets::kTranslate,
                "left out unknown group \"GHOST\" from member_of of user \"ALICE\" of connector "
                "sf")},
          {"locator",
           events::CualLeftOut{.cual_value = "not a locator",
                               .field = "parent_of",
                               .record = "asset \"x\" of connector sf",
                               .reason = "unable to match cual prefix (y)"},
           warn(log_targets::kTranslate,
                "left out locator \"not a locator\" from parent_of of asset \"x\" of connector sf: "
                "unable to match cual prefix (y)")},
          {"unknown user's permissions",
           events::UnknownUserPermissionsLeftOut{.user = "user \"GHOST\" of connector sf"},
           warn(log_targets::kTranslate,
                "left out the effective permissions of user \"GHOST\" of connector sf: unknown to "
                "the "
                "translator")},
          {"cells",
           events::PermissionCellsLeftOut{.count = 1,
                                          .user = "user \"ALICE\" of connector sf",
                                          .first_reason = "unable to match cual prefix (y)"},
           warn(log_targets::kTranslate,
                "left out 1 effective-permission cell(s) of user \"ALICE\" of connector sf: unable "
                "to "
                "match cual prefix (y)")},
          {"record",
           events::RecordLeftOut{.reason =
                                     "asset \"q\" of connector sf: unable to match cual prefix"},
           warn(log_targets::kTranslate,
                "left out asset \"q\" of connector sf: unable to match cual prefix")},
          {"default policy's connector", events::DefaultPolicyConnectorUnknown{.connector = "tab"},
           plain("Unable to find connector tab")},
          {"default policy's user",
           events::DefaultPolicyUserUnknown{.user = "GHOST", .known = "{\"ALICE\": User(\"a@x\")}"},
           plain("Unable to find user GHOST in map: {\"ALICE\": User(\"a@x\")}")},
          {"default policy's targets",
           events::DefaultPolicyTargetsUnknown{.reason =
                                                   "a default policy should always have a root "
                                                   "node"},
           error(log_targets::kProcessedNodes,
                 "unable to properly build edges from default policies: a default policy should "
                 "always have a root node")},
      });
}

TEST(EventLines, ProjectFiles) {
  namespace events = core::config::events;
  check_event_rows<events::Event>(
      event_line,
      {
          {"user file", events::UserFileRemoved{"users/bob@x.yaml"},
           plain("removed user file users/bob@x.yaml")},
          {"directory", events::EmptyDirectoryRemoved{"users/empty"},
           plain("removed empty directory users/empty")},
          {"link", events::SymbolicLinkSkipped{"assets/linked.yaml"},
           plain("skipping symbolic link assets/linked.yaml")},
          {"asset file", events::AssetFileRemoved{"assets/sf/t.yaml"},
           plain("removed asset file assets/sf/t.yaml")},
          {"kept, incomplete fetch",
           events::AssetFileKept{.path = "assets/sf/t.yaml",
                                 .why = events::AssetFileKept::Why::FetchIncomplete},
           plain("kept asset file assets/sf/t.yaml: the last fetch did not complete")},
          {"kept, hand-written",
           events::AssetFileKept{.path = "assets/sf/t.yaml",
                                 .why = events::AssetFileKept::Why::NamesNoAsset},
           warn(log_targets::kWriteAssets,
                "kept asset file assets/sf/t.yaml: its identifier names no asset of the platforms; "
                "mend the identifier, or delete the file")},
          {"metadata conflict",
           events::PolicyMetadataConflict{
               .policy = "(Asset(T), Group(g))", .dropped = "b", .kept = "a"},
           warn(log_targets::kWriteAssets,
                "unable to merge asset configuration metadata for a policy for (Asset(T), "
                "Group(g)). "
                "Values: b, a. Keeping a")},
          {"watch starting", events::FileWatchStarting{},
           info(log_targets::kConfigWatcher, "starting file watcher")},
          {"watch errors", events::FileWatchErrors{.errors = {"queue overflow", "gone \"users\""}},
           warn(log_targets::kConfigWatcher,
                "watch error: [\"queue overflow\", \"gone \\\"users\\\"\"]")},
          {"changed path", events::WatchedPathChanged{.path = "users/team/bob.yaml"},
           info(log_targets::kConfigWatcher, "change detected in \"users/team/bob.yaml\"")},
          {"groups file, no groups",
           events::GroupsFileUnreadable{.reason = "groups/groups.yaml: bad indentation",
                                        .then = events::GroupsFileUnreadable::Then::NoGroups},
           error(log_targets::kConfigWatcher,
                 "unable to parse group config file: groups/groups.yaml: bad indentation")},
          {"groups file, groups kept",
           events::GroupsFileUnreadable{.reason = "groups/groups.yaml: bad indentation",
                                        .then = events::GroupsFileUnreadable::Then::GroupsKept},
           error(
               log_targets::kConfigWatcher,
               "unable to parse group config file: groups/groups.yaml: bad indentation; the schema "
               "keeps the groups it lists")},
          {"schema updating", events::ConfigSchemaUpdating{},
           info(log_targets::kConfigWatcher, "updating schema")},
      });
}

TEST(EventLines, GraphBuild) {
  namespace events = core::graph::events;
  using End = events::EdgeEndMissing::End;
  check_event_rows<events::Event>(
      event_line,
      {
          {"edge without its to end",
           events::EdgeEndMissing{.missing_end = End::To, .missing = "ghost", .other = "alice"},
           warn(log_targets::kGraphStore, "Unable to find \"to\" node: ghost for \"from\" alice")},
          {"edge without its from end",
           events::EdgeEndMissing{.missing_end = End::From, .missing = "ghost", .other = "T"},
           warn(log_targets::kGraphStore, "Unable to find \"from\" node: ghost for \"to\" T")},
          {"permissions of a user without a node",
           events::PermissionsUserNotInGraph{.user = "ghost"},
           warn(log_targets::kAccessGraph,
                "skipping the effective permissions of user ghost: the user is not in the graph")},
          {"permissions on an asset without a node",
           events::PermissionsAssetNotInGraph{.user = "alice", .asset = "sf::DB/GONE (TABLE)"},
           warn(
               log_targets::kAccessGraph,
               "skipping the effective permissions of user alice on asset sf::DB/GONE (TABLE): the "
               "asset is not in the graph")},
      });
}

TEST(EventLines, ProjectOpening) {
  namespace events = core::project::events;
  check_event_rows<events::Event>(
      event_line,
      {
          {"credentials open to others",
           events::CredentialsOpenToOthers{.path = "/home/u/.corbel/connectors.yaml", .mode = 0640},
           warn(
               log_targets::kProject,
               "the credentials file /home/u/.corbel/connectors.yaml has mode 0640: it can be read "
               "or changed by other users; make it accessible to its owner only (chmod 600 "
               "/home/u/.corbel/connectors.yaml)")},
      });
}

TEST(EventLines, HttpClient) {
  namespace events = http::events;
  using namespace std::chrono_literals;
  check_event_rows<events::Event>(
      event_line,
      {
          {"retry",
           events::RetryScheduled{.retries_made = 1, .wait = 4500ms, .cause = "HTTP status 503"},
           warn(logging::kHttpClientTarget,
                "Retry attempt #1. Sleeping 4.500s before the next attempt -- cause: HTTP status "
                "503")},
      });
}

// An event of a type that no layer declares has no line.
TEST(EventLines, AnEventOfNoLayerHasNoLine) {
  struct Stray {};
  EXPECT_FALSE(event_line(diagnostics::Event(Stray{})).has_value());
}

}  // namespace
}  // namespace corbel::cli::render
