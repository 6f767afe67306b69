#pragma once
// The usage event: which subcommand ran, with a few of its options. The front end builds one per
// run from the parsed command line. A kind with options has a field table beside it, the
// properties its event is sent with; a kind without one is sent without properties.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/commands/node_type.hpp"
#include "common/fields/fields.hpp"

namespace corbel::cli::usage_stats {

// The node type argument of `rename` and `remove`, written as "User" or "Group".
using NodeType = RemoveOrModifyNodeType;

struct InvokedDefault {
  static constexpr std::string_view kName = "invoked_default";
  bool operator==(const InvokedDefault&) const = default;
};
struct InvokedNew {
  static constexpr std::string_view kName = "invoked_new";
  bool operator==(const InvokedNew&) const = default;
};
struct InvokedAdd {
  static constexpr std::string_view kName = "invoked_add";
  bool operator==(const InvokedAdd&) const = default;
};
struct InvokedFetch {
  static constexpr std::string_view kName = "invoked_fetch";
  // The `type` of every configured connector, one per entry, repeats kept.
  std::vector<std::string> connector_types;
  bool operator==(const InvokedFetch&) const = default;
};
constexpr auto record_fields(std::type_identity<InvokedFetch>) {
  return fields::fields("InvokedFetch",
                        fields::field("connector_types", &InvokedFetch::connector_types));
}
struct InvokedExplore {
  static constexpr std::string_view kName = "invoked_explore";
  bool operator==(const InvokedExplore&) const = default;
};
struct InvokedHelp {
  static constexpr std::string_view kName = "invoked_help";
  bool operator==(const InvokedHelp&) const = default;
};
struct Panicked {
  static constexpr std::string_view kName = "panicked";
  bool operator==(const Panicked&) const = default;
};
struct InvokedBootstrap {
  static constexpr std::string_view kName = "invoked_bootstrap";
  bool no_fetch = false;
  bool overwrite = false;
  bool operator==(const InvokedBootstrap&) const = default;
};
constexpr auto record_fields(std::type_identity<InvokedBootstrap>) {
  return fields::fields("InvokedBootstrap", fields::field("no_fetch", &InvokedBootstrap::no_fetch),
                        fields::field("overwrite", &InvokedBootstrap::overwrite));
}
struct InvokedDiff {
  static constexpr std::string_view kName = "invoked_diff";
  bool fetch = false;
  bool operator==(const InvokedDiff&) const = default;
};
constexpr auto record_fields(std::type_identity<InvokedDiff>) {
  return fields::fields("InvokedDiff", fields::field("fetch", &InvokedDiff::fetch));
}
struct InvokedPlan {
  static constexpr std::string_view kName = "invoked_plan";
  bool fetch = false;
  bool operator==(const InvokedPlan&) const = default;
};
constexpr auto record_fields(std::type_identity<InvokedPlan>) {
  return fields::fields("InvokedPlan", fields::field("fetch", &InvokedPlan::fetch));
}
struct InvokedApply {
  static constexpr std::string_view kName = "invoked_apply";
  bool no_fetch = false;
  bool operator==(const InvokedApply&) const = default;
};
constexpr auto record_fields(std::type_identity<InvokedApply>) {
  return fields::fields("InvokedApply", fields::field("no_fetch", &InvokedApply::no_fetch));
}
struct InvokedSubgraph {
  static constexpr std::string_view kName = "invoked_subgraph";
  std::uint64_t depth = 1;
  bool operator==(const InvokedSubgraph&) const = default;
};
constexpr auto record_fields(std::type_identity<InvokedSubgraph>) {
  return fields::fields("InvokedSubgraph", fields::field("depth", &InvokedSubgraph::depth));
}
struct InvokedRemove {
  static constexpr std::string_view kName = "invoked_remove";
  NodeType node_type = NodeType::User;
  bool operator==(const InvokedRemove&) const = default;
};
constexpr auto record_fields(std::type_identity<InvokedRemove>) {
  return fields::fields("InvokedRemove", fields::field("node_type", &InvokedRemove::node_type));
}
struct InvokedRename {
  static constexpr std::string_view kName = "invoked_rename";
  NodeType node_type = NodeType::User;
  bool operator==(const InvokedRename&) const = default;
};
constexpr auto record_fields(std::type_identity<InvokedRename>) {
  return fields::fields("InvokedRename", fields::field("node_type", &InvokedRename::node_type));
}
struct InvokedDev {
  static constexpr std::string_view kName = "invoked_dev";
  bool operator==(const InvokedDev&) const = default;
};

// The kinds in their declaration order. `invoked_help` and `panicked` exist but are never sent.
using UsageEvent =
    std::variant<InvokedDefault, InvokedNew, InvokedAdd, InvokedFetch, InvokedExplore, InvokedHelp,
                 Panicked, InvokedBootstrap, InvokedDiff, InvokedPlan, InvokedApply,
                 InvokedSubgraph, InvokedRemove, InvokedRename, InvokedDev>;

// The kind's name, e.g. "invoked_fetch".
std::string_view event_name(const UsageEvent& event);

}  // namespace corbel::cli::usage_stats
