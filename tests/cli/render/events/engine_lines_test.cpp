#include <gtest/gtest.h>

#include "cli/render/event_lines.hpp"
#include "engine/log_targets.hpp"
#include "event_rows.hpp"

namespace corbel::cli::render {
namespace {

using namespace test_rows;  // NOLINT: the rows' vocabulary
namespace events = engine::events;
using engine::log_targets::kCorbelLib;

TEST(EventLines, Workflows) {
  check_event_rows<events::Event>(
      event_line,
      {
          {"asset files",
           events::FilesNotRefreshed{.files = events::FilesNotRefreshed::Files::Assets,
                                     .reason = "disk full"},
           warn(kCorbelLib, "failed to generate files for all assets: disk full")},
          {"user files",
           events::FilesNotRefreshed{.files = events::FilesNotRefreshed::Files::Users,
                                     .reason = "disk full"},
           warn(kCorbelLib, "failed to generate files for all users: disk full")},
          {"groups file", events::GroupsFileNotWritten{.reason = "read-only"},
           warn(kCorbelLib, "failed to write groups file: read-only")},
          {"last graph",
           events::LastGraphUnreadable{.reason = "unable to read the access graph file x: damaged"},
           warn(kCorbelLib,
                "unable to read the access graph file x: damaged; the user files are checked "
                "without "
                "the last graph, which this fetch replaces")},
          {"references, one graph account",
           events::ReferencesMostlyOutsideGraph{.connector = "shop",
                                                .type = "dbt",
                                                .tables = 2,
                                                .reached = 0,
                                                .reference_accounts = {"ab98765"},
                                                .graph_accounts = {"xy12345 (sf)"}},
           warn(kCorbelLib,
                "dbt connector shop names 2 tables, of which none are in the graph: its tables are "
                "in "
                "the account ab98765, and the graph has the account xy12345 (sf); lineage to the "
                "others is left out")},
          {"references, no graph account, one reached, no type",
           events::ReferencesMostlyOutsideGraph{.connector = "shop",
                                                .type = "",
                                                .tables = 3,
                                                .reached = 1,
                                                .reference_accounts = {"a", "b"},
                                                .graph_accounts = {}},
           warn(kCorbelLib,
                "connector shop names 3 tables, of which 1 is in the graph: its tables are in the "
                "account a, b, and the graph has no account; lineage to the others is left out")},
          {"references, two graph accounts",
           events::ReferencesMostlyOutsideGraph{.connector = "shop",
                                                .type = "dbt",
                                                .tables = 5,
                                                .reached = 2,
                                                .reference_accounts = {"c"},
                                                .graph_accounts = {"a (sf)", "b (sf2)"}},
           warn(kCorbelLib,
                "dbt connector shop names 5 tables, of which 2 are in the graph: its tables are in "
                "the account c, and the graph has the accounts a (sf), b (sf2); lineage to the "
                "others is left out")},
          {"visualizing", events::GraphVisualizing{}, info(kCorbelLib, "visualizing access graph")},
          {"visualized", events::GraphVisualized{.path = "/tmp/graph.svg", .seconds = 1.25F},
           info(kCorbelLib, "Access graph visualized at \"/tmp/graph.svg\" (took 1.2 seconds)")},
          {"configuration file of a new project",
           events::ConfigurationFileNotCreated{.path = "proj/corbel_config.yaml",
                                               .reason = "Permission denied (os error 13)"},
           debug(engine::log_targets::kNewProjectFiles,
                 "Failed to create file proj/corbel_config.yaml: Permission denied (os error 13). "
                 "Continuing.")},
          {"credentials of a new project",
           events::CredentialsNotWritten{.reason = "No space left on device (os error 28)"},
           debug(
               engine::log_targets::kNewProjectFiles,
               "the credentials file could not be written: No space left on device (os error 28)")},
      });
}

}  // namespace
}  // namespace corbel::cli::render
