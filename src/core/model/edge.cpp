/*
 * Names the edge kinds, maps each to its reverse and stores edges in both directions.
 * insert_edge_pair adds an edge and then its mirror, whose kind comes from inverse(), so a set
 * filled only through it can be walked from either end. The name table and the switch both follow
 * the EdgeType enumeration and must change with it.
 */
#include "core/model/edge.hpp"

#include <array>

namespace corbel::core::model {

namespace {
// Indexed by the enum's value, so the order must match the declaration. An extra name does not
// compile, but a missing one would leave an empty name at the end.
constexpr std::array<std::string_view, kEdgeTypeCount> kNames = {"MemberOf",
                                                                 "Includes",
                                                                 "GrantedFrom",
                                                                 "ChildOf",
                                                                 "ParentOf",
                                                                 "DerivedFrom",
                                                                 "DerivedTo",
                                                                 "TaggedAs",
                                                                 "GovernedBy",
                                                                 "AppliedTo",
                                                                 "Governs",
                                                                 "GrantedTo",
                                                                 "RemovedFrom",
                                                                 "UntaggedAs",
                                                                 "ProvidedDefaultForChildren",
                                                                 "ReceivedChildrensDefaultFrom",
                                                                 "Other"};
}  // namespace

// at() throws std::out_of_range for a value beyond the table, such as 17 cast to EdgeType.
std::string_view edge_type_name(EdgeType t) { return kNames.at(static_cast<std::size_t>(t)); }

// Applying this twice gives back the kind it started from. Partners need not have neighbouring
// values: GrantedFrom is 2 and GrantedTo 11. There is no default label, so compilers can warn when
// a new kind is not handled.
EdgeType inverse(EdgeType t) {
  switch (t) {
    case EdgeType::MemberOf:
      return EdgeType::Includes;
    case EdgeType::Includes:
      return EdgeType::MemberOf;
    case EdgeType::GrantedFrom:
      return EdgeType::GrantedTo;
    case EdgeType::GrantedTo:
      return EdgeType::GrantedFrom;
    case EdgeType::ChildOf:
      return EdgeType::ParentOf;
    case EdgeType::ParentOf:
      return EdgeType::ChildOf;
    case EdgeType::DerivedFrom:
      return EdgeType::DerivedTo;
    case EdgeType::DerivedTo:
      return EdgeType::DerivedFrom;
    case EdgeType::TaggedAs:
      return EdgeType::AppliedTo;
    case EdgeType::AppliedTo:
      return EdgeType::TaggedAs;
    case EdgeType::GovernedBy:
      return EdgeType::Governs;
    case EdgeType::Governs:
      return EdgeType::GovernedBy;
    case EdgeType::RemovedFrom:
      return EdgeType::UntaggedAs;
    case EdgeType::UntaggedAs:
      return EdgeType::RemovedFrom;
    case EdgeType::ProvidedDefaultForChildren:
      return EdgeType::ReceivedChildrensDefaultFrom;
    case EdgeType::ReceivedChildrensDefaultFrom:
      return EdgeType::ProvidedDefaultForChildren;
    case EdgeType::Other:
      break;
  }
  return EdgeType::Other;
}

std::string CorbelEdge::debug() const {
  return "CorbelEdge { from: " + from.debug() + ", to: " + to.debug() +
         ", edge_type: " + std::string(edge_type_name(edge_type)) + " }";
}

// For (a, b, MemberOf) the set also gets (b, a, Includes). Edges already present are not added
// again, and an Other edge from a node to itself is its own mirror, so it gives one entry.
void insert_edge_pair(EdgeSet& edges, const CorbelEdge& edge) {
  edges.insert(edge);
  edges.insert(CorbelEdge{edge.to, edge.from, inverse(edge.edge_type)});
}

}  // namespace corbel::core::model
