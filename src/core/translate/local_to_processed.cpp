// Fetched connector data to processed records: every connector's effective permissions merged
// into one matrix, then every user, group, asset, tag, policy, asset reference and default policy
// through the translator's own record operations, all sharing one name cache.
//
// The translation has no error result. Connector data that breaks its own rules (a local name no
// record of the connector defines, a required cual no connector owns) loses just the offending
// entry or record, with a warning; optional lineage that points at unconfigured connectors is
// dropped silently, as it is expected.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/model/cell_row_renaming.hpp"
#include "core/model/cual.hpp"
#include "core/model/matrix.hpp"
#include "core/translate/events.hpp"
#include "core/translate/name_cache.hpp"
#include "core/translate/processed_nodes.hpp"
#include "core/translate/translator.hpp"

namespace corbel::core::translate {
namespace {

using model::cual::Cual;

// Merges one connector's effective permissions into the matrix in the order of the connector's
// rows. A user's first row whose every cual resolves to a name of its own is renamed whole
// (each layout and each distinct row once), and so is a row that joins it from another connector
// with names of its own; any other row is merged cell by cell. The rows are
// let go as they are merged: the caller consumes the data.
void merge_connector_permissions(const Translator& translator, NameCache& names,
                                 connectors::LocalEffectivePermissions& local,
                                 const ConnectorNamespace& connector,
                                 translate::ProcessedEffectivePermissions& matrix,
                                 diagnostics::Sink& sink) {
  const NameMap* users = connector_map(translator.local_to_global.users, connector);
  const auto rename = [&names](const Cual& cual_value) -> std::optional<NodeName> {
    try {
      return names.cual_value(cual_value);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  model::CellRowRenamer<Cual, NodeName> renamer(rename);
  model::CellRowRenameJoiner<Cual, NodeName> joiner(rename);
  for (auto& [local_user, row] : local) {
    if (row.empty()) continue;
    const NodeName* user = find_name(users, local_user);
    if (user == nullptr) {
      events::emit(sink, events::UnknownUserPermissionsLeftOut{
                             .user = describe("user", local_user, connector)});
      continue;
    }
    if (auto made = matrix.find(*user); made == matrix.end()) {
      if (auto renamed = renamer.rename(row)) {
        matrix.emplace(*user, std::move(*renamed));
        row = {};
        continue;
      }
    } else if (auto joined = joiner.join(made->second, row)) {
      // The user's row from another connector, joined with this one side by side.
      made->second = std::move(*joined);
      row = {};
      continue;
    }
    model::CellRow<NodeName>* target = nullptr;
    std::size_t unresolved = 0;
    std::string first_error;
    for (const auto& [cual_value, permissions] : row) {
      NodeName asset;
      try {
        asset = names.cual_value(cual_value);
      } catch (const std::exception& e) {
        if (unresolved++ == 0) first_error = error_text(e);
        continue;
      }
      if (target == nullptr) {
        target = &matrix[*user];
        target->reserve(target->size() + row.size());
      }
      if (!target->try_emplace(asset, permissions)) {
        model::merge_effective_permission_cells((*target)[asset], permissions);
      }
    }
    row = {};
    if (unresolved > 0) {
      events::emit(sink,
                   events::PermissionCellsLeftOut{.count = unresolved,
                                                  .user = describe("user", local_user, connector),
                                                  .first_reason = first_error});
    }
  }
}

// One timed step: translates the raw records in order and appends the results to `output`. A
// record that cannot be translated is left out with a warning.
template <class Raw, class Processed, class Translate>
void translate_step(diagnostics::Sink& sink, const char* label, std::vector<Raw>& raw,
                    std::vector<Processed>& output, Translate translate) {
  diagnostics::Step step(sink, label);
  output.reserve(output.size() + raw.size());
  for (auto& record : raw) {
    try {
      std::optional<Processed> result = translate(std::move(record));
      if (result) output.push_back(std::move(*result));
    } catch (const std::exception& e) {
      events::emit(sink, events::RecordLeftOut{.reason = error_text(e)});
    }
  }
  raw.clear();
  raw.shrink_to_fit();
  step.done();
}

}  // namespace

translate::ProcessedConnectorData Translator::local_to_processed_data(
    ConnectorDataList data, diagnostics::Sink& sink) const {
  NameCache names(*this);
  std::size_t assets = 0;
  for (const auto& [connector_data, connector] : data) {
    assets += connector_data.assets.size() + connector_data.asset_references.size();
  }
  names.reserve(assets);
  translate::ProcessedEffectivePermissions matrix;
  {
    diagnostics::Step step(sink, "translate ep axes");
    for (auto& [connector_data, connector] : data) {
      merge_connector_permissions(*this, names, connector_data.effective_permissions, connector,
                                  matrix, sink);
    }
    step.done();
  }

  translate::ProcessedConnectorData out;
  out.effective_permissions = std::move(matrix);
  for (auto& [d, connector] : data) {
    const ConnectorNamespace& c = connector;
    auto wrap = [](auto processed) { return std::optional(std::move(processed)); };
    translate_step(sink, "translate users", d.users, out.users, [&](connectors::RawUser r) {
      return wrap(translate_user(std::move(r), c, sink, &names));
    });
    translate_step(sink, "translate groups", d.groups, out.groups, [&](connectors::RawGroup r) {
      return wrap(translate_group(std::move(r), c, sink, &names));
    });
    translate_step(sink, "translate assets", d.assets, out.assets, [&](connectors::RawAsset r) {
      return wrap(translate_asset(std::move(r), c, sink, &names));
    });
    translate_step(sink, "translate tags", d.tags, out.tags, [&](connectors::RawTag r) {
      return wrap(translate_tag(std::move(r), c, sink, &names));
    });
    translate_step(sink, "translate policies", d.policies, out.policies,
                   [&](connectors::RawPolicy r) {
                     return wrap(translate_policy(std::move(r), c, sink, &names));
                   });
    // References are timed under the assets' label as well.
    translate_step(sink, "translate assets", d.asset_references, out.asset_references,
                   [&](connectors::RawAssetReference r) {
                     return translate_asset_reference(std::move(r), c, sink, &names);
                   });
    translate_step(sink, "translate default policies", d.default_policies, out.default_policies,
                   [&](connectors::RawDefaultPolicy r) {
                     return wrap(translate_default_policy(std::move(r), c, sink, &names));
                   });
    // The emptied data is dropped as soon as its connector is done.
    d = connectors::ConnectorData{};
  }
  return out;
}

}  // namespace corbel::core::translate
