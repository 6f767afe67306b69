// Asset files on disk: file names, the layout under assets/, the identifier, writing documents,
// and the refresh that keeps the files in step with the graph.

#include "core/config/assets/asset_files.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/text/control_chars.hpp"
#include "core/config/assets/asset_config.hpp"
#include "core/config/assets/asset_project.hpp"
#include "core/config/events.hpp"
#include "core/project/paths.hpp"
#include "support/error_messages.hpp"
#include "support/recording_sink.hpp"

namespace corbel::core::config::assets {
namespace {

namespace stdfs = std::filesystem;
using namespace graph::fixtures;  // NOLINT: test fixture vocabulary
using fixtures::id_of;
using fixtures::index_of;
using fixtures::sf_asset;
using model::AssetType;
using model::NodeName;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Every regular file below `dir`, relative to the working directory, sorted.
std::vector<std::string> files_below(const stdfs::path& dir) {
  std::vector<std::string> out;
  // A missing directory gives an empty list, since recursive_directory_iterator throws when it is
  // opened on one. Tests can therefore list assets/ even where nothing has created it.
  if (!stdfs::exists(dir)) return out;
  for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
    // is_regular_file follows a symbolic link to its target, so the separate is_symlink check is
    // what keeps links out of the list.
    if (entry.is_regular_file() && !entry.is_symlink()) out.push_back(entry.path().string());
  }
  // Directory iteration has no specified order. Sorting lets tests compare whole lists and pick
  // files[0] as the same file on every run.
  std::sort(out.begin(), out.end());
  return out;
}

// Builds the identifier block that expected file texts are compared with byte for byte, so spaces
// and key order matter. It ends in a newline so that a top-level "policies:" block can be appended
// directly. Values go in unquoted, so callers must pass text that is valid as a plain YAML scalar.
std::string identifier_doc(const std::string& name, const std::string& type,
                           const std::string& connector, const std::string& id) {
  return "identifier:\n  name: " + name + "\n  asset type: " + type +
         "\n  connector: " + connector + "\n  id: " + id + "\n";
}

TEST(SanitizeFileName, ReplacesTheFifteenCharactersAndATrailingDot) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Replacement is one for one, so "a//b" keeps its length as "a__b" and runs are not merged. A
  // trailing dot is handled differently: it stays and gains an underscore, so "x." becomes "x._"
  // and "..." becomes "..._". A leading dot and multi-byte characters pass through unchanged.
  const std::vector<Case> cases = {
      {"a/b:c", "a_b_c"},
      {"x.", "x._"},
      {"...", "..._"},
      {"a//b", "a__b"},
      {"/\\?|<>:*\"+,;=[]", "_______________"},
      {"SALES (TABLE)", "SALES (TABLE)"},
      {"Straße .x-y_z{}!", "Straße .x-y_z{}!"},
      {".hidden", ".hidden"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

TEST(AssetFileStem, IsTheLastSegmentWithItsTypeSanitized) {
  EXPECT_EQ(asset_file_stem(sf_asset({"DB", "S", "SALES"}, "TABLE")), "SALES (TABLE)");
  // Without a type there is no parenthesised part, and both rules apply to one segment: the colon
  // in "a:b." becomes an underscore and the final dot gains one, giving "a_b._".
  EXPECT_EQ(asset_file_stem(NodeName::asset("sf", std::nullopt, {"DB", "a:b."})), "a_b._");
  // The type is sanitized as well as the segment. Otherwise the slash in "T/V" would split the
  // file name into two path components.
  EXPECT_EQ(asset_file_stem(NodeName::asset("sf", AssetType{"T/V"}, {"x"})), "x (T_V)");
  EXPECT_THAT(test::error_messages([] { asset_file_stem(NodeName::user("bob")); }),
              ElementsAre("not an asset name"));
}

TEST(CheckConnectorDirName, AcceptsPlainNamesAndRefusesWhatCouldLeaveTheDirectory) {
  for (const std::string good : {"sf", "snow-flake_1", "a.b", "Tableau Prod"}) {
    EXPECT_NO_THROW(check_connector_dir_name(good)) << good;
  }
  struct Case {
    std::string name;
    std::string reason;
  };
  // Several names break more than one rule, so the expected reasons also fix the order of the
  // checks. "../x" is reported for its separator and not for "..", and ".." is reported for
  // holding ".." and not for its leading dot. The name with a NUL is built with an explicit length
  // of 5, because a plain C string would end at the NUL and leave "nul".
  const std::vector<Case> bad = {
      {"", "it is empty"},
      {"a/b", "it holds a path separator"},
      {"a\\b", "it holds a path separator"},
      {"../x", "it holds a path separator"},
      {"..", "it holds \"..\""},
      {"a..b", "it holds \"..\""},
      {".hidden", "it starts with \".\""},
      {".", "it starts with \".\""},
      {"tab\tname", "it holds a control character"},
      {"del\x7f", "it holds a control character"},
      {std::string("nul\0x", 5), "it holds a control character"},
  };
  // Control characters show as escapes in the message.
  EXPECT_THAT(test::error_messages([] { check_connector_dir_name(std::string("a\0b", 3)); }),
              ElementsAre("connector name \"a\\u{0}b\" cannot be used as a directory under "
                          "assets/: it holds a control character"));
  // The expected text passes the name through escape_control. The literal message checked above
  // pins the escaped form independently of that helper.
  for (const auto& c : bad) {
    EXPECT_THAT(test::error_messages([&] { check_connector_dir_name(c.name); }),
                ElementsAre("connector name \"" + text::escape_control(c.name) +
                            "\" cannot be used as a directory under assets/: " + c.reason))
        << c.name;
  }
}

class AssetFiles : public fixtures::AssetProject {
 protected:
  // Read-only access to the inherited graph_. A test that assigns a new graph to graph_ gets the
  // new one from later calls.
  const graph::AccessGraph& graph() { return graph_; }
};

// What the fixture's graph grants on T1, as its file writes it.
const std::string kT1Grant =
    "policies:\n  - groups:\n      - sf::analysts\n    privileges:\n      - SELECT\n";

TEST_F(AssetFiles, LayoutFollowsTheFirstParentUpToTheConnector) {
  const AssetLayout layout(graph());
  struct Case {
    NodeName asset;
    std::string dir;
  };
  // Directories come from parent links and not from the name's segments. {"DB", "S", "X"} has
  // three segments but no parent, so it lands at "sf/X (TABLE)", while T1, with the same prefix,
  // sits below the directories of DB and S.
  const std::vector<Case> cases = {
      {sf_asset({"DB"}, "DATABASE"), "sf/DB (DATABASE)"},
      {sf_asset({"DB", "S"}, "SCHEMA"), "sf/DB (DATABASE)/S (SCHEMA)"},
      {sf_asset({"DB", "S", "T1"}, "TABLE"), "sf/DB (DATABASE)/S (SCHEMA)/T1 (TABLE)"},
      {sf_asset({"DB", "S2", "T3"}, "TABLE"), "sf/DB (DATABASE)/S2 (SCHEMA)/T3 (TABLE)"},
      // Without a parent an asset sits right under its connector's directory.
      {sf_asset({"DB", "S/X"}, "TABLE"), "sf/S_X (TABLE)"},
      {sf_asset({"DB", "S", "X"}, "TABLE"), "sf/X (TABLE)"},
      {asset_name("tab", {"P"}, "PROJECT"), "tab/P (PROJECT)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout.rel_dir(index_of(graph(), c.asset)).string(), c.dir) << c.asset.display();
  }
  // The count is of asset nodes, not ids. {"DB", "S/X"} and {"DB", "S", "X"} are two nodes with
  // directories of their own but one shared id, which is why the refresh test below expects nine
  // files from this ten-entry layout.
  EXPECT_EQ(layout.size(), 10u);
  const auto t1 = index_of(graph(), sf_asset({"DB", "S", "T1"}, "TABLE"));
  // Components are listed from the asset upwards and end with the connector, the reverse of their
  // order in the path.
  EXPECT_THAT(asset_path_components(graph(), t1),
              ElementsAre("T1 (TABLE)", "S (SCHEMA)", "DB (DATABASE)", "sf"));
  // The path worked out for one asset must match the one from the layout of the whole graph, or
  // two callers would look for the same asset in different places.
  EXPECT_EQ(asset_config_rel_path(graph(), t1), layout.rel_dir(t1));
  // The last directory and the file share a stem. This gives each asset a directory that can also
  // hold those of its children, as S (SCHEMA) holds T1 (TABLE) here.
  EXPECT_EQ(asset_file_path(project::working_directory(), layout.rel_dir(t1)).string(),
            "assets/sf/DB (DATABASE)/S (SCHEMA)/T1 (TABLE)/T1 (TABLE).yaml");
  // Wrapping a user's raw index in AssetIndex compiles, so the wrong node kind has to be caught by
  // rel_dir at run time. The dereference below relies on bob being in the fixture's graph.
  const auto user = graph().store().untyped_index_from_name(NodeName::user("bob"));
  EXPECT_THAT(test::error_messages([&] { layout.rel_dir(AssetIndex{*user}); }),
              ElementsAre("not an asset node"));
}

TEST_F(AssetFiles, IdentifierNamesTheAssetAndItsId) {
  const NodeName t1 = sf_asset({"DB", "S", "T1"}, "TABLE");
  // Both dereferences need the node to exist and to be an asset: node_weight is looked up by the
  // raw index, and get_if gives a pointer to the attributes of the requested kind.
  const auto& node = *graph().graph().node_weight(index_of(graph(), t1).index);
  const auto identifier = yaml_asset_identifier(*node.get_if<model::AssetAttributes>());
  EXPECT_EQ(identifier,
            (files::YamlAssetIdentifier{
                .name = "DB/S/T1", .asset_type = "TABLE", .connector = "sf", .id = id_of(t1)}));
  // A UUID in text form has 32 hexadecimal digits and 4 hyphens. The next check ties that text to
  // the graph node's own id, the value by which a refresh matches files to assets.
  EXPECT_EQ(identifier.id.size(), 36u);
  EXPECT_EQ(identifier.id, boost::uuids::to_string(node.id()));
}

// T1 holds a grant: its file says so, as bootstrap would write it, so that the next plan keeps it.
TEST_F(AssetFiles, RefreshGivesEveryAssetAFileWithItsGrantsAndThenChangesNothing) {
  // The two tables whose segments join to DB/S/X have one display text and so one id: one file
  // stands for both.
  ASSERT_EQ(graph().store().node_ids.assets.size(), 9u);
  test::RecordingSink sink;
  const auto first = update_asset_configs_from_graph(graph_, corbel_.project_dir,
                                                     FetchCompleteness::Complete, sink);
  // Nine files for ten nodes: creation goes by id, so the pair sharing an id yields a single entry
  // here and a single file on disk.
  EXPECT_EQ(first.created.size(), 9u);
  EXPECT_THAT(first.removed, IsEmpty());
  EXPECT_THAT(first.pruned, IsEmpty());
  const auto files = files_below("assets");
  EXPECT_EQ(files.size(), 9u);
  EXPECT_EQ(test::read_text("assets/sf/DB (DATABASE)/S (SCHEMA)/T1 (TABLE)/T1 (TABLE).yaml"),
            identifier_doc("DB/S/T1", "TABLE", "sf", id_of(sf_asset({"DB", "S", "T1"}, "TABLE"))) +
                kT1Grant);
  // P has no grants, so its file is the identifier alone. The policies key is left out and not
  // written as an empty list.
  EXPECT_EQ(test::read_text("assets/tab/P (PROJECT)/P (PROJECT).yaml"),
            identifier_doc("P", "PROJECT", "tab", id_of(asset_name("tab", {"P"}, "PROJECT"))));

  // A hand edit survives: files of existing assets are never rewritten.
  const std::string edited = "# mine\n" + test::read_text(files[0]) + "policies: []\n";
  // The edit adds a comment and an empty policies list but leaves the identifier intact, so the
  // file still maps to its asset by id.
  test::write_text(files[0], edited);
  const auto second = update_asset_configs_from_graph(graph_, corbel_.project_dir,
                                                      FetchCompleteness::Complete, sink);
  // Equality with a default-built summary covers all the lists at once: nothing created, removed,
  // pruned or kept.
  EXPECT_EQ(second, RefreshSummary{});
  EXPECT_EQ(files_below("assets"), files);
  EXPECT_EQ(test::read_text(files[0]), edited);
  // One sink served both passes, so this also shows that creating files sends no event.
  EXPECT_THAT(sink.calls, IsEmpty());
}

TEST_F(AssetFiles, AfterAFetchNewAssetsGetFilesAndVanishedOnesLoseThem) {
  // This first pass puts the files in place, so that the second one below has old files to compare
  // with the new graph.
  update_asset_configs_from_graph(graph_, corbel_.project_dir, FetchCompleteness::Complete);
  const std::string t3 = "assets/sf/DB (DATABASE)/S2 (SCHEMA)/T3 (TABLE)/T3 (TABLE).yaml";
  // Policies written into the file of an asset that goes do not keep the file.
  test::write_text(t3, test::read_text(t3) + "policies:\n  - users: [bob]\n    privileges: ~\n");
  const std::string t1 = "assets/sf/DB (DATABASE)/S (SCHEMA)/T1 (TABLE)/T1 (TABLE).yaml";
  const std::string t1_text = test::read_text(t1);

  // The next fetch finds T3 renamed to T4.
  ConnectorData sf = fixtures::sf_data();
  // Replacing the whole raw asset also drops its parent link, so child_of is set again. Without it
  // T4 would have no parent and its file would go to "sf/T4 (TABLE)" instead of below S2.
  for (auto& asset : sf.assets) {
    if (asset.name != "T3") continue;
    asset = raw_asset("acct", {"DB", "S2", "T4"}, "TABLE");
    asset.child_of = {cual_value("acct", {"DB", "S2"}, "SCHEMA")};
  }
  // The unchanged tab data is passed along too. A graph without it would lack P, and this refresh,
  // which is not limited to certain connectors, would treat P's file as that of a vanished asset.
  graph::FetchedConnectorData fetched = {{sf, "sf"}, {fixtures::tab_data(), "tab"}};
  graph_ = build(std::move(fetched));

  test::RecordingSink sink;
  const auto summary = update_asset_configs_from_graph(graph_, corbel_.project_dir,
                                                       FetchCompleteness::Complete, sink);
  const std::string t4 = "assets/sf/DB (DATABASE)/S2 (SCHEMA)/T4 (TABLE)/T4 (TABLE).yaml";
  EXPECT_THAT(summary.created, ElementsAre(stdfs::path(t4)));
  EXPECT_THAT(summary.removed, ElementsAre(stdfs::path(t3)));
  // T3's directory is empty once its file is gone. S2 stays because T4's new directory is inside
  // it.
  EXPECT_THAT(summary.pruned,
              ElementsAre(stdfs::path("assets/sf/DB (DATABASE)/S2 (SCHEMA)/T3 (TABLE)")));
  // The removal is the one event expected, although the same pass also created a file and pruned a
  // directory.
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{events::AssetFileRemoved{t3}}));
  // A rename gives a new name and so a new id. To the refresh T4 is an unrelated new asset, and
  // the policies written into T3's file are not carried over to it.
  EXPECT_EQ(test::read_text(t4), identifier_doc("DB/S2/T4", "TABLE", "sf",
                                                id_of(sf_asset({"DB", "S2", "T4"}, "TABLE"))));
  EXPECT_EQ(test::read_text(t1), t1_text);
}

TEST_F(AssetFiles, RefreshDeletesFilesOfVanishedAssetsAndPrunesOneLevelPerPass) {
  // The file is placed one directory deeper than the layout would put it. The refresh still
  // recognises it, because it goes by the id inside the file, and the extra level leaves a chain
  // of two directories to prune.
  const std::string gone_id = id_of(sf_asset({"DB", "OLD"}, "SCHEMA"));
  const std::string gone = "assets/sf/DB (DATABASE)/OLD (SCHEMA)/deeper/OLD (SCHEMA).yaml";
  write(gone, identifier_doc("DB/OLD", "SCHEMA", "sf", gone_id));
  stdfs::create_directories("assets/mine/empty");

  test::RecordingSink sink;
  const auto summary = update_asset_configs_from_graph(graph_, corbel_.project_dir,
                                                       FetchCompleteness::Complete, sink);
  EXPECT_THAT(summary.removed, ElementsAre(stdfs::path(gone)));
  EXPECT_FALSE(stdfs::exists(gone));
  EXPECT_THAT(sink.events_of<events::Event>(),
              Contains(events::Event(events::AssetFileRemoved{gone})));
  // Each directory is tried before its subdirectories: only the deepest empty one goes now.
  EXPECT_THAT(summary.pruned, UnorderedElementsAre(stdfs::path("assets/mine/empty"),
                                                   stdfs::path("assets/sf/DB (DATABASE)/OLD "
                                                               "(SCHEMA)/deeper")));
  // When assets/mine was tried it still held "empty", so it stayed. Its subdirectory was tried and
  // removed after that.
  EXPECT_TRUE(stdfs::exists("assets/mine"));

  // The second pass finds the parents now empty: "mine" has lost "empty", and "OLD (SCHEMA)" has
  // lost "deeper". DB (DATABASE) still holds other assets, so the chain ends there and the third
  // pass has nothing to do.
  const auto next =
      update_asset_configs_from_graph(graph_, corbel_.project_dir, FetchCompleteness::Complete);
  EXPECT_THAT(next.created, IsEmpty());
  EXPECT_THAT(next.pruned, UnorderedElementsAre(stdfs::path("assets/mine"),
                                                stdfs::path("assets/sf/DB (DATABASE)/OLD "
                                                            "(SCHEMA)")));
  const auto last =
      update_asset_configs_from_graph(graph_, corbel_.project_dir, FetchCompleteness::Complete);
  EXPECT_EQ(last, RefreshSummary{});
  EXPECT_TRUE(stdfs::is_directory("assets"));
}

TEST_F(AssetFiles, RefreshAfterAnIncompleteFetchDeletesNothing) {
  const std::string gone = "assets/sf/OLD (TABLE)/OLD (TABLE).yaml";
  write(gone, identifier_doc("OLD", "TABLE", "sf", id_of(sf_asset({"OLD"}, "TABLE"))));
  test::RecordingSink sink;
  // After an incomplete fetch, an asset absent from the graph may simply not have been fetched, so
  // its absence is no ground for deleting its file. Creating files for assets that are present
  // goes ahead as usual.
  const auto summary = update_asset_configs_from_graph(graph_, corbel_.project_dir,
                                                       FetchCompleteness::Incomplete, sink);
  EXPECT_EQ(summary.created.size(), 9u);
  EXPECT_THAT(summary.removed, IsEmpty());
  // The spared file is reported twice, in the summary's kept list and as an event that carries the
  // reason.
  EXPECT_THAT(summary.kept, ElementsAre(stdfs::path(gone)));
  EXPECT_TRUE(stdfs::exists(gone));
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{events::AssetFileKept{
                .path = gone, .why = events::AssetFileKept::Why::FetchIncomplete}}));

