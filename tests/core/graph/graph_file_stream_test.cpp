// The graph file's buffered writing and reading: fields that straddle buffer boundaries, files
// larger than the buffers, and the values that loading shares.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "core/graph/file/byte_codec.hpp"
#include "core/graph/file/graph_file.hpp"
#include "graph_fixtures.hpp"
#include "support/test_support.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;
using file::TEST_decode_access_graph;
using file::TEST_encode_access_graph;
namespace {

using file::codec::ByteReader;
using file::codec::ByteWriter;
using fixtures::add;
using test::error_messages;

std::string little_endian(std::uint64_t v, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

const std::string kLong(300, 'x');

// The fields below and the bytes they encode to.
void write_fields(ByteWriter& w) {
  w.u8(0xAB);
  w.u16(0x1234);
  w.u32(0xDEADBEEF);
  w.u64(0x0102030405060708ULL);
  w.i32(-2);
  w.i8(-1);
  w.flag(true);
  w.text("");
  w.text(kLong);
  w.text("héllo");
  w.raw("xyz", 3);
}
std::string field_bytes() {
  return little_endian(0xAB, 1) + little_endian(0x1234, 2) + little_endian(0xDEADBEEF, 4) +
         little_endian(0x0102030405060708ULL, 8) + little_endian(0xFFFFFFFE, 4) +
         little_endian(0xFF, 1) + little_endian(1, 1) + little_endian(0, 8) +
         little_endian(kLong.size(), 8) + kLong + little_endian(6, 8) + "héllo" + "xyz";
}

TEST(ByteCodecBuffers, WriterHandsOverEveryByteInOrder) {
  for (std::size_t buffer : {8u, 9u, 13u, 64u, 1u << 20}) {
    std::string out;
    std::size_t calls = 0;
    ByteWriter w(
        [&](std::string_view bytes) {
          out += bytes;
          ++calls;
        },
        buffer);
    write_fields(w);
    // A buffer that holds everything hands nothing over before the flush.
    if (buffer == 1u << 20) {
      EXPECT_TRUE(out.empty());
    }
    w.flush();
    EXPECT_EQ(out, field_bytes()) << buffer;
    if (buffer < 64) {
      EXPECT_GT(calls, 1u) << buffer;
    } else if (buffer == 1u << 20) {
      EXPECT_EQ(calls, 1u);
    }
  }
}

TEST(ByteCodecBuffers, ReaderFromASourceReadsWhatMemoryHolds) {
  const std::string bytes = field_bytes();
  for (std::size_t buffer : {8u, 9u, 13u, 64u, 1u << 20}) {
    std::size_t offset = 0;
    // Hands out at most five bytes per call, as a reader of a pipe might get.
    ByteReader r(
        [&](char* into, std::size_t max) {
          std::size_t n = std::min({max, std::size_t{5}, bytes.size() - offset});
          bytes.copy(into, n, offset);
          offset += n;
          return n;
        },
        bytes.size(), buffer);
    EXPECT_EQ(r.u8(), 0xAB) << buffer;
    EXPECT_EQ(r.u16(), 0x1234) << buffer;
    EXPECT_EQ(r.u32(), 0xDEADBEEFu) << buffer;
    EXPECT_EQ(r.u64(), 0x0102030405060708ULL) << buffer;
    EXPECT_EQ(r.i32(), -2) << buffer;
    EXPECT_EQ(r.i8(), -1) << buffer;
    EXPECT_TRUE(r.flag()) << buffer;
    EXPECT_EQ(r.text(), "") << buffer;
    EXPECT_EQ(r.position(), 29u) << buffer;
    EXPECT_EQ(r.text(), kLong) << buffer;  // longer than the small buffers
    // A look ahead past the end gives what is left, without consuming it.
    EXPECT_EQ(r.peek(1000), bytes.substr(r.position())) << buffer;
    EXPECT_EQ(r.text(), "héllo") << buffer;
    EXPECT_EQ(r.take(3), "xyz") << buffer;
    EXPECT_EQ(r.remaining(), 0u) << buffer;
    EXPECT_THROW(r.u8(), Error) << buffer;
  }
}

TEST(ByteCodecBuffers, ASourceThatEndsEarlyEndsTheData) {
  const std::string bytes = little_endian(7, 8) + "abc";
  std::size_t offset = 0;
  // Announces 100 bytes, has 11.
  ByteReader r(
      [&](char* into, std::size_t max) {
        std::size_t n = std::min(max, bytes.size() - offset);
        bytes.copy(into, n, offset);
        offset += n;
        return n;
      },
      100, 16);
  EXPECT_EQ(r.u64(), 7u);
  try {
    r.take(7);
    ADD_FAILURE() << "reading past the source's end succeeded";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("unexpected end of data (7 bytes needed, 3 left)"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(r.remaining(), 3u);
  EXPECT_EQ(r.take(3), "abc");
}

// A graph whose file is several times the size of the writing and reading buffers: assets with
// long metadata (the matrix, whose cells repeat, takes little room in the file), users with one
// of a few cells each on many assets, and name-map entries whose keys are not the names of the
// nodes they point to.
AccessGraph large_graph() {
  Graph store;
  std::vector<NodeIndex> users, assets;
  for (int u = 0; u < 200; ++u)
    users.push_back(add(store, fixtures::user_node("user" + std::to_string(u))));
  for (int a = 0; a < 300; ++a) {
    CorbelNode asset =
        fixtures::asset_node("sf", {"DB", "SCHEMA", "T" + std::to_string(a)}, "TABLE");
    asset.get_if<AssetAttributes>()->metadata.insert_or_assign(
        "comment", std::string(12'000, static_cast<char>('a' + a % 26)));
    assets.push_back(add(store, asset));
  }
  store.nodes.users.insert_or_assign(NodeName::user("alias of user0"), users[0]);
  store.nodes.assets.insert_or_assign(NodeName::user("not an asset name"), assets[1]);
  GraphMatrix matrix;
  for (std::size_t u = 0; u < users.size(); ++u) {
    const std::string reason = "granted to role " + std::to_string(u % 7) + std::string(20, '.');
    for (std::size_t a = 0; a < assets.size(); ++a) {
      EffectivePermissionSet cell{EffectivePermission("SELECT", PermissionMode::allow(), {reason})};
      if (a % 3 == 0) cell.insert(EffectivePermission("INSERT", PermissionMode::deny(), {}));
      matrix[UserIndex{users[u]}][AssetIndex{assets[a]}] = cell;
    }
  }
  return AccessGraph(std::move(store), {}, std::nullopt, std::move(matrix), {});
}

TEST(GraphFileBuffers, LargeFileRoundTripsAndSharesEqualCells) {
  test::TempDir dir;
  auto path = dir / "graph";
  const AccessGraph original = large_graph();
  file::write_graph_file(original, path);
  const std::string file = fs::read_file(path);
  ASSERT_GT(file.size(), std::size_t{3} << 20);
  EXPECT_EQ(file, TEST_encode_access_graph(original));

  AccessGraph loaded = file::read_graph_file(path);
  EXPECT_EQ(loaded, original);
  // Keys that are not their node's name load as written.
  const auto& users = loaded.store().nodes.users;
  ASSERT_TRUE(users.contains(NodeName::user("alias of user0")));
  EXPECT_EQ(users.at(NodeName::user("alias of user0")), users.at(NodeName::user("user0")));
  EXPECT_TRUE(loaded.store().nodes.assets.contains(NodeName::user("not an asset name")));
  for (const auto& [name, index] : loaded.store().nodes.assets) {
    if (name.kind() == NameKind::Asset) {
      EXPECT_EQ(loaded.graph()[index].name(), name);
    }
  }

  // Cells with the same content share one set; different ones do not.
  const auto& matrix = loaded.effective_permissions();
  auto user = [&](int u) {
    return UserIndex{users.at(NodeName::user("user" + std::to_string(u)))};
  };
  const auto& row0 = matrix.at(user(0));
  const auto& row7 = matrix.at(user(7));  // the same reason as user 0
  const auto& row1 = matrix.at(user(1));
  std::size_t compared = 0;
  for (const auto& [asset, cell] : row0) {
    for (const auto& [other, other_cell] : row0) {
      EXPECT_EQ(cell.shares_with(other_cell), cell == other_cell);
    }
    EXPECT_TRUE(cell.shares_with(row7.at(asset)));
    EXPECT_FALSE(cell.shares_with(row1.at(asset)));
    ++compared;
  }
  EXPECT_EQ(compared, 300u);
}

TEST(GraphFileBuffers, LargeFileCutAnywhereFailsToLoad) {
  test::TempDir dir;
  file::write_graph_file(large_graph(), dir / "graph");
  const std::string file = fs::read_file(dir / "graph");
  for (std::size_t cut : {std::size_t{100}, (std::size_t{1} << 20) - 3, std::size_t{1} << 20,
                          (std::size_t{1} << 20) + 5, file.size() / 2, file.size() - 1}) {
    test::write_text(dir / "cut", file.substr(0, cut));
    auto messages = error_messages([&] { file::read_graph_file(dir / "cut"); });
    ASSERT_EQ(messages.size(), 2u) << cut;
    EXPECT_EQ(messages[0], "deserializing graph from file") << cut;
  }
}

TEST(GraphFileBuffers, LargeFileWithBytesAfterTheGraphFailsToLoad) {
  test::TempDir dir;
  file::write_graph_file(large_graph(), dir / "graph");
  const std::string file = fs::read_file(dir / "graph");
  test::write_text(dir / "longer", file + std::string(3, '\0'));
  EXPECT_EQ(error_messages([&] { file::read_graph_file(dir / "longer"); }),
            (std::vector<std::string>{
                "deserializing graph from file",
                "3 bytes after the end of the graph at byte " + std::to_string(file.size())}));
}

// Vacant node slots at the start, in runs and before the last node land where they were.
TEST(GraphFileBuffers, PresentNodesMoveUpPastEveryVacancy) {
  const std::vector<std::vector<int>> cases = {{0}, {0, 1}, {1, 2, 4}, {0, 2, 3, 5}, {6}};
  for (const auto& removed : cases) {
    Graph store;
    std::vector<NodeIndex> n;
    for (int i = 0; i < 8; ++i)
      n.push_back(add(store, fixtures::user_node("u" + std::to_string(i))));
    store.graph.add_edge(n[7], n[7], EdgeType::Other);
    for (int i : removed) store.remove_node(n[static_cast<std::size_t>(i)]);
    AccessGraph original(std::move(store), {}, std::nullopt, {}, {});
    AccessGraph loaded = TEST_decode_access_graph(TEST_encode_access_graph(original));
    EXPECT_EQ(loaded, original) << removed.size();
    for (int i = 0; i < 8; ++i) {
      bool vacant = std::count(removed.begin(), removed.end(), i) > 0;
      EXPECT_EQ(loaded.graph().contains_node(n[static_cast<std::size_t>(i)]), !vacant) << i;
      if (!vacant) {
        EXPECT_EQ(loaded.graph()[n[static_cast<std::size_t>(i)]].name(),
                  NodeName::user("u" + std::to_string(i)));
      }
    }
    // The highest vacancy is handed out first, as in the saved graph.
    EXPECT_EQ(add(build::GraphEditor(loaded).store(), fixtures::user_node("new")),
              n[static_cast<std::size_t>(removed.back())]);
  }
}

// Node names whose bytes together fill several of the blocks that loading keeps them in, one
// name longer than a block, with texts of several-byte characters: every name-map key still
// loads as its node's name.
TEST(GraphFileBuffers, NamesFillingManyBlocksLoadAsWritten) {
  Graph store;
  const std::string wide = "αβγ–日本語🙂";
  for (int a = 0; a < 3000; ++a) {
    const std::string segment = std::to_string(a) + std::string(700, 'x') + wide;
    add(store, fixtures::asset_node("sf", {"DB", segment}, "TABLE"));
  }
  add(store,
      fixtures::asset_node("sf", {"DB", std::string(std::size_t{3} << 19, 'y') + wide}, "TABLE"));
  add(store, fixtures::user_node("after the long name " + wide));
  const AccessGraph original(std::move(store), {}, std::nullopt, {}, {});

  test::TempDir dir;
  file::write_graph_file(original, dir / "graph");
  for (const AccessGraph& loaded : {file::read_graph_file(dir / "graph"),
                                    TEST_decode_access_graph(TEST_encode_access_graph(original))}) {
    EXPECT_EQ(loaded, original);
    std::size_t keys = 0;
    for (NodeKind kind : {NodeKind::Asset, NodeKind::User}) {
      for (const auto& [name, index] : loaded.store().nodes.for_kind(kind)) {
        EXPECT_EQ(loaded.graph()[index].name(), name);
        ++keys;
      }
    }
    EXPECT_EQ(keys, 3002u);
  }
}

}  // namespace
}  // namespace corbel::core::graph
