/*
 * Matches references that name another connector's objects with the accounts that were really
 * fetched. Before the graph build, match_reference_accounts rewrites prefixes in the fetched data
 * and returns the resulting tables; after it, warn_about_unreached_references looks those tables
 * up in the graph and emits an event for connectors that mostly miss. Both rely on the
 * connector-type table to split a prefix into scheme and host and to compare or show accounts.
 */
#include "engine/reference_accounts.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <exception>
#include <optional>
#include <set>

#include "common/logging.hpp"
#include "engine/events.hpp"
#include "engine/log_targets.hpp"

namespace corbel::engine {

namespace {

using core::connectors::ConnectorTypeTable;
using core::connectors::CualAccounts;

// A cual prefix split into the accounts of its type and its host
// ("snowflake://xy12345.snowflakecomputing.com"); none for a prefix of a scheme no type names
// accounts with.
struct PrefixHost {
  // Both members are borrowed: `accounts` points into the type table and `host` into the prefix
  // text, so neither may outlive its source.
  const CualAccounts* accounts;
  std::string_view host;
};

std::optional<PrefixHost> prefix_host(const ConnectorTypeTable& types, std::string_view prefix) {
  // The first type whose scheme starts the prefix wins, so table order matters if one scheme is
  // the beginning of another. Types without cual_accounts are passed over.
  for (const auto& type : types) {
    if (type.cual_accounts && prefix.starts_with(type.cual_accounts->scheme)) {
      return PrefixHost{.accounts = &*type.cual_accounts,
                        .host = prefix.substr(type.cual_accounts->scheme.size())};
    }
  }
  return std::nullopt;
}

// The account a prefix names as messages show it: the account of its host, or the prefix itself.
std::string shown_account(const ConnectorTypeTable& types, std::string_view prefix) {
  const auto host = prefix_host(types, prefix);
  return std::string(host ? host->accounts->account_of_host(host->host) : prefix);
}

// The fetched prefix that names the same account as `prefix`, when exactly one does.
std::optional<std::string> same_account_prefix(const ConnectorTypeTable& types,
                                               const std::string& prefix,
                                               const std::set<std::string>& fetched) {
  const auto host = prefix_host(types, prefix);
  if (!host) return std::nullopt;
  std::optional<std::string> found;
  for (const auto& candidate : fetched) {
    const auto other = prefix_host(types, candidate);
    // Comparing the pointers asks whether both prefixes matched the same entry of the type table,
    // so hosts are compared only within one type. This works because both lookups use the same
    // table.
    if (!other || other->accounts != host->accounts ||
        !host->accounts->same_account(host->host, other->host)) {
      continue;
    }
    // A second match makes the choice ambiguous, and no move is better than attaching lineage to
    // the wrong account. With two fetched prefixes for one account, the reference therefore keeps
    // its own prefix.
    if (found) return std::nullopt;
    found = candidate;
  }
  return found;
}

// Moves cuals from one prefix to another, each distinct prefix looked up once.
class PrefixMove {
 public:
  // Keeps references to both arguments, so the table and the set have to outlive this object, and
  // the set must be complete before the first lookup because results are remembered.
  PrefixMove(const ConnectorTypeTable& types, const std::set<std::string>& fetched)
      : types_(types), fetched_(fetched) {}

  std::string text(const std::string& text) {
    const std::string prefix = core::model::cual::Cual(text).prefix();
    const std::optional<std::string>& to = target(prefix);
    return to ? *to + text.substr(prefix.size()) : text;
  }
  core::model::cual::Cual cual_value(const core::model::cual::Cual& cual) {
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
    // A prefix that was fetched itself needs no move. The empty result is stored too, so failed
    // searches are not repeated and the message below is logged once per prefix.
    if (!fetched_.contains(prefix)) to = same_account_prefix(types_, prefix, fetched_);
    if (to) {
      logging::debug(log_targets::kCorbelLib, "references to {} are taken as references to {}",
                     prefix, *to);
    }
    // The returned reference stays valid while more prefixes are added, since std::map does not
    // move its elements.
    return targets_.emplace(prefix, std::move(to)).first->second;
  }

