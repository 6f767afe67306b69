/*
 * Formats the connector's prefix text once, so that the object afterwards only holds it.
 */
#include "tableau/model/cual_prefix.hpp"

#include <fmt/format.h>

namespace corbel::tableau::model {

CualPrefix::CualPrefix(std::string_view server_name, std::string_view site_name)
    : text_(fmt::format("tableau://{}@{}", server_name, site_name)) {}

}  // namespace corbel::tableau::model