  // The next complete fetch removes it.
  const auto complete =
      update_asset_configs_from_graph(graph_, corbel_.project_dir, FetchCompleteness::Complete);
  // Being kept leaves no lasting mark: the same file is removed as soon as a complete fetch
  // confirms that its asset is absent.
  EXPECT_THAT(complete.removed, ElementsAre(stdfs::path(gone)));
}

// After a fetch of some connectors, the files of the other connectors' assets, which that graph
// lacks, stay; those of the fetched connectors' vanished assets go.
TEST_F(AssetFiles, RefreshAfterAFetchOfSomeConnectorsKeepsTheOthersFiles) {
  // P2 belongs to tab and is missing from the graph, just as OLD is missing for sf. The two files
  // differ in their connector, which is what decides their fate below.
  const std::string other = "assets/tab/P2 (PROJECT)/P2 (PROJECT).yaml";
  const std::string other_text =
      identifier_doc("P2", "PROJECT", "tab", id_of(asset_name("tab", {"P2"}, "PROJECT")));
  write(other, other_text);
  const std::string gone = "assets/sf/OLD (TABLE)/OLD (TABLE).yaml";
  write(gone, identifier_doc("OLD", "TABLE", "sf", id_of(sf_asset({"OLD"}, "TABLE"))));
  test::RecordingSink sink;
  // The last argument names the connectors that were fetched. Completeness then speaks for sf
  // alone, so OLD can be judged as vanished and P2 cannot.
  const auto summary = update_asset_configs_from_graph(
      graph_, corbel_.project_dir, FetchCompleteness::Complete, sink, std::set<std::string>{"sf"});
  EXPECT_THAT(summary.removed, ElementsAre(stdfs::path(gone)));
  // The file of an unfetched connector is passed over silently: it is neither listed as kept nor
  // announced by an event. Here kept stays reserved for files spared because a fetch was
  // incomplete.
  EXPECT_THAT(summary.kept, IsEmpty());
  EXPECT_EQ(test::read_text(other), other_text);
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{events::AssetFileRemoved{gone}}));

  // A fetch of every connector removes it.
  const auto complete =
      update_asset_configs_from_graph(graph_, corbel_.project_dir, FetchCompleteness::Complete);
  // With no connector set given, the fetch counts as covering them all, so P2's absence from the
  // graph now means that it is gone.
  EXPECT_THAT(complete.removed, ElementsAre(stdfs::path(other)));
}

