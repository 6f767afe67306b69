// Every API route through a running server on the small fixture graph, with its exact answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/graph/queries/reachability.hpp"
#include "explore/api/answer_json.hpp"
#include "explore/api/walks.hpp"
#include "explore_fixture.hpp"

namespace corbel::explore::testing {
namespace {

using nlohmann::json;

// A short label of a NodeSummary: the user, group or tag name, or the asset's path.
std::string label(const json& summary) {
  const std::string kind = summary.begin().key();
  const json& fields = summary.begin().value();
  const json& name = fields.at("name").begin().value();
  if (kind == "Asset") {
    std::string out;
    for (const auto& segment : name.at("path"))
      out += (out.empty() ? "" : "/") + segment.get<std::string>();
    return out;
  }
  if (name.is_string()) return name.get<std::string>();
  return name.at("name").get<std::string>();
}

std::string path_label(const json& path) {
  std::string out;
  for (const auto& node : path) out += (out.empty() ? "" : ">") + label(node);
  return out;
}

std::string joined(std::vector<std::string> items, const std::string& sep, bool sort = true) {
  if (sort) std::sort(items.begin(), items.end());
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : sep) + i;
  return out;
}

// One line per entry of an answer, in a form that shows every node, path and privilege; entries
// are sorted unless `keep_order` (the node lists, whose order is defined).
std::string describe(const json& answer, bool keep_order) {
  if (answer.is_object()) {
    std::vector<std::string> parts;
    for (const char* key : {"direct", "via_lineage", "via_hierarchy"}) {
      std::vector<std::string> tags;
      for (const auto& t : answer.at(key)) tags.push_back(label(t));
      parts.push_back(std::string(key) + ": " + joined(tags, ","));
    }
    return joined(parts, "; ", false);
  }
  std::vector<std::string> entries;
  bool ordered = keep_order;
  for (const auto& entry : answer) {
    if (!entry.contains("node")) {
      entries.push_back(label(entry));
      continue;
    }
    ordered = false;
    std::vector<std::string> detail;
    if (entry.contains("paths")) {
      for (const auto& p : entry.at("paths")) detail.push_back(path_label(p));
    } else if (entry.contains("privileges")) {
      for (const auto& p : entry.at("privileges"))
        detail.push_back(p.at("privilege").get<std::string>() + " " + p.at("mode").dump());
    } else {
      for (const auto& a : entry.at("associations")) detail.push_back(label(a));
    }
    entries.push_back(label(entry.at("node")) + " <- " + joined(detail, " | "));
  }
  return joined(entries, "\n", !ordered);
}

// The entries of a list answer as their compact texts, sorted.
std::vector<std::string> sorted_entries(const nlohmann::ordered_json& answer) {
  std::vector<std::string> out;
  for (const auto& entry : answer) out.push_back(entry.dump());
  std::sort(out.begin(), out.end());
  return out;
}

class ApiRoutes : public ExploreServerTest {};

TEST_F(ApiRoutes, EveryRouteAnswersItsRecords) {
  const std::string alice = id_of(NodeName::user("alice"));
  const std::string bob = id_of(NodeName::user("bob"));
  const std::string carol = id_of(NodeName::user("carol"));
  const std::string dave = id_of(NodeName::user("dave"));
  const std::string analysts = id_of(NodeName::group("analysts", "sf"));
  const std::string admins = id_of(NodeName::group("admins", "sf"));
  const std::string ring_a = id_of(NodeName::group("ring_a", "sf"));
  const std::string pii = id_of(NodeName::tag("pii"));
  const std::string internal = id_of(NodeName::tag("internal"));
  const std::string db = id_of(sf_asset({"DB"}, "DATABASE"));
  const std::string t = id_of(sf_asset({"DB", "S", "T"}, "TABLE"));
  const std::string v = id_of(sf_asset({"DB", "S", "V"}, "VIEW"));
  const std::string w = id_of(sf_asset({"DB", "S", "W"}, "TABLE"));

  struct Case {
    std::string label;
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      // Node lists, sorted by node name: users, groups, assets (by type, then path), tags.
      {"all nodes but the policy", "/api/nodes",
       "alice\nbob\ncarol\ndave\nadmins\nanalysts\nring_a\nring_b\nDB\nDB/S\nDB/S/T\nDB/S/W\n"
       "DB/S/V\ninternal\npii"},
      {"users", "/api/users", "alice\nbob\ncarol\ndave"},
      {"groups", "/api/groups", "admins\nanalysts\nring_a\nring_b"},
      {"assets", "/api/assets", "DB\nDB/S\nDB/S/T\nDB/S/W\nDB/S/V"},
      {"tags", "/api/tags", "internal\npii"},

      // Users: Allow permissions only, tags of allowed assets, groups.
      {"assets of alice: the denied INSERT is left out", "/api/user/" + alice + "/assets",
       "DB/S/T <- SELECT \"Allow\""},
      {"assets of carol: denied only", "/api/user/" + carol + "/assets", ""},
      {"assets of dave: another mode only", "/api/user/" + dave + "/assets", ""},
      {"tags of alice", "/api/user/" + alice + "/tags", "internal <- DB/S/T\npii <- DB/S/T"},
      {"tags of bob: through lineage and the hierarchy", "/api/user/" + bob + "/tags",
       "internal <- DB/S/V\npii <- DB/S/V"},
      {"tags of carol", "/api/user/" + carol + "/tags", ""},
      {"direct groups of alice", "/api/user/" + alice + "/direct_groups", "admins\nanalysts"},
      {"inherited groups of alice: the longer chain only",
       "/api/user/" + alice + "/inherited_groups", "admins <- alice>analysts>admins"},
      {"inherited groups of carol: the ring ends", "/api/user/" + carol + "/inherited_groups",
       "ring_b <- carol>ring_a>ring_b"},
      {"dave belongs to nothing", "/api/user/" + dave + "/direct_groups", ""},

      // Groups, both directions of membership.
      {"direct groups of analysts", "/api/group/" + analysts + "/direct_groups", "admins"},
      {"inherited groups of analysts", "/api/group/" + analysts + "/inherited_groups", ""},
      {"inherited groups of a ring", "/api/group/" + ring_a + "/inherited_groups", ""},
      {"direct member groups of admins", "/api/group/" + admins + "/direct_members_groups",
       "analysts"},
      {"direct member users of admins", "/api/group/" + admins + "/direct_members_users",
       "alice\nbob"},
      {"direct member users of analysts", "/api/group/" + analysts + "/direct_members_users",
       "alice"},
      {"all members of admins, every chain", "/api/group/" + admins + "/all_members",
       "alice <- admins>alice | admins>analysts>alice\nbob <- admins>bob"},
      {"all members of a ring", "/api/group/" + ring_a + "/all_members", "carol <- ring_a>carol"},

      // Tags.
      {"direct assets of pii", "/api/tag/" + pii + "/direct_assets", "DB/S/T"},
      {"all assets of pii, down the lineage", "/api/tag/" + pii + "/all_assets",
       "DB/S/T <- pii>DB/S/T\nDB/S/V <- pii>DB/S/T>DB/S/V\nDB/S/W <- pii>DB/S/T>DB/S/V>DB/S/W"},
      {"all assets of internal, removed at W", "/api/tag/" + internal + "/all_assets",
       "DB <- internal>DB\nDB/S <- internal>DB>DB/S\nDB/S/T <- internal>DB>DB/S>DB/S/T\n"
       "DB/S/V <- internal>DB>DB/S>DB/S/V"},
      {"direct assets of internal", "/api/tag/" + internal + "/direct_assets", "DB"},
      {"users of pii: allowed on T or V, not carol or dave", "/api/tag/" + pii + "/users",
       "alice\nbob"},
      {"users of internal", "/api/tag/" + internal + "/users", "alice\nbob"},

      // Assets.
      {"hierarchy upstream of T", "/api/asset/" + t + "/hierarchy_upstream",
       "DB <- DB/S/T>DB/S>DB\nDB/S <- DB/S/T>DB/S"},
      {"hierarchy downstream of T", "/api/asset/" + t + "/hierarchy_downstream", ""},
      {"hierarchy downstream of DB", "/api/asset/" + db + "/hierarchy_downstream",
       "DB/S <- DB>DB/S\nDB/S/T <- DB>DB/S>DB/S/T\nDB/S/V <- DB>DB/S>DB/S/V\n"
       "DB/S/W <- DB>DB/S>DB/S/W"},
      {"lineage downstream of T", "/api/asset/" + t + "/lineage_downstream",
       "DB/S/V <- DB/S/T>DB/S/V\nDB/S/W <- DB/S/T>DB/S/V>DB/S/W"},
      {"lineage upstream of W", "/api/asset/" + w + "/lineage_upstream",
       "DB/S/T <- DB/S/W>DB/S/V>DB/S/T\nDB/S/V <- DB/S/W>DB/S/V"},
      {"lineage upstream of T", "/api/asset/" + t + "/lineage_upstream", ""},
      {"users of T: Allow only", "/api/asset/" + t + "/users", "alice <- SELECT \"Allow\""},
      {"users of W: another mode is no access", "/api/asset/" + w + "/users", ""},
      {"all users of T and what derives from it", "/api/asset/" + t + "/all_users",
       "alice <- DB/S/T\nbob <- DB/S/V"},
      {"all users of V", "/api/asset/" + v + "/all_users", "bob <- DB/S/V"},
      {"tags of T", "/api/asset/" + t + "/tags",
       "direct: pii; via_lineage: ; via_hierarchy: internal"},
      {"tags of V", "/api/asset/" + v + "/tags",
       "direct: ; via_lineage: pii; via_hierarchy: internal"},
      {"tags of W: internal removed there", "/api/asset/" + w + "/tags",
       "direct: ; via_lineage: pii; via_hierarchy: "},
      {"tags of DB", "/api/asset/" + db + "/tags",
       "direct: internal; via_lineage: ; via_hierarchy: "},
  };
  for (const Case& c : cases) {
    auto r = get(c.path);
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(r->status, 200) << c.label << ": " << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << c.label;
    // Only the node lists have a defined order.
    const bool node_list = c.path.find("/api/", 0) == 0 && c.path.find('/', 5) == std::string::npos;
    EXPECT_EQ(describe(json::parse(r->body), node_list), c.expected) << c.label;
  }
}

// The records' exact bytes: compact, keys in their order, tagged kinds, lower-case ids.
TEST_F(ApiRoutes, AnswersAreCompactJsonInTheRecordsKeyOrder) {
  const std::string alice = id_of(NodeName::user("alice"));
  const std::string t = id_of(sf_asset({"DB", "S", "T"}, "TABLE"));
  const std::string pii = id_of(NodeName::tag("pii"));
  const std::string internal = id_of(NodeName::tag("internal"));
  const std::string t_summary =
      R"({"Asset":{"name":{"Asset":{"connector":"sf","asset_type":"TABLE","path":["DB","S","T"]}},"id":")" +
      t + R"(","asset_type":"TABLE","connectors":["sf"]}})";
  const std::string alice_summary =
      R"({"User":{"name":{"User":"alice"},"id":")" + alice + R"(","connectors":["sf"]}})";

  struct Case {
    std::string path;
    std::string body;
  };
  const Case cases[] = {
      {"/api/tags",
       R"([{"Tag":{"name":{"Tag":"internal"},"id":")" + internal +
           R"(","description":"company only","pass_through_hierarchy":true,"pass_through_lineage":false,"connectors":["sf"]}},)"
           R"({"Tag":{"name":{"Tag":"pii"},"id":")" +
           pii +
           R"(","description":null,"pass_through_hierarchy":false,"pass_through_lineage":true,"connectors":["sf"]}}])"},
      {"/api/user/" + alice + "/assets",
       R"([{"node":)" + t_summary +
           R"(,"privileges":[{"privilege":"SELECT","mode":"Allow","reasons":["read_t"]}]}])"},
      {"/api/asset/" + t + "/users",
       R"([{"node":)" + alice_summary +
           R"(,"privileges":[{"privilege":"SELECT","mode":"Allow","reasons":["read_t"]}]}])"},
      {"/api/user/" + alice + "/inherited_groups",
       R"([{"node":{"Group":{"name":{"Group":{"name":"admins","origin":"sf"}},"id":")" +
           id_of(NodeName::group("admins", "sf")) + R"(","connectors":["sf"]}},"paths":[[)" +
           alice_summary +
           R"(,{"Group":{"name":{"Group":{"name":"analysts","origin":"sf"}},"id":")" +
           id_of(NodeName::group("analysts", "sf")) +
           R"(","connectors":["sf"]}},{"Group":{"name":{"Group":{"name":"admins","origin":"sf"}},"id":")" +
           id_of(NodeName::group("admins", "sf")) + R"(","connectors":["sf"]}}]]}])"},
      {"/api/user/" + alice + "/tags",
       R"([{"node":{"Tag":{"name":{"Tag":"internal"},"id":")" + internal +
           R"(","description":"company only","pass_through_hierarchy":true,"pass_through_lineage":false,"connectors":["sf"]}},"associations":[)" +
           t_summary + R"(]},{"node":{"Tag":{"name":{"Tag":"pii"},"id":")" + pii +
           R"(","description":null,"pass_through_hierarchy":false,"pass_through_lineage":true,"connectors":["sf"]}},"associations":[)" +
           t_summary + "]}]"},
  };
  for (const Case& c : cases) {
    auto r = get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 200) << c.path;
    // Compact: the body is its own compact form. Key order: ordered parses compare it too. The
    // entries of a list taken from a map come in no defined order, so they are compared sorted.
    const auto got = nlohmann::ordered_json::parse(r->body);
    EXPECT_EQ(r->body, got.dump()) << c.path;
    EXPECT_EQ(sorted_entries(got), sorted_entries(nlohmann::ordered_json::parse(c.body)))
        << c.path << "\n"
        << r->body;
  }
}

