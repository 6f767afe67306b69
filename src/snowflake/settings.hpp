#pragma once
// What the model code needs of its connector: plain values fixed when the connector is built,
// never the network client.

#include <optional>
#include <string>
#include <vector>

#include "snowflake/model/include_filter.hpp"

namespace corbel::snowflake {

struct Settings {
  // The connector's cual account (see cual_account): the host of every cual it builds.
  std::string cual_account;
  // The connector's include set; none lets everything through.
  std::optional<model::IncludeSet> include = std::nullopt;
  // The role the connector works as: the new owner of a role about to be dropped.
  std::string role = {};

  // Whether the include set lets the asset of these names through (see is_included).
  bool is_included(const std::vector<std::string>& names) const {
    return model::is_included(include, names);
  }
  bool operator==(const Settings&) const = default;
};

}  // namespace corbel::snowflake