TEST_F(AssetFiles, FilesSharingAnIdAreLeftAloneUntilTheAssetGoesThenOnlyTheLaterOneGoes) {
  const NodeName t1 = sf_asset({"DB", "S", "T1"}, "TABLE");
  const std::string text = identifier_doc("DB/S/T1", "TABLE", "sf", id_of(t1));
  // Neither path is where the layout would put T1. Both still count as its file, since the match
  // is made by id.
  write("assets/a.yaml", text);
  write("assets/b.yaml", text);
  auto summary =
      update_asset_configs_from_graph(graph_, corbel_.project_dir, FetchCompleteness::Complete);
  // Nine ids less the one already covered by a.yaml and b.yaml leaves eight files to create.
  EXPECT_EQ(summary.created.size(), 8u);  // T1 has a file already
  EXPECT_TRUE(stdfs::exists("assets/a.yaml"));
  EXPECT_TRUE(stdfs::exists("assets/b.yaml"));

  const NodeName vanished = sf_asset({"GONE"}, "TABLE");
  const std::string gone_text = identifier_doc("GONE", "TABLE", "sf", id_of(vanished));
  write("assets/c.yaml", gone_text);
  write("assets/d.yaml", gone_text);
  summary =
      update_asset_configs_from_graph(graph_, corbel_.project_dir, FetchCompleteness::Complete);
  // The map from id to file holds one path per id, and a later file replaces an earlier one.
  // Walking c.yaml and then d.yaml leaves d.yaml in the map, so that is the path the refresh
  // deletes.
  EXPECT_THAT(summary.removed, ElementsAre(stdfs::path("assets/d.yaml")));
  EXPECT_TRUE(stdfs::exists("assets/c.yaml"));
}

