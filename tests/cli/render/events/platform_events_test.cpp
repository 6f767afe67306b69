// The command line words no platform's events itself: it finds their lines through the platforms'
// table, and has none for an event that no layer declares.
#include <gtest/gtest.h>

#include <string>

#include "cli/render/event_lines.hpp"
#include "dbt/events.hpp"
#include "platforms/event_lines.hpp"
#include "snowflake/events.hpp"
#include "tableau/model/events.hpp"

namespace corbel::cli::render {
namespace {

TEST(EventLines, PlatformEventsThroughThePlatformsTable) {
  const diagnostics::Event events[] = {
      diagnostics::Event(dbt::events::Event(dbt::events::UnknownSchemaVersion{
          .manifest = "/p/target/manifest.json", .version = "99", .last_known = 12})),
      diagnostics::Event(tableau::events::Event(tableau::events::SavedEnvironmentIgnored{
          .path = "data/tab/tableau_env.json", .error = "expected a value"})),
      diagnostics::Event(snowflake::events::Event(
          snowflake::events::ConnectionCheckFailed{.error = "connection refused"})),
  };
  for (const auto& event : events) {
    const auto line = event_line(event);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line, platforms::event_line(event));
    EXPECT_FALSE(line->text.empty());
  }
}

TEST(EventLines, NoLineForAnEventNoLayerDeclares) {
  struct Unknown {};
  EXPECT_EQ(event_line(diagnostics::Event(Unknown{})), std::nullopt);
  EXPECT_EQ(platforms::event_line(diagnostics::Event(Unknown{})), std::nullopt);
}

}  // namespace
}  // namespace corbel::cli::render
