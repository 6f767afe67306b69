#pragma once
// The log targets of the Tableau connector: the names that `CORBEL_LOG` directives filter events
// by, such as "corbel_tableau=debug". Each text is kept as it is: users and tests filter on it.

#include <string_view>

namespace corbel::tableau::log_targets {

// The connector and its write batches.
inline constexpr std::string_view kTableau = "corbel_tableau";
// The REST client.
inline constexpr std::string_view kRest = "corbel_tableau::rest";
// The reads of one fetch and the environment they build.
inline constexpr std::string_view kCoordinator = "corbel_tableau::coordinator";
// Connector records made from the environment.
inline constexpr std::string_view kNodes = "corbel_tableau::nodes";
// Groups of a fetch.
inline constexpr std::string_view kGroupNodes = "corbel_tableau::nodes::group";
// Users read from the answers.
inline constexpr std::string_view kUserNodes = "corbel_tableau::nodes::user";
// Projects read from the answers.
inline constexpr std::string_view kProjectNodes = "corbel_tableau::nodes::project";
// The lineage of data sources and workbooks.
inline constexpr std::string_view kLineage = "corbel_tableau::lineage";
// Assets that the lineage names.
inline constexpr std::string_view kLineageAssets = "corbel_tableau::lineage::assets";
// Cuals of Tableau assets.
inline constexpr std::string_view kCual = "corbel_tableau::cual";
// Effective permissions.
inline constexpr std::string_view kPermissionsManager = "corbel_tableau::permissions::manager";
// The write-back of an apply.
inline constexpr std::string_view kWrite = "corbel_tableau::write";

}  // namespace corbel::tableau::log_targets