TEST_F(AssetFiles, ABadFileStopsTheRefreshBeforeAnyChange) {
  struct Case {
    std::string text;
    std::vector<std::string> messages;
  };
  // Messages are listed from the outermost inwards. The cases fail at different stages: an id that
  // is no UUID, an identifier lacking most of its keys, and a document with no content at all.
  const std::vector<Case> cases = {
      {identifier_doc("X", "TABLE", "sf", "not-a-uuid"),
       {"invalid asset id \"not-a-uuid\" in assets/bad.yaml: invalid uuid string"}},
      {"identifier:\n  name: X\n",
       {"unable to generate asset -> file map; problem with configuration file: "
        "assets/bad.yaml"}},
      {"# nothing here\n",
       {"unable to generate asset -> file map; problem with configuration file: assets/bad.yaml",
        "unable to parse configuration"}},
  };
  for (const auto& c : cases) {
    write("assets/bad.yaml", c.text);
    const auto messages = test::error_messages([&] {
      update_asset_configs_from_graph(graph_, corbel_.project_dir, FetchCompleteness::Complete);
    });
    ASSERT_FALSE(messages.empty());
    // The listed messages are compared as a prefix, so further detail from deeper errors may
    // follow without failing the test. The ASSERT_LT stops the loop before it can index past a
    // shorter list.
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      ASSERT_LT(i, messages.size());
      EXPECT_EQ(messages[i], c.messages[i]) << c.text;
    }
    // bad.yaml is still alone under assets/, so the existing files are all read and checked before
    // the first new one is written.
    EXPECT_THAT(files_below("assets"), ElementsAre("assets/bad.yaml")) << c.text;
  }
}

