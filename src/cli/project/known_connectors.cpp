#include "cli/project/known_connectors.hpp"

#include <algorithm>

#include "cli/setup/inquiry.hpp"
#include "dbt/connector_type.hpp"
#include "snowflake/connector_type.hpp"
#include "tableau/connector_type.hpp"

namespace corbel::cli {

const std::vector<KnownConnector>& known_connectors() {
  static const std::vector<KnownConnector> known = {
      {.type = snowflake::connector_type(), .questions = setup::snowflake_inquiry},
      {.type = tableau::connector_type(),
       .questions = [](const std::string&) { return setup::tableau_inquiry(); }},
      {.type = dbt::connector_type(),
       .questions = [](const std::string&) { return setup::dbt_inquiry(); }},
  };
  return known;
}

const KnownConnector* find_known_connector(std::string_view type) {
  const auto& known = known_connectors();
  const auto found = std::find_if(known.begin(), known.end(), [&](const KnownConnector& entry) {
    return entry.type.name == type;
  });
  return found == known.end() ? nullptr : &*found;
}

const core::connectors::ConnectorTypeTable& connector_types() {
  static const core::connectors::ConnectorTypeTable table = [] {
    core::connectors::ConnectorTypeTable out;
    for (const auto& entry : known_connectors()) out.push_back(entry.type);
    return out;
  }();
  return table;
}

}  // namespace corbel::cli
