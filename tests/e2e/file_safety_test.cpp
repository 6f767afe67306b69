// The built binary with project and home files that are not what they should be: FIFOs in place
// of files, a read-only project, a credentials file open to others, a damaged graph file, and
// names that carry control characters.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/uuid/uuid_io.hpp>

#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "core/graph/file/graph_file.hpp"
#include "support/project_with_home.hpp"

namespace corbel {
namespace {

using namespace core::model;
using namespace core::graph;
using test::read_text;
using test::write_text;

constexpr const char* kNoGraph =
    "Error: unable to find an existing access graph; try running `corbel fetch`\n";
constexpr const char* kSomeId = "8c0a5f3e-2b7d-5e0a-9d1c-1234567890ab";

class FileSafety : public test::ProjectWithHome {
 protected:
  void SetUp() override { write_empty_project(); }

  // A graph of one user; returns the user's id.
  std::string save_graph() {
    AccessGraph graph;
    auto alice = NodeName::user("alice");
    build::GraphEditor(graph).store().add_node(
        UserAttributes::new_user(alice, {}, {}, std::string("sf")));
    file::write_graph_file(graph, project_ / ".data/corbel_graph");
    return boost::uuids::to_string(node_id_for(alice));
  }
  void make_fifo(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  static mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
};

TEST_F(FileSafety, FifosAreRefusedInsteadOfWaitedOn) {
  // In place of the configuration: the start-up read gives up on it at once.
  make_fifo(project_ / "corbel_config.yaml");
  auto help = corbel({"--help"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  auto subgraph = corbel({"subgraph", "-i", kSomeId});
  EXPECT_EQ(subgraph.exit_code, 1);
  EXPECT_NE(subgraph.err.find("not a regular file (a FIFO)"), std::string::npos) << subgraph.err;
  std::filesystem::remove(project_ / "corbel_config.yaml");
  write_empty_project();

  // In place of the credentials file.
  make_fifo(home_ / ".corbel/connectors.yaml");
  // rename reads the credentials as it opens the project; subgraph needs none.
  auto no_credentials = corbel({"rename", "group", "a", "b"}, {{"CORBEL_LOG", "debug"}});
  EXPECT_EQ(no_credentials.exit_code, 1);
  EXPECT_EQ(test::without_log_lines(no_credentials.err),
            "Error: unable to find " + (home_ / ".corbel/connectors.yaml").string() +
                " - you can set this up by running `corbel new`\n");
  EXPECT_NE(no_credentials.err.find("not a regular file (a FIFO)"), std::string::npos)
      << no_credentials.err;
  std::filesystem::remove(home_ / ".corbel/connectors.yaml");
  write_empty_project();

  // In place of the graph file: the commands that need the graph say why it cannot be read, and
  // a fetch replaces it with a graph, saying once that it goes on without the last one.
  make_fifo(project_ / ".data/corbel_graph");
  auto no_graph = corbel({"subgraph", "-i", kSomeId});
  EXPECT_EQ(no_graph.exit_code, 1);
  EXPECT_EQ(no_graph.err,
            "Error: unable to read the access graph file ./.data/corbel_graph: opening graph "
            "file: not a regular file (a FIFO); `corbel fetch` writes a new one\n");
  auto fetch = corbel({"fetch"});
  EXPECT_EQ(fetch.exit_code, 0) << fetch.err;
  const std::string warning =
      "unable to read the access graph file ./.data/corbel_graph: opening graph file: not a "
      "regular file (a FIFO); the user files are checked without the last graph, which this "
      "fetch replaces";
  const std::string said = fetch.out + fetch.err;
  EXPECT_NE(said.find(warning), std::string::npos) << said;
  EXPECT_EQ(said.find(warning), said.rfind(warning)) << said;
  EXPECT_TRUE(std::filesystem::is_regular_file(project_ / ".data/corbel_graph"));
  EXPECT_TRUE(file::read_graph_file(project_ / ".data/corbel_graph").iter_nodes().empty());
}

TEST_F(FileSafety, ReadOnlyProjectWorks) {
  write_text(project_ / "corbel_config.yaml",
             "version: '0.0.1'\nname: p\nconnectors: {}\nproject_id: fixed\n");
  const std::string id = save_graph();
  // Readable by anyone, writable by no one (the directories only traversable and listable).
  for (const auto& dir : {home_.path(), home_ / ".corbel", project_.path(), project_ / ".data"}) {
    ::chmod(dir.c_str(), 0555);
  }
  for (const auto& file : {home_ / ".corbel/connectors.yaml", project_ / "corbel_config.yaml",
                           project_ / ".data/corbel_graph"}) {
    ::chmod(file.c_str(), 0444);
  }
  std::vector<std::string> args = {"subgraph", "-i", id};
  std::string program = CORBEL_BINARY;
  if (::geteuid() == 0) {
    // Permissions do not bind root: run the binary as an unprivileged user.
    if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv as root";
    program = "/usr/bin/setpriv";
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", CORBEL_BINARY});
  }
  test::RunOptions options;
  options.cwd = project_.path();
  options.env["HOME"] = home_.path().string();
  auto r = test::run_process(program, args, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("digraph {\n    0 [ label = "), std::string::npos) << r.out;
  EXPECT_EQ(read_text(project_ / "corbel_config.yaml"),
            "version: '0.0.1'\nname: p\nconnectors: {}\nproject_id: fixed\n");
}

TEST_F(FileSafety, CredentialsOpenToOthersGetAWarning) {
  const auto path = home_ / ".corbel/connectors.yaml";
  for (mode_t mode : {0644, 0640, 0604, 0660, 0600, 0400}) {
    ::chmod(path.c_str(), mode);
    // rename reads the credentials as it opens the project; subgraph needs none.
    auto r = corbel({"rename", "group", "a", "b"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(test::without_log_lines(r.err).starts_with(
        "Error: groups/groups.yaml: the groups file is missing;"))
        << r.err;
    const std::string warning =
        fmt::format("the credentials file {} has mode {:04o}", path.string(), mode);
    EXPECT_EQ(r.err.find(warning) != std::string::npos, (mode & 077) != 0)
        << fmt::format("{:04o}", mode) << ": " << r.err;
    EXPECT_EQ(r.err.find("chmod 600") != std::string::npos, (mode & 077) != 0) << r.err;
  }
}

TEST_F(FileSafety, DroppedCausesShowInTheDebugLog) {
  // A damaged graph file is an error that gives its reason, not "no graph".
  write_text(project_ / ".data/corbel_graph", "not a graph");
  auto damaged = corbel({"subgraph", "-i", kSomeId});
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_TRUE(
      damaged.err.starts_with("Error: unable to read the access graph file "
                              "./.data/corbel_graph: deserializing graph from file: "))
      << damaged.err;
  EXPECT_EQ(damaged.out, "");
  std::filesystem::remove(project_ / ".data/corbel_graph");
  auto debug = corbel({"subgraph", "-i", kSomeId}, {{"CORBEL_LOG", "debug"}});
  EXPECT_EQ(test::without_log_lines(debug.err), kNoGraph);
  EXPECT_EQ(debug.out, "");
  EXPECT_NE(debug.err.find("no access graph at ./.data/corbel_graph"), std::string::npos)
      << debug.err;

  std::filesystem::remove(home_ / ".corbel/connectors.yaml");
  // rename reads the credentials as it opens the project; subgraph needs none.
  auto no_credentials = corbel({"rename", "group", "a", "b"}, {{"CORBEL_LOG", "debug"}});
  EXPECT_EQ(no_credentials.exit_code, 1);
  EXPECT_NE(no_credentials.err.find("reading the credentials file " +
                                    (home_ / ".corbel/connectors.yaml").string() +
                                    " failed: No such file or directory (os error 2)"),
            std::string::npos)
      << no_credentials.err;
}

TEST_F(FileSafety, ControlCharactersInErrorsAreShownAsEscapes) {
  save_graph();
  auto r = corbel({"subgraph", "-i", "\x1b]0;title\x07\x1b[2J\rid"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("Error: invalid node id \"\\u{1b}]0;title\\u{7}\\u{1b}[2J\\rid\": ", 0), 0u)
      << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace corbel