// The files are read several at a time; the map and its first error follow the walk order.
TEST_F(AssetFiles, TheFileMapFollowsTheWalkOrderWhateverTheThreads) {
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    // Padding to twelve digits fills the last group of a UUID, so i = 3 ends in 000000000003 and
    // the id parses. Adding 100 to the file number gives every name three digits, which makes
    // alphabetical and numerical order agree.
    ids.push_back(fmt::format("00000000-0000-4000-8000-{:012}", i));
    write(fmt::format("assets/m{}/m{}.yaml", 100 + i, 100 + i),
          identifier_doc("M" + std::to_string(i), "TABLE", "sf", ids.back()));
  }
  // A later file with an id already seen replaces the earlier one.
  write("assets/m139/m139b.yaml", identifier_doc("again", "TABLE", "sf", ids.front()));
  const AssetFileMap map =
      build_asset_file_map(get_asset_config_paths(project::working_directory()));
  // There are 41 files but 40 ids: m139b.yaml repeats the id of m100.yaml. It comes later in the
  // walk, so its path is the one expected for that id.
  ASSERT_EQ(map.size(), 40u);
  EXPECT_EQ(map.at(boost::uuids::string_generator()(ids.front())), "assets/m139/m139b.yaml");
  EXPECT_EQ(map.at(boost::uuids::string_generator()(ids[20])), "assets/m120/m120.yaml");

  write("assets/m120/bad.yaml", identifier_doc("X", "TABLE", "sf", "not-a-uuid"));
  // This file fails as well, on an unclosed flow sequence, and a thread could reach that error
  // first. The expected message is still the one for m120/bad.yaml, which comes earlier in the
  // walk.
  write("assets/z.yaml", "not: [valid\n");
  EXPECT_THAT(test::error_messages([] {
                build_asset_file_map(get_asset_config_paths(project::working_directory()));
              }),
              ElementsAre("invalid asset id \"not-a-uuid\" in assets/m120/bad.yaml: invalid "
                          "uuid string"));
}

