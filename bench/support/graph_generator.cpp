/*
 * Generates a seeded synthetic access graph and loads it into the structures the benchmarks work
 * on. generate_graph_data writes flat lists of nodes, edges and permission cells; its steps find
 * each other's nodes through vectors of positions in the node list, so assets, groups and users
 * must exist before the steps that link to them. Random picks share one generator, so adding or
 * moving a draw changes those after it. build_store turns the lists into a graph, and
 * build_access_graph adds the permission matrix and the translator on top of it.
 */
#include "support/graph_generator.hpp"

#include <algorithm>
#include <random>
#include <string>

#include "core/graph/matrix_sharing.hpp"

namespace corbel::bench {

namespace model = core::model;
namespace graph = core::graph;

namespace {

const std::string kConnector = "snowflake_main";

model::CorbelNode asset(const std::vector<std::string>& path, const std::string& type) {
  model::NodeName name = model::NodeName::asset(kConnector, model::AssetType{type}, path);
  return model::AssetAttributes{name,
                                model::node_id_for(name),
                                model::AssetType{type},
                                {{"owner", "SYSADMIN"}},
                                {kConnector}};
}

// Adds a relation as two edges, the second reversed and with the inverse type, so that it can be
// followed from either end.
void pair(std::vector<model::CorbelEdge>& edges, const model::NodeName& from, model::EdgeType type,
          const model::NodeName& to) {
  edges.push_back({from, to, type});
  edges.push_back({to, from, model::inverse(type)});
}

}  // namespace

GraphSize GraphSize::full_divided_by(std::size_t divisor) {
  // Users and cells shrink by the same divisor, so the number of cells per user stays about the
  // same at every scale.
  GraphSize s;
  s.users /= divisor;
  s.groups /= divisor;
  s.assets /= divisor;
  s.permission_cells /= divisor;
  return s;
}

GraphData generate_graph_data(const GraphSize& size, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  // Gives a number from 0 to n - 1. `n` must be at least 1: for 0, n - 1 would wrap round to the
  // largest value.
  auto pick = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  GraphData data;
  auto& nodes = data.nodes;
  auto& edges = data.edges;

  // Asset hierarchy: 20 databases per full size, 10 schemas each, 100 tables per schema, and the
  // remaining assets as columns spread over the tables.
  const std::size_t databases = std::max<std::size_t>(1, size.assets / 10'000);
  // For 200'000 assets this gives 20 databases, 200 schemas, 20'000 tables and 179'780 columns.
  // The least is 1 database with 10 schemas and 1'000 tables, even when fewer assets are asked
  // for; the comparison below then gives 0 columns where the unsigned subtraction would wrap.
  const std::size_t schemas = databases * 10;
  const std::size_t tables = schemas * 100;
  const std::size_t columns =
      size.assets > databases + schemas + tables ? size.assets - databases - schemas - tables : 0;
  // Positions in `nodes`, not pointers, because the list moves its elements as it grows. Tables
  // are in creation order, a hundred for each schema.
  std::vector<std::uint32_t> table_nodes, column_nodes;
  std::vector<std::uint32_t> database_nodes, schema_nodes;
  for (std::size_t d = 0; d < databases; ++d) {
    std::vector<std::string> db_path{"DB_" + std::to_string(d)};
    database_nodes.push_back(static_cast<std::uint32_t>(nodes.size()));
    nodes.push_back(asset(db_path, "DATABASE"));
    for (std::size_t s = 0; s < 10; ++s) {
      auto schema_path = db_path;
      schema_path.push_back("SCHEMA_" + std::to_string(s));
      schema_nodes.push_back(static_cast<std::uint32_t>(nodes.size()));
      nodes.push_back(asset(schema_path, "SCHEMA"));
      pair(edges, nodes.back().name(), model::EdgeType::ChildOf,
           nodes[database_nodes.back()].name());
      for (std::size_t t = 0; t < 100; ++t) {
        auto table_path = schema_path;
        table_path.push_back("TABLE_" + std::to_string(t));
        table_nodes.push_back(static_cast<std::uint32_t>(nodes.size()));
        nodes.push_back(asset(table_path, "TABLE"));
        pair(edges, nodes.back().name(), model::EdgeType::ChildOf,
             nodes[schema_nodes.back()].name());
      }
    }
  }
  for (std::size_t c = 0; c < columns; ++c) {
    // Columns are dealt out one per table in rounds: with 20'000 tables, column 20'005 is COLUMN_1
    // of table 5. So column_nodes[i] is the first column of table i for the whole first round,
    // which the column lineage and the deepest asset below rely on.
    std::uint32_t table = table_nodes[c % table_nodes.size()];
    // A copy of the table's path, which the column's own segment then extends without changing the
    // table.
    auto path = nodes[table].name().get_if<model::AssetName>()->path.segments;
    path.push_back("COLUMN_" + std::to_string(c / table_nodes.size()));
    column_nodes.push_back(static_cast<std::uint32_t>(nodes.size()));
    nodes.push_back(asset(path, "COLUMN"));
    pair(edges, nodes.back().name(), model::EdgeType::ChildOf, nodes[table].name());
  }
  // Lineage: chains of ten tables, each derived from the one before (lineage edges name the
  // upstream table without its type, as lineage sources do).
  for (std::size_t i = 1; i < table_nodes.size(); ++i) {
    // Every tenth table starts a new chain: tables 0 to 9 form the first, 10 to 19 the second. As
    // a schema has 100 tables, no chain crosses into another schema.
    if (i % 10 == 0) continue;
    const auto& from = nodes[table_nodes[i]].name();
    model::NodeName upstream = nodes[table_nodes[i - 1]].name().typeless();
    edges.push_back({from, upstream, model::EdgeType::DerivedFrom});
    edges.push_back({upstream, from, model::EdgeType::DerivedTo});
  }

  // Groups nested as a tree of four children per group, plus one cycle back to the root.
  std::vector<std::uint32_t> group_nodes;
  for (std::size_t g = 0; g < size.groups; ++g) {
    model::NodeName name = model::NodeName::group("ROLE_" + std::to_string(g), kConnector);
    group_nodes.push_back(static_cast<std::uint32_t>(nodes.size()));
    nodes.push_back(model::GroupAttributes{name, model::node_id_for(name), {}, {kConnector}});
    // Groups 1 to 4 are members of group 0, groups 5 to 8 of group 1, and so on. The parent's
    // number is always lower, so its node already exists.
    if (g > 0) pair(edges, name, model::EdgeType::MemberOf, nodes[group_nodes[(g - 1) / 4]].name());
  }
  // The last group leads up to the root through its parents, so making the root a member of it
  // closes a loop that walks over memberships have to cope with. With a single group this would be
  // a membership in itself.
  if (size.groups > 1) {
    pair(edges, nodes[group_nodes[0]].name(), model::EdgeType::MemberOf,
         nodes[group_nodes.back()].name());
  }

  // Users, each a member of three groups.
  std::vector<std::uint32_t> user_nodes;
  for (std::size_t u = 0; u < size.users; ++u) {
    std::string email = "user" + std::to_string(u) + "@example.com";
    model::NodeName name = model::NodeName::user(email);
    user_nodes.push_back(static_cast<std::uint32_t>(nodes.size()));
    // build_access_graph reads the login back as the user's local name, so each user needs one and
    // it must be unique.
    nodes.push_back(model::UserAttributes::new_user(
        name,
        {model::UserIdentifier::email(email),
         model::UserIdentifier::full_name("User " + std::to_string(u))},
        {{"login", "USER" + std::to_string(u)}}, kConnector));
    // Drawn with replacement, so a user may get the same group twice and end up in fewer than
    // three.
    for (int k = 0; k < 3 && !group_nodes.empty(); ++k) {
      pair(edges, name, model::EdgeType::MemberOf,
           nodes[group_nodes[pick(group_nodes.size())]].name());
    }
  }

  // Policies: one per group, granted to it and governing twenty tables.
  for (std::size_t p = 0; p < size.groups; ++p) {
    model::NodeName name = model::NodeName::policy("POLICY_" + std::to_string(p), kConnector);
    nodes.push_back(model::PolicyAttributes{
        name, model::node_id_for(name), {"SELECT", "USAGE"}, true, false, {kConnector}});
    pair(edges, name, model::EdgeType::GrantedTo, nodes[group_nodes[p]].name());
    // These draws may repeat a table as well, so a policy can govern fewer than twenty different
    // ones.
    for (int k = 0; k < 20; ++k) {
      pair(edges, name, model::EdgeType::Governs,
           nodes[table_nodes[pick(table_nodes.size())]].name());
    }
  }

  // Tags: every database, the first schema of each database and one table in ten carry tags.
  std::vector<std::uint32_t> tag_nodes;
  for (int t = 0; t < 100; ++t) {
    model::NodeName name = model::NodeName::tag("tag_" + std::to_string(t));
    tag_nodes.push_back(static_cast<std::uint32_t>(nodes.size()));
    nodes.push_back(model::TagAttributes{name,
                                         model::node_id_for(name),
                                         "synthetic",
                                         std::to_string(t),
                                         t % 2 == 0,
                                         t % 3 == 0,
                                         {kConnector}});
  }
  // Database d takes tag d and its first schema the next one, wrapping after 100. Each database
  // has ten schemas, so schema_nodes[d * 10] is its first: database 3 gets tag 3, and
  // schema_nodes[30] gets tag 4.
  for (std::size_t d = 0; d < database_nodes.size(); ++d) {
    pair(edges, nodes[tag_nodes[d % 100]].name(), model::EdgeType::AppliedTo,
         nodes[database_nodes[d]].name());
    pair(edges, nodes[tag_nodes[(d + 1) % 100]].name(), model::EdgeType::AppliedTo,
         nodes[schema_nodes[d * 10]].name());
  }
  // The step of ten lands on the tables that start a lineage chain.
  for (std::size_t i = 0; i < table_nodes.size(); i += 10) {
    pair(edges, nodes[tag_nodes[pick(100)]].name(), model::EdgeType::AppliedTo,
         nodes[table_nodes[i]].name());
  }
  // The first column of every table follows its table's lineage, and the first column of each
  // chain's first table carries a tag that passes along lineage.
  for (std::size_t i = 0; i < table_nodes.size() && i < column_nodes.size(); ++i) {
    const auto& column = nodes[column_nodes[i]].name();
    if (i % 10 == 0) {
      // Picks one of the tags 0, 3, 6 up to 96, those created with t % 3 == 0. Table 20 gives tag
      // 6, and table 330 begins again at tag 0.
      pair(edges, nodes[tag_nodes[3 * ((i / 10) % 33)]].name(), model::EdgeType::AppliedTo, column);
    } else {
      pair(edges, column, model::EdgeType::DerivedFrom, nodes[column_nodes[i - 1]].name());
    }
  }
  // One removal under the first database.
  pair(edges, nodes[tag_nodes[0]].name(), model::EdgeType::RemovedFrom,
       nodes[schema_nodes[1]].name());

  // Default policies: one per database, for its tables, granted to a group.
  for (std::size_t d = 0; d < database_nodes.size() && !group_nodes.empty(); ++d) {
    const model::NodeName& root = nodes[database_nodes[d]].name();
    const model::NodeName& grantee = nodes[group_nodes[d % group_nodes.size()]].name();
    // The pattern has two levels because a table lies two steps below its database, with the
    // schema between them.
    model::NodeName name =
        model::NodeName::default_policy(root, "/*/*", model::AssetType{"TABLE"}, grantee);
    nodes.push_back(model::DefaultPolicyAttributes{name,
                                                   model::node_id_for(name),
                                                   {"SELECT"},
                                                   "/*/*",
                                                   {},
                                                   model::AssetType{"TABLE"},
                                                   {kConnector}});
    edges.push_back({name, root, model::EdgeType::ProvidedDefaultForChildren});
    edges.push_back({name, grantee, model::EdgeType::GrantedTo});
  }

  // Effective permissions: the same number of cells for every user, on tables and columns.
  const std::size_t per_user = size.users == 0 ? 0 : size.permission_cells / size.users;
  // Tables come first and columns after them, so a cell can fall on either kind.
  std::vector<std::uint32_t> grantable = table_nodes;
  grantable.insert(grantable.end(), column_nodes.begin(), column_nodes.end());
  data.cells.reserve(per_user * size.users);
  for (std::size_t u = 0; u < size.users; ++u) {
    std::size_t first = pick(grantable.size());
    for (std::size_t k = 0; k < per_user; ++k) {
      // Strides through the list from a random start: with 1'000 grantable assets and a start of
      // 5, the targets are 5, 924, 843 and so on. 7919 is prime, so no target repeats within one
      // user until the whole list has been used, unless the list's length is a multiple of 7919.
      std::uint32_t target = grantable[(first + k * 7919) % grantable.size()];
      model::EffectivePermissionSet cell;
      cell.insert(
          model::EffectivePermission("SELECT", model::PermissionMode::allow(),
                                     {"granted to ROLE_" + std::to_string(u % size.groups)}));
      // Cells 0, 4, 8 and so on hold a second permission, a denial, so that both modes and cells
      // of two sizes occur.
      if (k % 4 == 0)
        cell.insert(model::EffectivePermission("INSERT", model::PermissionMode::deny(), {}));
      data.cells.push_back({user_nodes[u], target, std::move(cell)});
    }
  }

  // The deepest asset: the first column of the last table of the first lineage chain.
  std::size_t deep = std::min<std::size_t>(9, table_nodes.size() - 1);
  // Table 9 ends the first chain, with nine tables upstream, and its first column follows nine
  // columns in the same way. With fewer than ten columns, the table itself is used.
  data.deep_asset = deep < column_nodes.size() ? nodes[column_nodes[deep]].name()
                                               : nodes[table_nodes[deep]].name();
  data.sample_user = user_nodes.empty() ? model::NodeName() : nodes[user_nodes[0]].name();
  return data;
}

graph::Graph build_store(const GraphData& data) {
  graph::Graph store;
  // All nodes go in before the first edge, so both ends of an edge are present by the time it is
  // added.
  for (const auto& node : data.nodes) store.add_node(node);
  for (const auto& edge : data.edges) store.add_edge(edge);
  return store;
}

graph::AccessGraph build_access_graph(const GraphData& data) {
  graph::Graph store = build_store(data);
  model::EffectivePermissionMatrix<model::UserIndex, model::AssetIndex> plain;
  // A cell names its user and asset by position in data.nodes, while the matrix is keyed by the
  // store's own indices, so each is looked up by name. A name that is not in the store makes at()
  // throw.
  for (const auto& cell : data.cells) {
    auto user = store.nodes.users.at(data.nodes[cell.user_node].name());
    auto asset = store.nodes.assets.at(data.nodes[cell.asset_node].name());
    auto [it, added] =
        plain[model::UserIndex{user}].try_emplace(model::AssetIndex{asset}, cell.permissions);
    // try_emplace leaves an existing cell as it was, so when a user has two cells on one asset,
    // the later one has to be merged in or its permissions would be lost.
    if (!added) model::merge_effective_permission_cells(it->second, cell.permissions);
  }
  // The rows in the shared form, as the graph build leaves them.
  auto sharer = graph::matrix_row_sharer(store.graph);
  graph::GraphMatrix matrix;
  matrix.reserve(plain.size());
  for (auto& [user, row] : plain) {
    matrix.emplace(user, sharer.share(row));
    // Empties each plain row once its shared form exists, so the two forms of the matrix are not
    // both held in full.
    row = {};
  }
  core::translate::Translator translator;
  for (const auto& [name, index] : store.nodes.users) {
    const auto* user = store.graph[index].get_if<model::UserAttributes>();
    const std::string& local = user->metadata.at("login");
    translator.global_to_local.users[kConnector][name] = local;
    translator.local_to_global.users[kConnector][local] = name;
  }
  translator.cual_prefixes.insert(std::string("snowflake://example.snowflakecomputing.com"),
                                  kConnector);
  return graph::AccessGraph(std::move(store), {}, graph::OffsetDateTime::now_utc(),
                            std::move(matrix), std::move(translator));
}

}  // namespace corbel::bench
