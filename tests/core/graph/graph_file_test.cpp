#include "core/graph/file/graph_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>

#include "common/fs.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "graph_fixtures.hpp"
#include "support/test_support.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;
using file::TEST_decode_access_graph;
using file::TEST_encode_access_graph;
namespace {

using fixtures::add;
using fixtures::asset_name;
using fixtures::error_messages;

// ---- byte builders for hand-written graph files ----
std::string u8(unsigned v) { return std::string(1, static_cast<char>(v)); }
std::string le(std::uint64_t v, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}
std::string u16(std::uint64_t v) { return le(v, 2); }
std::string u32(std::uint64_t v) { return le(v, 4); }
std::string u64(std::uint64_t v) { return le(v, 8); }
std::string text(const std::string& s) { return u64(s.size()) + s; }
std::string id_bytes(const NodeId& id, std::uint64_t count = 16) {
  return u64(count) + std::string(reinterpret_cast<const char*>(id.data), 16);
}

// Knobs that make the small fixture malformed in one place.
struct Fixture {
  std::uint64_t node_count = 2;
  std::uint32_t user_kind = 1;
  std::uint32_t hole = 1;
  std::uint32_t edge_property = 1;
  std::uint32_t edge_source = 0;
  std::uint32_t edge_target = 2;
  std::uint32_t edge_type = 7;
  unsigned asset_type_tag = 1;
  std::uint64_t id_count = 16;
  std::string path_segment = "t";
  std::uint32_t user_slot_in_map = 0;
  std::int32_t year = 2024;
  unsigned hour = 13;
  std::uint32_t permission_mode = 0;
  std::uint32_t permission_user = 0;
  bool repeated_keys = false;  // a second entry for the user name and for the connector
  // The matrix in the shared form, which a file written now holds, instead of cell by cell.
  bool shared = false;
  // The version after the shared form's marker (a file written before versions has none).
  std::optional<std::uint32_t> version;
  std::uint32_t reason_text = 1;
  std::uint32_t layout_asset = 2;
  std::uint32_t layout_group = 0;
  bool asset_twice_in_layout = false;
  std::uint64_t default_count = 1;
  std::uint32_t default_cell = 0;
  std::optional<std::uint32_t> exception_position;
  std::uint32_t row = 0;
};

const std::string kMarker(
    "\x89"
    "CORBEL\n",
    8);

// The fixture's matrix in the shared form: texts, cells, layouts, rows, users.
std::string shared_matrix_bytes(const Fixture& f) {
  std::string b = u64(2) + text("SELECT") + text("r");
  b += u64(1) + u64(1) + u32(0) + u32(f.permission_mode) + u64(1) + u32(f.reason_text);
  b += u64(1) + u64(f.asset_twice_in_layout ? 2 : 1) + u32(f.layout_asset) + u32(f.layout_group);
  if (f.asset_twice_in_layout) b += u32(f.layout_asset) + u32(f.layout_group);
  b += u64(1) + u32(0) + u64(f.default_count);
  for (std::uint64_t i = 0; i < f.default_count; ++i) b += u32(f.default_cell);
  b += f.exception_position ? u64(1) + u32(*f.exception_position) + u32(0) : u64(0);
  b += u64(1) + u32(f.permission_user) + u32(f.row);
  return b;
}

const NodeName kUser = NodeName::user("ab");
const NodeName kGraphAsset = asset_name("sf", {"t"}, "T");

std::string user_name_bytes() { return u32(0) + text("ab"); }

std::string fixture_bytes(const Fixture& f = {}) {
  std::string b = f.shared ? kMarker : std::string();
  if (f.shared && f.version) b += u32(0xFFFF'FFFF) + u32(*f.version);
  // graph: present nodes
  b += u64(f.node_count);
  b += u32(f.user_kind) + user_name_bytes() + id_bytes(node_id_for(kUser), f.id_count) +
       u64(0) /* identifiers */ + u64(0) /* metadata */ + u64(1) + text("sf");
  b += u32(2) + u32(2) + text("sf") + u8(f.asset_type_tag) + text("T") + u64(1) +
       text(f.path_segment) + id_bytes(node_id_for(kGraphAsset)) + text("T") + u64(0) + u64(0);
  // vacant node slots, edge property, edge slots
  b += u64(1) + u32(f.hole);
  b += u32(f.edge_property);
  b += u64(2) + u8(0) + u8(1) + u32(f.edge_source) + u32(f.edge_target) + u32(f.edge_type);
  // NodeMap: assets, users, groups, tags, policies, default policies
  b += u64(1) + u32(2) + text("sf") + u8(1) + text("T") + u64(1) + text("t") + u32(2);
  if (f.repeated_keys) {
    b += u64(2) + user_name_bytes() + u32(2) + user_name_bytes() + u32(f.user_slot_in_map);
  } else {
    b += u64(1) + user_name_bytes() + u32(f.user_slot_in_map);
  }
  b += u64(0) + u64(0) + u64(0) + u64(0);
  // NodeIdMap
  b += u64(1) + id_bytes(node_id_for(kGraphAsset)) + u32(2);
  b += u64(1) + id_bytes(node_id_for(kUser)) + u32(0);
  b += u64(0) + u64(0) + u64(0) + u64(0);
  // PartialMatchMapping: names, duplicates
  b += u64(1) + u32(2) + text("sf") + u8(0) + u64(1) + text("t") + u32(2);
  b += u64(0);
  // edge cache
  b += u64(0);
  // last_modified
  b += u8(1) + le(static_cast<std::uint32_t>(f.year), 4) + u16(10) + u8(f.hour) + u8(14) + u8(15) +
       u32(123456789) + u8(0) + u8(0) + u8(0);
  // effective permissions
  if (f.shared) {
    b += shared_matrix_bytes(f);
  } else {
    b += u64(1) + u32(f.permission_user) + u64(1) + u32(2) + u64(1) + text("SELECT") +
         u32(f.permission_mode) + u64(1) + text("r");
  }
  // translator: global_to_local users, groups, policies; local_to_global likewise; prefixes
  b += u64(1) + text("sf") + u64(1) + user_name_bytes() + text("AB") + u64(0) + u64(0);
  b += u64(1) + text("sf") + u64(1) + text("AB") + user_name_bytes() + u64(0) + u64(0);
  if (f.repeated_keys) b += u64(2) + u8(1) + text("old") + text("sf");
  if (!f.repeated_keys) b += u64(1);
  b += u8(1) + text("p") + text("sf");
  return b;
}

// The graph the fixture describes, built through the public operations.
AccessGraph fixture_graph() {
  Graph store;
  NodeIndex user = add(store, fixtures::user_node("ab", "sf"));
  CorbelNode gone = fixtures::user_node("gone", "sf");
  NodeIndex temp = add(store, gone);
  CorbelNode asset = fixtures::asset_node("sf", {"t"}, "T");
  asset.get_if<AssetAttributes>()->connectors.clear();
  NodeIndex a = add(store, asset);
  store.graph.add_edge(user, temp, EdgeType::Other);
  store.graph.add_edge(user, a, EdgeType::TaggedAs);
  store.remove_node(temp);

  OffsetDateTime t;
  t.year = 2024;
  t.ordinal = 10;
  t.hour = 13;
  t.minute = 14;
  t.second = 15;
  t.nanosecond = 123456789;
  GraphMatrix matrix;
  matrix[UserIndex{user}][AssetIndex{a}].insert(
      EffectivePermission("SELECT", PermissionMode::allow(), {"r"}));
  translate::Translator translator;
  translator.global_to_local.users["sf"][kUser] = "AB";
  translator.local_to_global.users["sf"]["AB"] = kUser;
  translator.cual_prefixes.insert(std::string("p"), "sf");
  return AccessGraph(std::move(store), {}, t, std::move(matrix), std::move(translator));
}

// A graph is written with its matrix in the shared form, after the marker and the version; a
// file in the shared form without a version and a file written cell by cell, as earlier versions
// wrote every file, read to the same graph.
TEST(GraphFileBytes, SmallGraphMatchesHandBuiltBytes) {
  Fixture shared;
  shared.shared = true;
  Fixture versioned = shared;
  versioned.version = 2;
  const std::string expected = fixture_bytes(versioned);
  EXPECT_EQ(TEST_encode_access_graph(fixture_graph()), expected);
  // The user name ab is the 14 bytes of the layout's own example.
  EXPECT_NE(expected.find(std::string("\0\0\0\0\x02\0\0\0\0\0\0\0ab", 14)), std::string::npos);
  for (const std::string& bytes : {expected, fixture_bytes(shared), fixture_bytes()}) {
    AccessGraph decoded = TEST_decode_access_graph(bytes);
    EXPECT_EQ(decoded, fixture_graph());
    EXPECT_EQ(decoded.store().graph.node_bound(), 3u);
    EXPECT_FALSE(decoded.store().graph.contains_node(NodeIndex{1}));
    EXPECT_FALSE(decoded.store().graph.contains_edge(EdgeIndex{0}));
  }
}

TEST(GraphFileBytes, EmptyGraph) {
  std::string bytes = TEST_encode_access_graph(AccessGraph());
  std::string expected = kMarker + u32(0xFFFF'FFFF) + u32(2) + u64(0) + u64(0) + u32(1) + u64(0);
  for (int i = 0; i < 6 + 6 + 2; ++i) expected += u64(0);  // maps, typeless names, duplicates
  expected += u64(0) + u8(0);                              // edge cache, no time
  for (int i = 0; i < 5; ++i) expected += u64(0);  // no texts, cells, layouts, rows or users
  for (int i = 0; i < 7; ++i) expected += u64(0);  // translator
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes.size(), 261u);  // the example of graph_file_format.md
  EXPECT_EQ(TEST_decode_access_graph(bytes), AccessGraph());
  // The same graph in the shared form without a version, as files were written before versions.
  EXPECT_EQ(TEST_decode_access_graph(kMarker + expected.substr(16)), AccessGraph());
}

// A version after the marker that this program does not write is refused where it stands.
TEST(GraphFileBytes, AVersionThisProgramDoesNotReadIsRefused) {
  for (const std::uint32_t version : {0u, 1u, 3u, 0xFFFF'FFFFu}) {
    Fixture f;
    f.shared = true;
    f.version = version;
    EXPECT_EQ(error_messages([&] { TEST_decode_access_graph(fixture_bytes(f)); }),
              std::vector<std::string>{"graph file version " + std::to_string(version) +
                                       ", which this program does not read (it reads up to "
                                       "version 2) at byte 12"});
  }
}

TEST(GraphFileBytes, RepeatedKeysReplaceEarlierEntries) {
  Fixture f;
  f.repeated_keys = true;
  EXPECT_EQ(TEST_decode_access_graph(fixture_bytes(f)), fixture_graph());
}

// Bytes after the graph mean the input is not one graph file: two written over each other, or
// another version's.
TEST(GraphFileBytes, ExtraBytesAfterTheRecordAreRefused) {
  const std::string bytes = fixture_bytes();
  EXPECT_EQ(error_messages([&] { TEST_decode_access_graph(bytes + "trailing"); }),
            std::vector<std::string>{"8 bytes after the end of the graph at byte " +
                                     std::to_string(bytes.size())});
  EXPECT_EQ(TEST_decode_access_graph(bytes), fixture_graph());
}

TEST(GraphFileBytes, EveryTruncationFails) {
  Fixture shared;
  shared.shared = true;
  Fixture versioned = shared;
  versioned.version = 2;
  for (const std::string& bytes :
       {fixture_bytes(), fixture_bytes(shared), fixture_bytes(versioned)}) {
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      EXPECT_THROW(TEST_decode_access_graph(std::string_view(bytes).substr(0, n)), Error) << n;
    }
  }
}

TEST(GraphFileBytes, MalformedInputIsRejected) {
  struct Case {
    std::string label;
    Fixture fixture;
    std::string message_part;
  };
  auto with = [](auto change) {
    Fixture f;
    change(f);
    return f;
  };
  // Cases of the shared form only: its numbers each name something present (a text, a cell, a
  // position in the row's layout, a row), a layout names each asset once, a row gives one default
  // per group.
  auto shared = [](auto change) {
    Fixture f;
    f.shared = true;
    change(f);
    return f;
  };
  const std::vector<Case> cases = {
      {"undirected", with([](Fixture& f) { f.edge_property = 0; }), "not directed"},
      {"vacancy at the slot count", with([](Fixture& f) { f.hole = 3; }), "vacant node slot 3"},
      {"edge end beyond the slots", with([](Fixture& f) { f.edge_target = 3; }),
       "beyond the 3 slots"},
      {"edge end at a vacant slot", with([](Fixture& f) { f.edge_source = 1; }),
       "vacant node slot 1"},
      {"node kind out of range", with([](Fixture& f) { f.user_kind = 6; }),
       "invalid node kind index 6"},
      {"node kind not matching its name", with([](Fixture& f) { f.user_kind = 0; }),
       "does not match"},
      {"edge type out of range", with([](Fixture& f) { f.edge_type = 17; }),
       "invalid edge type index 17"},
      {"optional tag 2", with([](Fixture& f) { f.asset_type_tag = 2; }), "invalid optional tag 2"},
      {"id of 15 bytes", with([](Fixture& f) { f.id_count = 15; }), "15 bytes instead of 16"},
      {"invalid UTF-8", with([](Fixture& f) { f.path_segment = "\xff"; }), "not valid UTF-8"},
      {"hour 24", with([](Fixture& f) { f.hour = 24; }), "invalid date"},
      {"year out of range", with([](Fixture& f) { f.year = 10000; }), "invalid date"},
      {"count larger than the file", with([](Fixture& f) { f.node_count = 1ULL << 40; }),
       "exceeds"},
      {"permission mode out of range", with([](Fixture& f) { f.permission_mode = 4; }),
       "invalid permission mode index 4"},
      {"name map pointing at a vacant slot", with([](Fixture& f) { f.user_slot_in_map = 1; }),
       "the name map refers to slot 1"},
      {"permission user that is an asset", with([](Fixture& f) { f.permission_user = 2; }),
       "an effective permission refers to slot 2"},
      {"text beyond the table", shared([](Fixture& f) { f.reason_text = 2; }),
       "text 2 is not below 2"},
      {"layout key that is a user", shared([](Fixture& f) { f.layout_asset = 0; }),
       "an effective permission refers to slot 0"},
      {"group beyond the layout", shared([](Fixture& f) { f.layout_group = 1; }),
       "key group 1 is not below 1"},
      {"asset twice in a layout", shared([](Fixture& f) { f.asset_twice_in_layout = true; }),
       "listed twice"},
      {"defaults fewer than groups", shared([](Fixture& f) { f.default_count = 0; }),
       "0 default cells for a layout of 1 groups"},
      {"defaults more than groups", shared([](Fixture& f) { f.default_count = 2; }),
       "2 default cells"},
      {"default cell beyond the table", shared([](Fixture& f) { f.default_cell = 1; }),
       "cell 1 is not below 1"},
      {"exception beyond the layout", shared([](Fixture& f) { f.exception_position = 1; }),
       "key position 1 is not below 1"},
      {"row beyond the table", shared([](Fixture& f) { f.row = 1; }), "row 1 is not below 1"},
  };
  // Each case in both forms of the matrix, but those of the shared form only.
  for (const bool in_shared_form : {false, true}) {
    for (auto c : cases) {
      if (c.fixture.shared && !in_shared_form) continue;
      c.fixture.shared = in_shared_form;
      auto chain = error_messages([&] { TEST_decode_access_graph(fixture_bytes(c.fixture)); });
      ASSERT_EQ(chain.size(), 1u) << c.label;
      EXPECT_NE(chain[0].find(c.message_part), std::string::npos) << c.label << ": " << chain[0];
    }
  }
  // A day of the year the year does not have.
  std::string bytes = fixture_bytes();
  std::string time_bytes = le(2024, 4) + u16(10);
  auto at = bytes.find(time_bytes);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, time_bytes.size(), le(2023, 4) + u16(366));
  EXPECT_THROW(TEST_decode_access_graph(bytes), Error);
  bytes.replace(at, time_bytes.size(), le(2024, 4) + u16(366));
  EXPECT_NO_THROW(TEST_decode_access_graph(bytes));
  // An exception that repeats its position's default is a cell like any other.
  Fixture f;
  f.shared = true;
  f.exception_position = 0;
  EXPECT_EQ(TEST_decode_access_graph(fixture_bytes(f)), fixture_graph());
}

TEST(GraphFileBytes, DeeplyNestedNamesAreRejectedWithoutRecursingForever) {
  // A translator key made of thousands of nested default-policy names.
  std::string nested;
  for (int i = 0; i < 5000; ++i) nested += u32(5);
  std::string bytes = TEST_encode_access_graph(AccessGraph());
  std::string tail = u64(0) + u64(0) + u64(0) + u64(0) + u64(0) + u64(0) + u64(0);
  bytes.replace(bytes.size() - tail.size(), tail.size(),
                u64(1) + text("sf") + u64(1) + nested + std::string(100000, '\0'));
  auto chain = error_messages([&] { TEST_decode_access_graph(bytes); });
  ASSERT_FALSE(chain.empty());
  EXPECT_NE(chain.back().find("nested too deeply"), std::string::npos) << chain.back();
}

// A graph with every kind of node and field, gaps in both slot ranges and a non-empty edge cache.
AccessGraph rich_graph() {
  Graph store;
  CorbelNode user =
      UserAttributes::new_user(NodeName::user("ann@x.io"),
                               {UserIdentifier::email("ann@x.io"), UserIdentifier::full_name("Ann"),
                                UserIdentifier::unknown()},
                               {{"login", "ANN"}, {"note", "caf\xC3\xA9"}}, std::string("sf"));
  NodeIndex u = add(store, user);
  NodeIndex g = add(store, fixtures::group_node("analysts"));
  NodeIndex db = add(store, fixtures::asset_node("sf", {"DB"}, "DATABASE"));
  NodeIndex gap1 = add(store, fixtures::user_node("gap1"));
  NodeIndex t = add(store, fixtures::asset_node("sf", {"DB", "S", "T"}, "TABLE"));
  NodeIndex gap2 = add(store, fixtures::user_node("gap2"));
  CorbelNode tag = fixtures::tag_node("pii", true, false);
  tag.get_if<TagAttributes>()->description = "personal \"data\"";
  tag.get_if<TagAttributes>()->value = "";
  NodeIndex tg = add(store, tag);
  NodeIndex p = add(store, fixtures::policy_node("p", {"SELECT", "USAGE"}));
  NodeName dp_name =
      NodeName::default_policy(asset_name("sf", {"DB"}, "DATABASE"), "/*/*", AssetType{"TABLE"},
                               NodeName::group("analysts", "sf"));
  NodeIndex dp = add(store, DefaultPolicyAttributes{dp_name,
                                                    node_id_for(dp_name),
                                                    {"SELECT"},
                                                    "/*/*",
                                                    {{"k", "v"}},
                                                    AssetType{"TABLE"},
                                                    {"sf"}});
  fixtures::link(store, u, EdgeType::MemberOf, g);
  fixtures::link(store, t, EdgeType::ChildOf, db);
  fixtures::link(store, tg, EdgeType::AppliedTo, db);
  store.graph.add_edge(u, gap1, EdgeType::Other);
  fixtures::link(store, p, EdgeType::GrantedTo, g);
  store.graph.add_edge(dp, t, EdgeType::Governs);
  store.remove_node(gap2);
  store.remove_node(gap1);
  add(store, fixtures::asset_node("sf", {"DB", "S", "T"}, "VIEW"));  // takes gap1's slot

  EdgeSet cache;
  insert_edge_pair(cache, CorbelEdge{NodeName::user("x"), NodeName::tag("y"), EdgeType::TaggedAs});
  GraphMatrix matrix;
  matrix[UserIndex{u}][AssetIndex{t}] = {
      EffectivePermission("SELECT", PermissionMode::allow(), {"via analysts", "direct"}),
      EffectivePermission("INSERT", PermissionMode::other_mode("maybe"), {}),
      EffectivePermission("DELETE", PermissionMode::none(), {})};
  matrix[UserIndex{u}][AssetIndex{db}] = {
      EffectivePermission("USAGE", PermissionMode::deny(), {"r"})};
  translate::Translator tr;
  tr.global_to_local.groups["sf"][NodeName::group("analysts", "sf")] = "ANALYSTS";
  tr.local_to_global.policies["sf"]["P"] = NodeName::policy("p", "sf");
  tr.cual_prefixes.insert(std::nullopt, "dbt");
  tr.cual_prefixes.insert(std::string("snowflake://acct"), "sf");
  return AccessGraph(std::move(store), std::move(cache), std::nullopt, std::move(matrix),
                     std::move(tr));
}

TEST(GraphFile, RoundTripKeepsSlotsMapsAndPermissions) {
  test::TempDir dir;
  auto path = dir / ".data/corbel_graph";  // the missing directory is created
  AccessGraph original = rich_graph();
  file::write_graph_file(original, path);
  AccessGraph loaded = file::read_graph_file(path);
  EXPECT_EQ(loaded, original);
  // Slot numbers in the maps name the same nodes as before.
  for (const auto& [name, index] : loaded.store().nodes.assets) {
    EXPECT_EQ(loaded.graph()[index].name(), name);
  }
  EXPECT_FALSE(loaded.last_modified().has_value());
  // No temporary file is left next to the graph file.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / ".data")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

// The typeless asset names load as they were written: the usual keys (the names of the assets
// they point to without their types) and keys of any other form, in a map larger than a few
// entries.
TEST(GraphFile, TypelessAssetNamesLoadAsWrittenWhateverTheirKeys) {
  struct Case {
    const char* what;
    std::optional<NodeName> key;  // an entry put in for the first table, if any
  };
  const std::vector<Case> cases = {
      {"as built", std::nullopt},
      {"another path", asset_name("sf", {"DB", "S", "X"}, std::nullopt)},
      {"a longer last segment", asset_name("sf", {"DB", "S", "T0x"}, std::nullopt)},
      {"one more segment", asset_name("sf", {"DB", "S", "T0", "C"}, std::nullopt)},
      {"one segment less", asset_name("sf", {"DB", "S"}, std::nullopt)},
      {"another connector", asset_name("tab", {"DB", "S", "T0"}, std::nullopt)},
      {"the name with its type", asset_name("sf", {"DB", "S", "T0"}, "TABLE")},
      {"another type", asset_name("sf", {"DB", "S", "T0"}, "VIEW")},
      {"a user name", NodeName::user("sf")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Graph store;
    // More assets than are looked at in one go, and one without a type, whose typeless name is
    // its own name.
    std::vector<NodeIndex> tables;
    for (int i = 0; i < 80; ++i) {
      tables.push_back(
          add(store, fixtures::asset_node("sf", {"DB", "S", "T" + std::to_string(i)}, "TABLE")));
    }
    NodeName untyped = asset_name("sf", {"DB", "U"}, std::nullopt);
    add(store, AssetAttributes{untyped, node_id_for(untyped), AssetType{"TABLE"}, {}, {"sf"}});
    add(store, fixtures::user_node("sf"));
    if (c.key) store.partial_match_mapping.names.insert_or_assign(*c.key, tables[0]);
    const PartialMatchMapping expected = store.partial_match_mapping;
    ASSERT_EQ(expected.names.size(), c.key ? 82u : 81u);

    AccessGraph loaded = TEST_decode_access_graph(
        TEST_encode_access_graph(AccessGraph(std::move(store), {}, std::nullopt, {}, {})));
    const PartialMatchMapping& names = loaded.store().partial_match_mapping;
    EXPECT_EQ(names, expected);
    for (const auto& [key, index] : expected.names) {
      auto it = names.names.find(key);
      ASSERT_NE(it, names.names.end()) << key.debug();
      EXPECT_EQ(it->first.variant(), key.variant()) << key.debug();
      EXPECT_EQ(it->first.hash(), key.hash()) << key.debug();
      EXPECT_EQ(it->second, index) << key.debug();
    }
  }
}

// A typeless name must point to an asset.
TEST(GraphFile, TypelessNameOfANonAssetIsRejected) {
  Graph store;
  NodeIndex user = add(store, fixtures::user_node("u"));
  add(store, fixtures::asset_node("sf", {"DB"}, "DATABASE"));
  store.partial_match_mapping.names.insert_or_assign(asset_name("sf", {"DB"}, std::nullopt), user);
  const std::string bytes =
      TEST_encode_access_graph(AccessGraph(std::move(store), {}, std::nullopt, {}, {}));
  auto messages = error_messages([&] { TEST_decode_access_graph(bytes); });
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            "the typeless asset names refers to slot 0, which holds no node of its kind");
}

TEST(GraphFile, VacanciesSurviveAndTrailingOnesVanish) {
  Graph store;
  std::vector<NodeIndex> n;
  for (int i = 0; i < 6; ++i) n.push_back(add(store, fixtures::user_node("u" + std::to_string(i))));
  store.graph.add_edge(n[0], n[2], EdgeType::Other);
  EdgeIndex vacant = store.graph.add_edge(n[0], n[1], EdgeType::Other);
  store.graph.add_edge(n[2], n[4], EdgeType::Other);
  store.graph.remove_edge(vacant);
  store.remove_node(n[3]);
  store.remove_node(n[1]);
  store.remove_node(n[5]);  // trailing
  AccessGraph loaded = TEST_decode_access_graph(
      TEST_encode_access_graph(AccessGraph(std::move(store), {}, std::nullopt, {}, {})));
  const DirectedGraph& g = loaded.graph();
  EXPECT_EQ(g.node_count(), 3u);
  EXPECT_EQ(g.node_bound(), 5u);
  EXPECT_EQ(g[n[4]].name(), NodeName::user("u4"));
  EXPECT_FALSE(g.contains_edge(vacant));
  EXPECT_EQ(g.edge_bound(), 3u);
  // Later insertions take the highest vacant slot first; the trailing slot no longer exists.
  Graph& s = build::GraphEditor(loaded).store();
  EXPECT_EQ(add(s, fixtures::user_node("a")), n[3]);
  EXPECT_EQ(add(s, fixtures::user_node("b")), n[1]);
  EXPECT_EQ(add(s, fixtures::user_node("c")), NodeIndex{5});
  EXPECT_EQ(s.graph.add_edge(n[0], n[4], EdgeType::Other), vacant);
}

TEST(GraphFile, ErrorsCarryTheirContexts) {
  test::TempDir dir;
  auto missing = error_messages([&] { file::read_graph_file(dir / "nothing"); });
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[0], "opening graph file");

  test::write_text(dir / "cut", fixture_bytes().substr(0, 40));
  auto cut = error_messages([&] { file::read_graph_file(dir / "cut"); });
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0], "deserializing graph from file");

  // The target is a directory: the file cannot be created.
  std::filesystem::create_directories(dir / "taken");
  auto taken = error_messages([&] { file::write_graph_file(fixture_graph(), dir / "taken"); });
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0], "creating file");

  // A parent that is a file: the directory error comes through as it is.
  test::write_text(dir / "plain", "x");
  auto blocked =
      error_messages([&] { file::write_graph_file(fixture_graph(), dir / "plain/sub/graph"); });
  ASSERT_EQ(blocked.size(), 1u);
}