TEST_F(AssetFiles, ANewAssetNeverOverwritesAFileInItsWay) {
  // A file of a vanished asset sits where T1's file belongs; T1 goes to a place of its own.
  const std::string place = "assets/sf/DB (DATABASE)/S (SCHEMA)/T1 (TABLE)/T1 (TABLE).yaml";
  const std::string other = identifier_doc("OLD", "TABLE", "sf", id_of(sf_asset({"OLD"}, "TABLE")));
  write(place, other);
  const std::string t1_id = id_of(sf_asset({"DB", "S", "T1"}, "TABLE"));
  // When the place is taken, " ~" and the first eight characters of the asset's id are added to
  // both the directory and the file name, so the two stems still match.
  const std::string own = "assets/sf/DB (DATABASE)/S (SCHEMA)/T1 (TABLE) ~" + t1_id.substr(0, 8) +
                          "/T1 (TABLE) ~" + t1_id.substr(0, 8) + ".yaml";
  // The fetch is marked incomplete so that OLD's file, whose asset is not in the graph, outlives
  // the pass. The test can then check that its text was left untouched.
  const auto summary =
      update_asset_configs_from_graph(graph_, corbel_.project_dir, FetchCompleteness::Incomplete);
  EXPECT_THAT(summary.created, ::testing::Contains(stdfs::path(own)));
  EXPECT_EQ(test::read_text(place), other);
  EXPECT_EQ(test::read_text(own), identifier_doc("DB/S/T1", "TABLE", "sf", t1_id) + kT1Grant);
}

TEST_F(AssetFiles, TheRefreshFollowsNoSymbolicLink) {
  test::TempDir outside;
  // A linked file is not read, so its target is never deleted even though no asset has its id.
  const stdfs::path target = outside.path() / "elsewhere.yaml";
  // The linked document names a vanished asset, and the fetch below is complete. An ordinary file
  // with this content would be removed, so its survival comes from the link being skipped.
  test::write_text(target, identifier_doc("OLD", "TABLE", "sf", id_of(sf_asset({"OLD"}, "TABLE"))));
  stdfs::create_directories("assets");
  stdfs::create_symlink(target, "assets/linked.yaml");
  // An empty directory reached through a link is not pruned.
  stdfs::create_directories(outside.path() / "empty");
  stdfs::create_directory_symlink(outside.path() / "empty", "assets/linked_dir");

  test::RecordingSink sink;
  const auto summary = update_asset_configs_from_graph(graph_, corbel_.project_dir,
                                                       FetchCompleteness::Complete, sink);
  EXPECT_THAT(summary.removed, IsEmpty());
  EXPECT_TRUE(stdfs::exists(target));
  // The links themselves stay in place too, and so does the empty directory behind linked_dir.
  EXPECT_TRUE(stdfs::is_symlink("assets/linked.yaml"));
  EXPECT_TRUE(stdfs::is_directory(outside.path() / "empty"));
  EXPECT_TRUE(stdfs::is_symlink("assets/linked_dir"));
  EXPECT_THAT(sink.events_of<events::Event>(),
              Contains(events::Event(events::SymbolicLinkSkipped{"assets/linked.yaml"})));
}