// A list long enough to be written on several threads comes out whole, in name order, with every
// entry once; a second request gives the same bytes.
TEST_F(ProjectFixture, ALongNodeListIsWholeAndInNameOrder) {
  constexpr int kUsers = 40000;
  ConnectorData data = connector_data("acct");
  std::vector<std::string> names;
  for (int i = 0; i < kUsers; ++i) {
    // Inserted out of name order, so the answer's order comes from the sort.
    const int n = (i * 7919) % kUsers;
    char name[16];
    std::snprintf(name, sizeof(name), "u%05d", n);
    names.emplace_back(name);
    data.users.push_back(raw_user(name));
  }
  std::sort(names.begin(), names.end());
  const Router app = explore_app(std::make_shared<const AccessGraph>(build({{data, "sf"}})));
  const HttpResponse first = app.handle("GET", "/api/users");
  ASSERT_EQ(first.status, 200);
  const auto answer = json::parse(first.payload());
  ASSERT_EQ(answer.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(label(answer[i]), names[i]) << i;
  }
  EXPECT_EQ(app.handle("GET", "/api/users").payload(), first.payload());
}

// The path answers are written as text; they are the compact form of their JSON records, for the
// walks of every route from every node of the fixture graph.
TEST_F(ExploreServerTest, PathAnswersAreTheCompactFormOfTheirRecords) {
  const AccessGraph& g = *graph_;
  std::size_t entries = 0;
  for (const auto& [index, node] : g.iter_nodes()) {
    const auto member_of = queries::edges_of({EdgeType::MemberOf});
    const auto all_walks = {
        queries::matching_paths_to_descendants(g, index, member_of, is_group_node, is_group_node, 2,
                                               std::nullopt),
        queries::matching_paths_to_descendants(g, index, queries::edges_of({EdgeType::Includes}),
                                               is_group_node, is_user_node, std::nullopt,
                                               std::nullopt),
        queries::matching_paths_to_descendants(g, index, queries::edges_of({EdgeType::ParentOf}),
                                               is_asset_node, is_asset_node, std::nullopt,
                                               std::nullopt),
        queries::matching_paths_to_descendants(g, index, queries::edges_of({EdgeType::DerivedFrom}),
                                               is_asset_node, is_asset_node, std::nullopt,
                                               std::nullopt),
        queries::matching_paths_to_descendants(
            g, index,
            queries::edges_of({EdgeType::AppliedTo, EdgeType::ParentOf, EdgeType::DerivedTo}),
            is_asset_node, is_asset_node, 1, std::nullopt),
    };
    for (const auto& found : all_walks) {
      entries += found.size();
      EXPECT_EQ(nodes_with_paths_text(g, found), compact(nodes_with_paths_json(g, found)))
          << node.get().name().display();
    }
  }
  EXPECT_GT(entries, 10u);
}

}  // namespace
}  // namespace corbel::explore::testing
