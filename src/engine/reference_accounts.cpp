#include "engine/reference_accounts.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <exception>
#include <optional>
#include <set>

#include "common/logging.hpp"
#include "core/model/snowflake_locator.hpp"
#include "engine/events.hpp"
#include "engine/log_targets.hpp"

namespace corbel::engine {

namespace {

constexpr std::string_view kSnowflakeScheme = "snowflake://";

// The host of a locator prefix ("snowflake://xy12345.snowflakecomputing.com"), or none for a
// prefix of another scheme.
std::optional<std::string_view> snowflake_prefix_host(std::string_view prefix) {
  if (!prefix.starts_with(kSnowflakeScheme)) return std::nullopt;
  return prefix.substr(kSnowflakeScheme.size());
}

// The fetched prefix that names the same Snowflake account as `prefix`, when exactly one does.
std::optional<std::string> same_account_prefix(const std::string& prefix,
                                               const std::set<std::string>& fetched) {
  const auto host = snowflake_prefix_host(prefix);
  if (!host) return std::nullopt;
  std::optional<std::string> found;
  for (const auto& candidate : fetched) {
    const auto other = snowflake_prefix_host(candidate);
    if (!other || !core::model::cual::same_snowflake_account(*host, *other)) continue;
    if (found) return std::nullopt;
    found = candidate;
  }
  return found;
}

// Moves locators from one prefix to another, each distinct prefix looked up once.
class PrefixMove {
 public:
  explicit PrefixMove(const std::set<std::string>& fetched) : fetched_(fetched) {}

  std::string text(const std::string& text) {
    const std::string prefix = core::model::cual::Cual(text).prefix();
    const std::optional<std::string>& to = target(prefix);
    return to ? *to + text.substr(prefix.size()) : text;
  }
  core::model::cual::Cual locator(const core::model::cual::Cual& cual) {
    const std::string prefix = cual.prefix();
    const std::optional<std::string>& to = target(prefix);
    if (!to) return cual;
    return core::model::cual::Cual(*to + cual.to_string().substr(prefix.size()));
  }

 private:
  const std::optional<std::string>& target(const std::string& prefix) {
    auto found = targets_.find(prefix);
    if (found != targets_.end()) return found->second;
    std::optional<std::string> to;
    if (!fetched_.contains(prefix)) to = same_account_prefix(prefix, fetched_);
    if (to) {
      logging::debug(log_targets::kCorbelLib, "references to {} are taken as references to {}",
                     prefix, *to);
    }
    return targets_.emplace(prefix, std::move(to)).first->second;
  }

  const std::set<std::string>& fetched_;
  std::map<std::string, std::optional<std::string>> targets_;
};

// "xy12345 (sf)" for each Snowflake prefix of the graph's connectors, and the other prefixes as
// they are.
std::vector<std::string> graph_accounts(const core::graph::AccessGraph& graph) {
  std::vector<std::string> out;
  for (const auto& [prefix, connector] : graph.translator().cual_prefixes.pairs()) {
    if (!prefix) continue;
    const auto host = snowflake_prefix_host(*prefix);
    out.push_back(fmt::format("{} ({})",
                              host ? core::model::cual::snowflake_account_of_host(*host) : *prefix,
                              connector));
  }
  return out;
}

}  // namespace

std::vector<ReferenceTables> match_reference_accounts(core::graph::FetchedConnectorData& fetched) {
  std::set<std::string> prefixes;
  for (const auto& [data, connector] : fetched) {
    if (data.cual_prefix) prefixes.insert(*data.cual_prefix);
  }
  PrefixMove move(prefixes);
  std::vector<ReferenceTables> out;
  for (auto& [data, connector] : fetched) {
    if (data.cual_prefix || data.asset_references.empty()) continue;
    ReferenceTables tables{.connector = connector, .tables = {}};
    tables.tables.reserve(data.asset_references.size());
    for (auto& reference : data.asset_references) {
      try {
        reference.cual = move.locator(reference.cual);
        for (auto* set : {&reference.child_of, &reference.parent_of, &reference.derived_from,
                          &reference.derived_to}) {
          core::connectors::CualTextSet moved;
          for (const auto& text : *set) moved.insert(move.text(text));
          *set = std::move(moved);
        }
      } catch (const std::exception&) {
        // A locator that does not parse stays as it is; the graph build reports it.
      }
      tables.tables.push_back(reference.cual);
    }
    out.push_back(std::move(tables));
  }
  return out;
}

void warn_about_unreached_references(const std::vector<ReferenceTables>& references,
                                     const core::graph::AccessGraph& graph,
                                     const std::map<std::string, std::string>& types,
                                     diagnostics::Sink& sink) {
  for (const auto& [connector, tables] : references) {
    std::size_t reached = 0;
    std::set<std::string> accounts;
    for (const auto& table : tables) {
      const std::string prefix = table.prefix();
      const auto host = snowflake_prefix_host(prefix);
      accounts.insert(host ? std::string(core::model::cual::snowflake_account_of_host(*host))
                           : prefix);
      try {
        const auto name = graph.translator().cual_to_asset_name(table);
        if (graph.store().resolve_end(name)) ++reached;
      } catch (const std::exception&) {
        // A table of an account no connector has reaches nothing.
      }
    }
    if (tables.empty() || reached * 2 >= tables.size()) continue;
    const auto type = types.find(connector);
    events::emit(sink, events::ReferencesMostlyOutsideGraph{
                           .connector = connector,
                           .type = type == types.end() ? std::string() : type->second,
                           .tables = tables.size(),
                           .reached = reached,
                           .reference_accounts = {accounts.begin(), accounts.end()},
                           .graph_accounts = graph_accounts(graph)});
  }
}

}  // namespace corbel::engine