TEST_F(AssetFiles, NoFileIsWrittenThroughALinkedDirectory) {
  test::TempDir outside;
  stdfs::create_directories("assets");
  // Every asset of sf belongs below assets/sf, so following this link would write their files into
  // the outside directory.
  stdfs::create_directory_symlink(outside.path(), "assets/sf");
  EXPECT_THAT(test::error_messages([&] {
                update_asset_configs_from_graph(graph_, corbel_.project_dir,
                                                FetchCompleteness::Complete);
              }),
              ElementsAre("refusing to use assets/sf: it is a symbolic link"));
  EXPECT_TRUE(stdfs::is_empty(outside.path()));

  // The assets directory itself is not followed either.
  stdfs::remove_all("assets");
  // remove_all deletes the sf link without following it, so the outside directory still exists and
  // can serve as the target for assets itself.
  stdfs::create_directory_symlink(outside.path(), "assets");
  EXPECT_THAT(test::error_messages([&] {
                update_asset_configs_from_graph(graph_, corbel_.project_dir,
                                                FetchCompleteness::Complete);
              }),
              ElementsAre("refusing to use assets: it is a symbolic link"));
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
}

TEST_F(AssetFiles, WriteAssetDocsWritesEachDocumentInItsOwnDirectory) {
  write("assets/sf/A/A.yaml", "old\n");
  // Keys are directories relative to assets/, and the last component also names the file: "sf/A"
  // becomes sf/A/A.yaml. Unlike the refresh, this call replaces a file that is already there, as
  // the "old" text shows. One document's directory may lie inside another's.
  const auto written = write_asset_docs({{"sf/A", "a: 1\n"}, {"sf/A/B (TABLE)", "b: 2\n"}},
                                        project::working_directory());
  EXPECT_THAT(written, ElementsAre(stdfs::path("assets/sf/A/A.yaml"),
                                   stdfs::path("assets/sf/A/B (TABLE)/B (TABLE).yaml")));
  EXPECT_EQ(test::read_text("assets/sf/A/A.yaml"), "a: 1\n");
  EXPECT_EQ(test::read_text("assets/sf/A/B (TABLE)/B (TABLE).yaml"), "b: 2\n");
  // No temporary file is left behind.
  EXPECT_THAT(files_below("assets"),
              ElementsAre("assets/sf/A/A.yaml", "assets/sf/A/B (TABLE)/B (TABLE).yaml"));
}

