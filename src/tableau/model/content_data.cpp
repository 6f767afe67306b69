/*
 * Hashes a lineage origin from the fields its equality compares, so equal origins hash alike.
 */
#include "tableau/model/content_data.hpp"

std::size_t std::hash<corbel::tableau::model::SourceOrigin>::operator()(
    const corbel::tableau::model::SourceOrigin& o) const noexcept {
  using corbel::tableau::model::SourceOrigin;
  // The closing 1 or 2 marks the variant, keeping outside and Tableau origins apart.
  if (const auto* other = std::get_if<SourceOrigin::Other>(&o.origin)) {
    return std::hash<corbel::core::model::cual::Cual>{}(other->cual) * 31 + 1;
  }
  const auto& t = std::get<SourceOrigin::Tableau>(o.origin);
  return (std::hash<std::string>{}(t.id) * 31 + static_cast<std::size_t>(t.asset_type)) * 31 + 2;
}