TEST(GraphFile, FailedWriteKeepsThePreviousFile) {
  test::TempDir dir;
  auto path = dir / "graph";
  file::write_graph_file(fixture_graph(), path);
  std::string before = fs::read_file(path);
  // A child process whose file size limit is far below the new file's size tries to replace it.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      file::write_graph_file(rich_graph(), path);
    } catch (const Error& e) {
      // The file was created; writing it failed.
      ::_exit(error_chain(e).at(0) == "serializing graph into file" ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the write did not fail";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write has the wrong context";
  EXPECT_EQ(fs::read_file(path), before);
  EXPECT_EQ(file::read_graph_file(path), fixture_graph());
}

TEST(GraphFile, OnlyARegularFileIsRead) {
  test::TempDir dir;
  // A FIFO without a writer: a plain open would wait for one forever.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto fifo = error_messages([&] { file::read_graph_file(dir / "fifo"); });
  EXPECT_EQ(fifo, (std::vector<std::string>{"opening graph file", "not a regular file (a FIFO)"}));
  std::filesystem::create_directories(dir / "dir");
  auto directory = error_messages([&] { file::read_graph_file(dir / "dir"); });
  EXPECT_EQ(directory,
            (std::vector<std::string>{"opening graph file", "Is a directory (os error 21)"}));
}

}  // namespace
}  // namespace corbel::core::graph
