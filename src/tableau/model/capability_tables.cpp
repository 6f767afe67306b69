#include "tableau/model/capability_tables.hpp"

#include <algorithm>

namespace corbel::tableau::model {
namespace {

using Names = std::vector<std::string>;
using KindMap = std::map<TableauAssetType, Names>;

KindMap explorer_restrictions() {
  return {
      {TableauAssetType::Project, {"Write"}},
      {TableauAssetType::Datasource, {"Write", "Delete", "ChangePermissions"}},
      {TableauAssetType::Flow,
       {"Execute", "Write", "ChangeHierarchy", "Delete", "ChangePermissions"}},
      {TableauAssetType::Workbook,
       {"Write", "CreateRefreshMetrics", "ChangeHierarchy", "Delete", "ChangePermissions"}},
      {TableauAssetType::Lens, {"Write", "ChangeHierarchy", "Delete", "ChangePermissions"}},
      {TableauAssetType::Metric, {"Write", "ChangeHierarchy", "Delete", "ChangePermissions"}},
      {TableauAssetType::View, {"Delete", "ChangePermissions"}},
  };
}

KindMap viewer_restrictions() {
  return {
      {TableauAssetType::Project, {"Write"}},
      {TableauAssetType::Datasource, {"ExportXml", "Write", "Delete", "ChangePermissions"}},
      {TableauAssetType::Flow,
       {"ExportXml", "WebAuthoringForFlows", "Execute", "Write", "ChangeHierarchy", "Delete",
        "ChangePermissions"}},
      {TableauAssetType::Workbook,
       {"ShareView", "ViewUnderlyingData", "WebAuthoring", "ExportXml", "Write",
        "CreateRefreshMetrics", "ChangeHierarchy", "Delete", "ChangePermissions"}},
      {TableauAssetType::Lens, {"Write", "ChangeHierarchy", "Delete", "ChangePermissions"}},
      {TableauAssetType::Metric, {"ChangeHierarchy", "Delete", "Write", "ChangePermissions"}},
      {TableauAssetType::View,
       {"ShareView", "ViewUnderlyingData", "WebAuthoring", "Delete", "ChangePermissions"}},
  };
}

// The Guest user sees and interacts with views only: on workbooks and views at most View,
// Export Image, Summary Data, View Comments, Filter, Full Data, Web Edit and Download, on data
// sources View and Download, on projects View; nothing on other kinds. It loses the rest.
KindMap guest_restrictions() {
  const std::map<TableauAssetType, Names> kept = {
      {TableauAssetType::Project, {"Read"}},
      {TableauAssetType::Datasource, {"Read", "ExportXml"}},
      {TableauAssetType::Workbook,
       {"Read", "ExportImage", "ExportData", "ViewComments", "Filter", "ViewUnderlyingData",
        "WebAuthoring", "ExportXml"}},
      {TableauAssetType::View,
       {"Read", "ExportImage", "ExportData", "ViewComments", "Filter", "ViewUnderlyingData",
        "WebAuthoring"}},
  };
  KindMap map;
  for (const auto type : kAllAssetTypes) {
    const auto found = kept.find(type);
    Names lost;
    for (const auto& capability : valid_capabilities(type)) {
      if (found == kept.end() ||
          std::ranges::find(found->second, capability) == found->second.end()) {
        lost.push_back(capability);
      }
    }
    map.emplace(type, std::move(lost));
  }
  return map;
}

KindMap no_restrictions() {
  KindMap map;
  for (const auto type : kAllAssetTypes) map.emplace(type, Names{});
  return map;
}

KindMap full_restrictions() {
  KindMap map;
  for (const auto type : kAllAssetTypes) map.emplace(type, valid_capabilities(type));
  return map;
}

}  // namespace

const std::vector<std::string>& valid_capabilities(TableauAssetType type) {
  static const Names project = {"Read", "Write", "ProjectLeader", "InheritedProjectLeader"};
  static const Names datasource = {"Connect",
                                   "ChangeHierarchy",
                                   "SaveAs",
                                   "Delete",
                                   "Write",
                                   "Read",
                                   "ExportXml",
                                   "ChangePermissions",
                                   "ExtractRefresh",
                                   "VizqlDataApiAccess",
                                   "PulseMetricDefine"};
  static const Names flow = {
      "ChangeHierarchy", "Delete",   "WebAuthoringForFlows", "Read", "ChangePermissions", "Execute",
      "Write",           "ExportXml"};
  static const Names workbook = {"ViewComments",
                                 "Filter",
                                 "CreateRefreshMetrics",
                                 "ChangePermissions",
                                 "Read",
                                 "Write",
                                 "Delete",
                                 "ShareView",
                                 "ChangeHierarchy",
                                 "RunExplainData",
                                 "ExportData",
                                 "ExportXml",
                                 "WebAuthoring",
                                 "ViewUnderlyingData",
                                 "AddComment",
                                 "ExportImage",
                                 "ExtractRefresh"};
  static const Names lens_or_metric = {"ChangeHierarchy", "Delete", "Write", "Read",
                                       "ChangePermissions"};
  static const Names view = {
      "ViewComments", "Filter",       "ChangePermissions",  "Read",       "Delete",     "ShareView",
      "ExportData",   "WebAuthoring", "ViewUnderlyingData", "AddComment", "ExportImage"};
  switch (type) {
    case TableauAssetType::Project:
      return project;
    case TableauAssetType::Datasource:
      return datasource;
    case TableauAssetType::Flow:
      return flow;
    case TableauAssetType::Workbook:
      return workbook;
    case TableauAssetType::Lens:
    case TableauAssetType::Metric:
      return lens_or_metric;
    case TableauAssetType::View:
      return view;
  }
  return project;
}

CapabilityRestrictions build_capability_tables() {
  CapabilityRestrictions table;
  for (const auto role : {SiteRole::Creator, SiteRole::ExplorerCanPublish,
                          SiteRole::ServerAdministrator, SiteRole::SiteAdministratorCreator}) {
    table.emplace(role, no_restrictions());
  }
  for (const auto role : {SiteRole::Explorer, SiteRole::SiteAdministratorExplorer}) {
    table.emplace(role, explorer_restrictions());
  }
  for (const auto role : {SiteRole::ReadOnly, SiteRole::Viewer}) {
    table.emplace(role, viewer_restrictions());
  }
  table.emplace(SiteRole::Guest, guest_restrictions());
  // A support user is how Tableau's own support signs in; no capability on content is given to
  // it, so it holds none.
  for (const auto role : {SiteRole::Unlicensed, SiteRole::Unknown, SiteRole::SupportUser}) {
    table.emplace(role, full_restrictions());
  }
  return table;
}

const std::vector<std::string>* get_restricted_capabilities(const CapabilityRestrictions& table,
                                                            SiteRole role, TableauAssetType type) {
  const auto by_role = table.find(role);
  if (by_role == table.end()) return nullptr;
  const auto by_kind = by_role->second.find(type);
  return by_kind == by_role->second.end() ? nullptr : &by_kind->second;
}

std::set<std::string> privilege_names(TableauAssetType type) {
  std::set<std::string> names;
  for (const auto& capability : valid_capabilities(type)) {
    if (capability == kInheritedProjectLeader) continue;
    names.insert("Allow" + capability);
    names.insert("Deny" + capability);
  }
  return names;
}

}  // namespace corbel::tableau::model
