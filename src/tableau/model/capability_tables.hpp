#pragma once
// The fixed capability vocabulary of Tableau: the capabilities each asset kind knows, and the
// capabilities each site role does not hold on each kind, whatever the permissions say. Every
// capability list of the connector (policy privileges, the capabilities a fetch keeps, those a view
// default permission keeps of a workbook's) comes from here. The lists themselves stand in the
// kinds' rows (kind_table.hpp): a new capability is one entry there.
//
//   const auto table = build_capability_tables();
//   const auto* lost = get_restricted_capabilities(table, SiteRole::Viewer,
//   TableauAssetType::Flow);
//   // *lost: "ExportXml", "WebAuthoringForFlows", "Execute", "Write", "ChangeHierarchy", ...
//
// Capability names are compared exactly (case-sensitive). Every name of a restriction list is a
// valid capability of its kind.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tableau/model/asset_type.hpp"
#include "tableau/model/kind_table.hpp"
#include "tableau/model/site_data.hpp"

namespace corbel::tableau::model {

// Site role -> asset kind -> the capabilities a user of that role does not hold on that kind; an
// entry for every one of the 84 pairs, an empty list where nothing is lost.
using CapabilityRestrictions =
    std::map<SiteRole, std::map<TableauAssetType, std::vector<std::string>>>;

// The capability names of the kind, in their fixed order: 4 for projects, 11 for data sources, 8
// for flows, 17 for workbooks, 5 for lenses and metrics, 11 for views. They include the
// capabilities of current releases that permission answers carry (ExtractRefresh on workbooks and
// data sources, VizqlDataApiAccess and PulseMetricDefine on data sources), so that a policy
// holding one reads back and the owner, administrator and leader rules cover it.
const std::vector<std::string>& valid_capabilities(TableauAssetType type);

// A new table: Creator, ExplorerCanPublish, ServerAdministrator and SiteAdministratorCreator lose
// nothing; Explorer and SiteAdministratorExplorer, and ReadOnly and Viewer, lose their lists;
// Guest keeps only what views need (each row's `guest_keeps`); Unlicensed, Unknown and SupportUser
// lose every capability of every kind.
CapabilityRestrictions build_capability_tables();

// The list of the pair; null when the table holds none for it.
const std::vector<std::string>* get_restricted_capabilities(const CapabilityRestrictions& table,
                                                            SiteRole role, TableauAssetType type);

// Tableau's own mark on the projects under one whose leader role reaches them: permission answers
// carry it, the REST schema's capability list has no such name, so no request may.
inline constexpr std::string_view kInheritedProjectLeader = "InheritedProjectLeader";

// "Allow" and "Deny" followed by each valid capability of the kind that a request may carry (all
// but kInheritedProjectLeader): the privilege texts that policies on assets of the kind may hold.
std::set<std::string> privilege_names(TableauAssetType type);

}  // namespace corbel::tableau::model
