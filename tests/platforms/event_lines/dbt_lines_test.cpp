/*
 * Pins the exact log line that event_line gives for dbt events: nodes left out of a manifest, and
 * a manifest whose schema version is not a known one. A table pairs events built by hand with the
 * level, log target and text expected, and check_event_rows takes it together with the function
 * under test.
 */
#include <gtest/gtest.h>

#include "dbt/events.hpp"
#include "dbt/log_targets.hpp"
#include "platforms/event_lines.hpp"
#include "support/event_rows.hpp"

namespace corbel::platforms {
namespace {

using namespace test::event_rows;  // NOLINT: the rows' vocabulary
constexpr auto kManifest = dbt::log_targets::kManifest;

TEST(EventLines, DbtManifest) {
  namespace events = dbt::events;
  using Why = events::NodeLeftOut::Why;
  const std::string path = "/p/target/manifest.json";
  // The defaults cover what a reason does not use. Arguments are positional, so the unnamed row
  // passes {} and 0 to reach error.
  const auto left_out = [&](std::string id, Why why, std::string relation_name = {},
                            std::size_t parts = 0, std::string error = {}) {
    return events::NodeLeftOut{.unique_id = std::move(id),
                               .manifest = path,
                               .why = why,
                               .relation_name = std::move(relation_name),
                               .parts = parts,
                               .error = std::move(error)};
  };
  // Ends at the "v", so a number and ".json" complete it: the event's version becomes v13.json,
  // and the known range starts at v1.json.
  const std::string prefix = "https://schemas.getdbt.com/dbt/manifest/v";
  // Why picks the text after the colon. Split at its dots, "DB"."S"."A.B" gives 4 parts although
  // the quotes make it three, hence the hint in that message.
  check_event_rows<events::Event>(
      event_line,
      {
          {"no materialized", left_out("model.p.bad", Why::NoMaterialized),
           warn(kManifest, "skipped model.p.bad of the dbt manifest " + path +
                               ": it has no config.materialized")},
          {"no relation name", left_out("source.p.bad", Why::NoRelationName),
           warn(kManifest,
                "skipped source.p.bad of the dbt manifest " + path + ": it has no relation_name")},
          {"relation name with a dot",
           left_out("model.p.bad", Why::RelationNameTooLong, R"("DB"."S"."A.B")", 4),
           warn(kManifest,
                "skipped model.p.bad of the dbt manifest " + path +
                    R"(: its relation name "DB"."S"."A.B" has 4 parts (a name in quotes )"
                    "that holds a dot?)")},
          {"unnamed",
           left_out("model.p.bad", Why::Unnamed, {}, 0, "node model.p.bad has an empty fqn"),
           warn(kManifest, "skipped model.p.bad of the dbt manifest " + path +
                               ": node model.p.bad has an empty fqn")},
          {"schema version",
           events::UnknownSchemaVersion{
               .manifest = path, .version = prefix + "13.json", .last_known = 12},
           warn(kManifest, "the dbt manifest " + path + " has the schema version \"" + prefix +
                               "13.json\", which is not a known one (known: " + prefix +
                               "1.json to v12.json); it is read as the known versions are")},
      });
}

}  // namespace
}  // namespace corbel::platforms