TEST_F(AssetFiles, WriteAssetDocsRefusesPlacesOutsideAssetsAndThingsInTheWay) {
  test::TempDir outside;
  write("assets/file", "x\n");
  stdfs::create_directories("assets/l");
  // The link's target does not exist. An existence check that follows links would report the place
  // as free, so the link itself has to be detected.
  stdfs::create_symlink(outside.path() / "l.yaml", "assets/l/l.yaml");
  struct Case {
    std::string rel;
    std::string message;
  };
  // The first four are refused for the form of the path. "sf/./x" would resolve to a place below
  // assets/, yet it is rejected and not normalised, and an empty path would mean assets/ itself.
  // The last two are well formed but meet a regular file where a directory is needed, and a link
  // where the document goes.
  const std::vector<Case> cases = {
      {"../out", "the asset directory \"../out\" is not a path below assets/"},
      {"sf/./x", "the asset directory \"sf/./x\" is not a path below assets/"},
      {"/abs", "the asset directory \"/abs\" is not a path below assets/"},
      {"", "the asset directory \"\" is not a path below assets/"},
      {"file/x", "assets/file is not a directory"},
      {"l", "refusing to replace assets/l/l.yaml: it is a symbolic link"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(test::error_messages([&] {
                  write_asset_docs({{c.rel, "x: 1\n"}}, project::working_directory());
                }),
                ElementsAre(c.message))
        << c.rel;
  }
  // The outside directory is still empty, so the link in "l" was refused before anything was
  // written through it.
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
  EXPECT_FALSE(stdfs::exists(dir_.path().parent_path() / "out"));
}

// Two tables whose names sanitize to one stem under one schema, each with a child of its own, and
// a topmost asset of a connector whose name cannot be a directory.
class CollidingAssets : public ProjectFixture {
 protected:
  static ConnectorData data() {
    ConnectorData data = connector_data("acct");
    // The schema gets no parent, so it is topmost and its path starts at "sf/S (SCHEMA)", with no
    // level for DB.
    RawAsset schema = raw_asset("acct", {"DB", "S"}, "SCHEMA");
    std::vector<RawAsset> assets = {schema};
    // The colon in "a:b" is sanitized to an underscore, so both tables arrive at the stem "a_b
    // (TABLE)". Their columns share a stem too, but have different parents and so do not collide.
    for (const std::string name : {"a:b", "a_b"}) {
      RawAsset table = raw_asset("acct", {"DB", "S", name}, "TABLE");
      table.child_of = {cual_value("acct", {"DB", "S"}, "SCHEMA")};
      RawAsset column = raw_asset("acct", {"DB", "S", name, "C"}, "COLUMN");
      column.child_of = {cual_value("acct", {"DB", "S", name}, "TABLE")};
      assets.push_back(table);
      assets.push_back(column);
    }
    data.assets = assets;
    return data;
  }
};

TEST_F(CollidingAssets, BothAssetsKeepAFileOfTheirOwn) {
  graph::FetchedConnectorData fetched = {{data(), "sf"}};
  // open_project must read the fetched data before build takes it over by move, so these two calls
  // cannot be swapped.
  project::Corbel corbel = open_project(fetched);
  const graph::AccessGraph built = build(std::move(fetched));
  const auto& graph = built;

  const std::string colon = id_of(sf_asset({"DB", "S", "a:b"}, "TABLE")).substr(0, 8);
  const std::string underscore = id_of(sf_asset({"DB", "S", "a_b"}, "TABLE")).substr(0, 8);
  const AssetLayout layout(graph);
  // Both colliding tables carry the suffix, not just the second one met, so neither path depends
  // on the order in which the tables are visited.
  EXPECT_EQ(layout.rel_dir(index_of(graph, sf_asset({"DB", "S", "a:b"}, "TABLE"))).string(),
            "sf/S (SCHEMA)/a_b (TABLE) ~" + colon);
  // The column is placed below its parent's suffixed directory. Its own name is unique there and
  // gets no suffix.
  EXPECT_EQ(layout.rel_dir(index_of(graph, sf_asset({"DB", "S", "a_b", "C"}, "COLUMN"))).string(),
            "sf/S (SCHEMA)/a_b (TABLE) ~" + underscore + "/C (COLUMN)");

  const auto summary =
      update_asset_configs_from_graph(graph, corbel.project_dir, FetchCompleteness::Complete);
  // One schema, two tables and two columns make five files. Without the suffixes the two tables
  // would compete for one path.
  EXPECT_EQ(summary.created.size(), 5u);
  EXPECT_EQ(files_below("assets").size(), 5u);
  // The identifier keeps the unsanitized name, so the two files can be told apart by content
  // although their stems differ only in the id suffix.
  EXPECT_THAT(test::read_text(asset_file_path(project::working_directory(),
                                              "sf/S (SCHEMA)/a_b (TABLE) ~" + colon)),
              HasSubstr("name: DB/S/a:b\n"));
  EXPECT_THAT(test::read_text(asset_file_path(project::working_directory(),
                                              "sf/S (SCHEMA)/a_b (TABLE) ~" + underscore)),
              HasSubstr("name: DB/S/a_b\n"));
}

TEST_F(CollidingAssets, AConnectorNameThatIsNoDirectoryIsRefused) {
  ConnectorData evil = connector_data("evil");
  evil.assets = {raw_asset("evil", {"X"}, "TABLE")};
  // "..evil" also starts with a dot, but the check for ".." comes first and supplies the reason
  // expected below.
  graph::FetchedConnectorData fetched = {{evil, "..evil"}};
  project::Corbel corbel = open_project(fetched);
  const graph::AccessGraph built = build(std::move(fetched));
  EXPECT_THAT(test::error_messages([&] {
                update_asset_configs_from_graph(built, corbel.project_dir,
                                                FetchCompleteness::Complete);
              }),
              ElementsAre("connector name \"..evil\" cannot be used as a directory under "
                          "assets/: it holds \"..\""));
  // The name is refused before the assets directory is created, so a failed refresh leaves no
  // trace here.
  EXPECT_FALSE(stdfs::exists("assets"));
}

TEST_F(CollidingAssets, ACycleOfParentsIsReported) {
  ConnectorData data = connector_data("acct");
  RawAsset a = raw_asset("acct", {"A"}, "SCHEMA");
  RawAsset b = raw_asset("acct", {"B"}, "SCHEMA");
  a.child_of = {cual_value("acct", {"B"}, "SCHEMA")};
  b.child_of = {cual_value("acct", {"A"}, "SCHEMA")};
  data.assets = {a, b};
  graph::FetchedConnectorData fetched = {{data, "sf"}};
  const graph::AccessGraph built = build(std::move(fetched));
  // Building the graph accepts the loop in which A and B are each other's parent. It is the
  // layout's constructor that must report it, since following parents up to a connector would
  // never end.
  const auto messages = test::error_messages([&] { AssetLayout{built}; });
  ASSERT_EQ(messages.size(), 1u);
  // The match stops after "sf::", leaving open which of the two assets the message names.
  EXPECT_THAT(messages[0], ::testing::StartsWith("the asset hierarchy has a cycle through sf::"));
}

}  // namespace
}  // namespace corbel::core::config::assets
