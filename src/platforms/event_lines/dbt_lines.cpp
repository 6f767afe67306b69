// The lines of the dbt connector's events.

#include <fmt/format.h>

#include "common/overloaded.hpp"
#include "dbt/log_targets.hpp"
#include "dbt/read/manifest.hpp"
#include "platforms/event_lines/platform_lines.hpp"

namespace corbel::platforms {

namespace {

// Gives the reason that ends the line about a skipped node. Three cases have a wording of their
// own, while Unnamed leaves the switch and shows the event's error text.
std::string why_left_out(const dbt::events::NodeLeftOut& e) {
  using Why = dbt::events::NodeLeftOut::Why;
  switch (e.why) {
    case Why::NoMaterialized:
      return "it has no config.materialized";
    case Why::NoRelationName:
      return "it has no relation_name";
    case Why::RelationNameTooLong:
      return fmt::format("its relation name {} has {} parts (a name in quotes that holds a dot?)",
                         e.relation_name, e.parts);
    case Why::Unnamed:
      break;
  }
  return e.error;
}

}  // namespace

// Both events are warnings for the manifest's log target. Overloaded picks the lambda by the
// event's type, so a type added to the variant without a lambda here does not compile.
EventLine line_of(const dbt::events::Event& event) {
  namespace events = dbt::events;
  const auto warning = [](std::string text) {
    return EventLine{.level = logging::Level::Warn,
                     .target = dbt::log_targets::kManifest,
                     .text = std::move(text)};
  };
  return std::visit(
      Overloaded{
          [&](const events::NodeLeftOut& e) {
            return warning(fmt::format("skipped {} of the dbt manifest {}: {}", e.unique_id,
                                       e.manifest, why_left_out(e)));
          },
          [&](const events::UnknownSchemaVersion& e) {
            // The prefix stands before the first version and a plain "v" before the last: a
            // last_known of 12 ends the range with "1.json to v12.json".
            return warning(
                fmt::format("the dbt manifest {} has the schema version \"{}\", which is not a "
                            "known one (known: {}1.json to v{}.json); it is read as the known "
                            "versions are",
                            e.manifest, e.version, dbt::read::kManifestSchemaPrefix, e.last_known));
          },
      },
      event);
}

}  // namespace corbel::platforms
