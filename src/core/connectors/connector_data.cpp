/*
 * Builds the raw records of a fetch from their parts. Each constructor takes its sets and strings
 * by value and moves them into the fields, so a caller that passes temporaries or moved objects
 * copies no set. Nothing is checked here: the rules on names and cuals rest with whoever supplies
 * the arguments.
 */
#include "core/connectors/connector_data.hpp"

namespace corbel::core::connectors {

// The two trailing sets share one type, so swapping memberships and granted policies still
// compiles.
RawUser::RawUser(std::string name_, std::set<UserIdentifier> identifiers_, Metadata metadata_,
                 NameSet member_of_, NameSet granted_by_)
    : name(std::move(name_)),
      identifiers(std::move(identifiers_)),
      metadata(std::move(metadata_)),
      member_of(std::move(member_of_)),
      granted_by(std::move(granted_by_)) {}

// Four name sets follow the metadata: parents first, then contained users, contained groups and
// policies. Only their position tells them apart.
RawGroup::RawGroup(std::string name_, Metadata metadata_, NameSet member_of_,
                   NameSet includes_users_, NameSet includes_groups_, NameSet granted_by_)
    : name(std::move(name_)),
      metadata(std::move(metadata_)),
      member_of(std::move(member_of_)),
      includes_users(std::move(includes_users_)),
      includes_groups(std::move(includes_groups_)),
      granted_by(std::move(granted_by_)) {}

// The four cual sets come as containment pair, then lineage pair, each with the upstream side
// first: parents before children, sources before targets.
RawAsset::RawAsset(Cual cual_, std::string name_, AssetType asset_type_, Metadata metadata_,
                   NameSet governed_by_, CualTextSet child_of_, CualTextSet parent_of_,
                   CualTextSet derived_from_, CualTextSet derived_to_, NameSet tagged_as_)
    : cual(std::move(cual_)),
      name(std::move(name_)),
      asset_type(std::move(asset_type_)),
      metadata(std::move(metadata_)),
      governed_by(std::move(governed_by_)),
      child_of(std::move(child_of_)),
      parent_of(std::move(parent_of_)),
      derived_from(std::move(derived_from_)),
      derived_to(std::move(derived_to_)),
      tagged_as(std::move(tagged_as_)) {}

// Takes the same relations in the same order as RawAsset, but no name or asset type, since the
// owning connector describes the asset.
RawAssetReference::RawAssetReference(Cual cual_, Metadata metadata_, NameSet governed_by_,
                                     CualTextSet child_of_, CualTextSet parent_of_,
                                     CualTextSet derived_from_, CualTextSet derived_to_,
                                     NameSet tagged_as_)
    : cual(std::move(cual_)),
      metadata(std::move(metadata_)),
      governed_by(std::move(governed_by_)),
      child_of(std::move(child_of_)),
      parent_of(std::move(parent_of_)),
      derived_from(std::move(derived_from_)),
      derived_to(std::move(derived_to_)),
      tagged_as(std::move(tagged_as_)) {}

// Groups come before users among the grantees, and hierarchy before lineage in the two flags; a
// swap within either pair compiles.
RawPolicy::RawPolicy(std::string name_, std::set<std::string> privileges_,
                     CualTextSet governs_assets_, NameSet governs_tags_, NameSet granted_to_groups_,
                     NameSet granted_to_users_, bool pass_through_hierarchy_,
                     bool pass_through_lineage_)
    : name(std::move(name_)),
      privileges(std::move(privileges_)),
      governs_assets(std::move(governs_assets_)),
      governs_tags(std::move(governs_tags_)),
      granted_to_groups(std::move(granted_to_groups_)),
      granted_to_users(std::move(granted_to_users_)),
      pass_through_hierarchy(pass_through_hierarchy_),
      pass_through_lineage(pass_through_lineage_) {}

}  // namespace corbel::core::connectors
