// The lines of the events of core's layers.

#include <fmt/format.h>

#include "cli/render/event_lines.hpp"
#include "common/overloaded.hpp"
#include "core/model/debug_form.hpp"
#include "core/model/log_targets.hpp"

namespace corbel::cli::render {

namespace {

EventLine core_warning(std::string_view target, std::string text) {
  return {.level = logging::Level::Warn, .target = target, .text = std::move(text)};
}

EventLine core_error(std::string_view target, std::string text) {
  return {.level = logging::Level::Error, .target = target, .text = std::move(text)};
}

EventLine core_info(std::string_view target, std::string text) {
  return {.level = logging::Level::Info, .target = target, .text = std::move(text)};
}

EventLine core_plain(std::string text) {
  return {.level = std::nullopt, .target = {}, .text = std::move(text)};
}

}  // namespace

EventLine line_of(const core::translate::events::Event& event) {
  namespace events = core::translate::events;
  using core::model::debug_form::quote_text;
  return std::visit(
      Overloaded{
          [](const events::UnknownNameLeftOut& e) {
            return core_warning(core::log_targets::kTranslate,
                                fmt::format("left out unknown {} {} from {} of {}", e.kind,
                                            quote_text(e.name), e.field, e.record));
          },
          [](const events::CualLeftOut& e) {
            return core_warning(core::log_targets::kTranslate,
                                fmt::format("left out locator {} from {} of {}: {}",
                                            quote_text(e.cual_value), e.field, e.record, e.reason));
          },
          [](const events::UnknownUserPermissionsLeftOut& e) {
            return core_warning(
                core::log_targets::kTranslate,
                fmt::format("left out the effective permissions of {}: unknown to the translator",
                            e.user));
          },
          [](const events::PermissionCellsLeftOut& e) {
            return core_warning(core::log_targets::kTranslate,
                                fmt::format("left out {} effective-permission cell(s) of {}: {}",
                                            e.count, e.user, e.first_reason));
          },
          [](const events::RecordLeftOut& e) {
            return core_warning(core::log_targets::kTranslate,
                                fmt::format("left out {}", e.reason));
          },
          [](const events::DefaultPolicyConnectorUnknown& e) {
            return core_plain("Unable to find connector " + e.connector);
          },
          [](const events::DefaultPolicyUserUnknown& e) {
            return core_plain("Unable to find user " + e.user + " in map: " + e.known);
          },
          [](const events::DefaultPolicyTargetsUnknown& e) {
            return core_error(core::log_targets::kProcessedNodes,
                              "unable to properly build edges from default policies: " + e.reason);
          },
      },
      event);
}

EventLine line_of(const core::config::events::Event& event) {
  namespace events = core::config::events;
  using core::log_targets::kConfigWatcher;
  using core::model::debug_form::quote_text;
  return std::visit(
      Overloaded{
          [](const events::UserFileRemoved& e) {
            return core_plain(fmt::format("removed user file {}", e.path.string()));
          },
          [](const events::EmptyDirectoryRemoved& e) {
            return core_plain(fmt::format("removed empty directory {}", e.path.string()));
          },
          [](const events::SymbolicLinkSkipped& e) {
            return core_plain(fmt::format("skipping symbolic link {}", e.path.string()));
          },
          [](const events::AssetFileRemoved& e) {
            return core_plain(fmt::format("removed asset file {}", e.path.string()));
          },
          [](const events::AssetFileKept& e) {
            if (e.why == events::AssetFileKept::Why::FetchIncomplete) {
              return core_plain(fmt::format("kept asset file {}: the last fetch did not complete",
                                            e.path.string()));
            }
            return core_warning(
                core::log_targets::kWriteAssets,
                fmt::format("kept asset file {}: its identifier names no asset of the "
                            "platforms; mend the identifier, or delete the file",
                            e.path.string()));
          },
          [](const events::PolicyMetadataConflict& e) {
            return core_warning(core::log_targets::kWriteAssets,
                                fmt::format("unable to merge asset configuration metadata for a "
                                            "policy for {}. Values: {}, {}. Keeping {}",
                                            e.policy, e.dropped, e.kept, e.kept));
          },
          [](const events::FileWatchStarting&) {
            return core_info(kConfigWatcher, "starting file watcher");
          },
          [](const events::FileWatchErrors& e) {
            const auto quoted = [](const std::string& error) { return quote_text(error); };
            const std::string errors = core::model::debug_form::joined(e.errors, '[', ']', quoted);
            return core_warning(kConfigWatcher, "watch error: " + errors);
          },
          [](const events::WatchedPathChanged& e) {
            return core_info(kConfigWatcher,
                             fmt::format("change detected in {}", quote_text(e.path.string())));
          },
          [](const events::GroupsFileUnreadable& e) {
            if (e.then == events::GroupsFileUnreadable::Then::NoGroups) {
              return core_error(kConfigWatcher,
                                fmt::format("unable to parse group config file: {}", e.reason));
            }
            return core_error(
                kConfigWatcher,
                fmt::format("unable to parse group config file: {}; the schema keeps the groups "
                            "it lists",
                            e.reason));
          },
          [](const events::ConfigSchemaUpdating&) {
            return core_info(kConfigWatcher, "updating schema");
          },
      },
      event);
}

EventLine line_of(const core::graph::events::Event& event) {
  namespace events = core::graph::events;
  return std::visit(
      Overloaded{
          [](const events::EdgeEndMissing& e) {
            const bool to = e.missing_end == events::EdgeEndMissing::End::To;
            return core_warning(
                core::log_targets::kGraphStore,
                fmt::format("Unable to find \"{}\" node: {} for \"{}\" {}", to ? "to" : "from",
                            e.missing, to ? "from" : "to", e.other));
          },
          [](const events::PermissionsUserNotInGraph& e) {
            return core_warning(core::log_targets::kAccessGraph,
                                fmt::format("skipping the effective permissions of user {}: the "
                                            "user is not in the graph",
                                            e.user));
          },
          [](const events::PermissionsAssetNotInGraph& e) {
            return core_warning(core::log_targets::kAccessGraph,
                                fmt::format("skipping the effective permissions of user {} on "
                                            "asset {}: the asset is not in the graph",
                                            e.user, e.asset));
          },
      },
      event);
}

EventLine line_of(const core::project::events::Event& event) {
  namespace events = core::project::events;
  return std::visit(
      Overloaded{
          [](const events::CredentialsOpenToOthers& e) {
            return core_warning(
                core::log_targets::kProject,
                fmt::format("the credentials file {} has mode {:04o}: it can be read or changed "
                            "by other users; make it accessible to its owner only (chmod 600 {})",
                            e.path.string(), e.mode, e.path.string()));
          },
      },
      event);
}

}  // namespace corbel::cli::render