  const ConnectorTypeTable& types_;
  const std::set<std::string>& fetched_;
  std::map<std::string, std::optional<std::string>> targets_;
};

// "xy12345 (sf)" for each prefix of the graph's connectors whose type names accounts, and the
// other prefixes as they are.
std::vector<std::string> graph_accounts(const ConnectorTypeTable& types,
                                        const core::graph::AccessGraph& graph) {
  std::vector<std::string> out;
  for (const auto& [prefix, connector] : graph.translator().cual_prefixes.pairs()) {
    // A connector without a prefix of its own has no account to show.
    if (!prefix) continue;
    out.push_back(fmt::format("{} ({})", shown_account(types, *prefix), connector));
  }
  return out;
}

}  // namespace

std::vector<ReferenceTables> match_reference_accounts(core::graph::FetchedConnectorData& fetched,
                                                      const ConnectorTypeTable& types) {
  // All prefixes are gathered in a first pass, since a references-only connector may come before
  // the connector whose account it names.
  std::set<std::string> prefixes;
  for (const auto& [data, connector] : fetched) {
    if (data.cual_prefix) prefixes.insert(*data.cual_prefix);
  }
  PrefixMove move(types, prefixes);
  std::vector<ReferenceTables> out;
  for (auto& [data, connector] : fetched) {
    // Connectors that own cuals keep their references unchanged, and those without references get
    // no entry in the result.
    if (data.cual_prefix || data.asset_references.empty()) continue;
    ReferenceTables tables{.connector = connector, .tables = {}};
    tables.tables.reserve(data.asset_references.size());
    for (auto& reference : data.asset_references) {
      try {
        reference.cual = move.cual_value(reference.cual);
        for (auto* set : {&reference.child_of, &reference.parent_of, &reference.derived_from,
                          &reference.derived_to}) {
          // Built aside and swapped in when complete, so a text that throws leaves its set whole.
          // The cual and the sets handled before it keep their moved form.
          core::connectors::CualTextSet moved;
          for (const auto& text : *set) moved.insert(move.text(text));
          *set = std::move(moved);
        }
      } catch (const std::exception&) {
        // A cual that does not parse stays as it is; the graph build reports it.
      }
      // Outside the try block, so a reference that could not be fully moved still counts as a
      // table in the later warning.
      tables.tables.push_back(reference.cual);
    }
    out.push_back(std::move(tables));
  }
  return out;
}

void warn_about_unreached_references(const std::vector<ReferenceTables>& references,
                                     const core::graph::AccessGraph& graph,
                                     const std::map<std::string, std::string>& types,
                                     const ConnectorTypeTable& connector_types,
                                     diagnostics::Sink& sink) {
  for (const auto& [connector, tables] : references) {
    std::size_t reached = 0;
    std::set<std::string> accounts;
    for (const auto& table : tables) {
      // Recorded for reached and unreached tables alike, so the warning lists every account the
      // connector names, each once and sorted by the set.
      accounts.insert(shown_account(connector_types, table.prefix()));
      try {
        const auto name = graph.translator().cual_to_asset_name(table);
        if (graph.store().resolve_end(name)) ++reached;
      } catch (const std::exception&) {
        // A table of an account no connector has reaches nothing.
      }
    }
    // Exactly half is enough to stay quiet: 2 of 4 gives 4 >= 4 and no warning, while 2 of 5 gives
    // 4 < 5 and warns. Doubling avoids the rounding of an integer division.
    if (tables.empty() || reached * 2 >= tables.size()) continue;
    const auto type = types.find(connector);
    events::emit(sink, events::ReferencesMostlyOutsideGraph{
                           .connector = connector,
                           .type = type == types.end() ? std::string() : type->second,
                           .tables = tables.size(),
                           .reached = reached,
                           .reference_accounts = {accounts.begin(), accounts.end()},
                           .graph_accounts = graph_accounts(connector_types, graph)});
  }
}

}  // namespace corbel::engine
