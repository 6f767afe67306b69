// `corbel new --from` end to end: a project made from an existing configuration file and the
// credentials already in the home directory, then fetched against the loopback Snowflake fake.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/graph/access_graph.hpp"
#include "core/graph/file/graph_file.hpp"
#include "core/project/credentials.hpp"
#include "e2e/snowflake_project.hpp"

namespace corbel {
namespace {

using test::read_text;
using test::write_text;

// The names in a directory, sorted.
std::vector<std::string> entry_names(const std::filesystem::path& dir) {
  // Lists the direct children only. A change inside a subdirectory goes unseen, but a new
  // top-level entry such as `nested` shows up.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no specified order, so without the sort two listings of an
  // unchanged directory could compare unequal.
  std::sort(names.begin(), names.end());
  return names;
}

// Each test writes a seed.yaml into the project directory, runs `new` there with that relative
// name and then inspects `myproj` below it. The credentials belong to the temporary home, so a
// test that wants other ones must replace or remove them before the run.
class NewFromFile : public test::SnowflakeProject {
 protected:
  // Runs the binary from a directory of the caller's choice, as a user does after `cd myproj`.
  // HOME has to be set here as well, so that the run uses the test's home and not that of the
  // person running the tests.
  test::ProcessResult corbel_in(const std::filesystem::path& dir, std::vector<std::string> args) {
    test::RunOptions options;
    options.cwd = dir;
    options.env["HOME"] = home_.path().string();
    return test::run_corbel(args, options);
  }
  void write_seed(const std::string& connectors_yaml) {
    write_text(project_ / "seed.yaml",
               "version: '0.0.1'\nname: myproj\nconnectors:" + connectors_yaml);
  }
};

TEST_F(NewFromFile, CreatesTheProjectAndFetchWorksInIt) {
  write_seed("\n  sf:\n    type: snowflake\n");
  const std::string credentials_before = read_text(credentials_path());

  auto r = corbel({"new", "--from", "seed.yaml"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Creating project files...\n"
            "Directory " +
                (home_.path() / ".corbel").string() +
                " already exists. Continuing.\n"
                "\n\nCongratulations, your corbel project has been created and configured!\n"
                "To get started, run the following commands:\n\n"
                "\t$ cd myproj\n"
                "\t$ corbel bootstrap\n\n\n");

  const auto dir = project_ / "myproj";
  const std::string config = read_text(dir / "corbel_config.yaml");
  EXPECT_NE(config.find("name: myproj"), std::string::npos) << config;
  // The seed holds no project_id, so finding one here shows that `new` added it.
  EXPECT_NE(config.find("project_id:"), std::string::npos) << config;
  // The comparison is exact and expects no line feed after the ref.
  EXPECT_EQ(read_text(dir / ".git/HEAD"), "ref: refs/heads/main");
  EXPECT_EQ(read_text(dir / ".gitignore"), "# Environment state data\n.data/\n");
  const std::string tags = read_text(dir / "tags/tags.yaml");
  // Pins the length of the generated tags file without quoting it; adding or removing a line of
  // that text means changing this number.
  EXPECT_EQ(std::count(tags.begin(), tags.end(), '\n'), 25);
  for (const char* file : {".schema/config.json", ".schema/users.json", ".schema/assets.json",
                           ".schema/groups.json", ".schema/tags.json", ".vscode/settings.json"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / file)) << file;
  }
  // The same connector was read from the file, so the file keeps it once, with its values.
  EXPECT_EQ(core::project::fetch_credentials(credentials_path()),
            core::project::parse_credentials(credentials_before));
  // st_mode also carries the file type bits, so the mask leaves only the permissions: 0600 is read
  // and write for the owner and nothing for others. The ASSERT on stat keeps the mode from being
  // judged when the call failed.
  struct stat st {};
  ASSERT_EQ(::stat(credentials_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Running `fetch` inside the new directory proves that the generated configuration and the
  // home's credentials work together, which the file checks above cannot show.
  auto fetched = corbel_in(dir, {"fetch"});
  ASSERT_EQ(fetched.exit_code, 0) << fetched.err;
  auto graph = core::graph::file::read_graph_file(dir / ".data/corbel_graph");
  EXPECT_FALSE(graph.iter_nodes().empty());
}

TEST_F(NewFromFile, NoConnectorsWritesNothing) {
  write_seed(" {}\n");
  // Both sides are empty: the seed names no connector and the credentials hold none, so there is
  // nothing to configure a project with.
  write_credentials("{}\n");
  auto r = corbel({"new", "--from", "seed.yaml"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: skipping project initialization - no connectors were configured\n");
  EXPECT_FALSE(std::filesystem::exists(project_ / "myproj"));
  EXPECT_EQ(read_text(credentials_path()), "{}\n");
}

TEST_F(NewFromFile, AConnectorMissingFromTheCredentialsFailsWhenOpeningTheProject) {
  // The seed is well formed, but its connector name `other` has no entry in the credentials, so
  // the lookup by name fails and not the reading of the file.
  write_seed("\n  other:\n    type: snowflake\n");
  auto r = corbel({"new", "-f", "seed.yaml"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: unable to find a connector called other in " +
                       credentials_path().string() + "\n");
  // Everything before the opening stays.
  EXPECT_NE(r.out.find("Congratulations"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(project_ / "myproj/.git/HEAD"));
  // The absent .schema next to the present .git marks where the run stopped: the repository comes
  // before the project is opened, the schema files after.
  EXPECT_FALSE(std::filesystem::exists(project_ / "myproj/.schema"));
}

TEST_F(NewFromFile, MissingFilesEndTheCommandWithTheReadersErrors) {
  auto r = corbel({"new", "--from", "nothing.yaml"});
  EXPECT_EQ(r.exit_code, 1);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(r.err.rfind("Error: Reading file", 0), 0u) << r.err;

  // A valid seed is put in place first, so the missing credentials file is the only reason left
  // for the second run to fail.
  write_seed("\n  sf:\n    type: snowflake\n");
  std::filesystem::remove(credentials_path());
  r = corbel({"new", "--from", "seed.yaml"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("Error: reading the credentials file " + credentials_path().string(), 0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
  // Covers both runs, since a directory left by either of them would still be here.
  EXPECT_FALSE(std::filesystem::exists(project_ / "myproj"));
}

TEST_F(NewFromFile, AnExistingDirectoryIsAnnouncedAndReused) {
  write_seed("\n  sf:\n    type: snowflake\n");
  // Creates `myproj` and `tags` in one call, so that both are announced as existing.
  std::filesystem::create_directories(project_ / "myproj/tags");
  write_text(project_ / "myproj/tags/tags.yaml", "old\n");
  auto r = corbel({"new", "--from", "seed.yaml"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(
      r.out.rfind("Creating project files...\nDirectory myproj already exists. Continuing.\n", 0),
      0u)
      << r.out;
  EXPECT_NE(r.out.find("Directory myproj/tags already exists. Continuing.\n"), std::string::npos);
  // The tags are the user's: the file stays as it was.
  EXPECT_NE(r.out.find("File myproj/tags/tags.yaml already exists. Keeping it.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_text(project_ / "myproj/tags/tags.yaml"), "old\n");
}

TEST_F(NewFromFile, AnExistingRepositoryAndSchemasAreKeptAndOnlyWhatIsMissingIsCreated) {
  write_seed("\n  sf:\n    type: snowflake\n");
  const auto dir = project_ / "myproj";
  std::filesystem::create_directories(dir);
  // These options are shared by every git call below. The temporary HOME keeps the developer's own
  // global git settings out of the repository and its output.
  test::RunOptions git;
  git.cwd = dir;
  git.env["HOME"] = home_.path().string();
  // A failing git command is recorded by EXPECT but does not stop the test, as a lambda that
  // returns a value cannot use ASSERT; the output is returned either way.
  const auto run_git = [&](std::vector<std::string> args) {
    auto result = test::run_process("/usr/bin/git", args, git);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
  };
  // The branch is `dev` because a repository made by `new` starts on `main`; a replaced HEAD would
  // therefore be noticed.
  run_git({"init", "-q", "-b", "dev"});
  write_text(dir / "users/ann.yaml", "name: ann@example.com\nidentifiers:\n  sf: ANN\n");
  run_git({"add", "users/ann.yaml"});
  // The identity is passed with -c because a commit needs one and the temporary home need not
  // supply it. Settings given this way are not stored in .git/config.
  run_git({"-c", "user.name=Ann", "-c", "user.email=ann@example.com", "commit", "-q", "-m",
           "first users"});
  write_text(dir / ".schema/users.json", "{\"mine\": true}\n");
  write_text(dir / ".vscode/settings.json", "{\"editor.tabSize\": 8}\n");
  // Taken after the commit and before `new`, so any later difference comes from `new`.
  const std::string head = read_text(dir / ".git/HEAD");
  const std::string git_config = read_text(dir / ".git/config");

  auto r = corbel({"new", "--from", "seed.yaml"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* kept : {"Git repository myproj/.git already exists. Keeping it.\n",
                           "File myproj/.schema/users.json already exists. Keeping it.\n",
                           "File myproj/.vscode/settings.json already exists. Keeping it.\n"}) {
    EXPECT_NE(r.out.find(kept), std::string::npos) << kept << "\n" << r.out;
  }
  // The setup made no tags file, so a message about keeping one would be wrong.
  EXPECT_EQ(r.out.find("tags.yaml already exists"), std::string::npos) << r.out;

  // The repository is as it was: same branch, same history, same settings.
  EXPECT_EQ(read_text(dir / ".git/HEAD"), head);
  EXPECT_EQ(read_text(dir / ".git/config"), git_config);
  // Asks git itself in addition to comparing the raw files, which shows that the repository is
  // still usable. The log prints one subject per commit, so a commit added by `new` would appear
  // as a second line.
  EXPECT_EQ(run_git({"branch", "--show-current"}), "dev\n");
  EXPECT_EQ(run_git({"log", "--format=%s"}), "first users\n");
  EXPECT_EQ(read_text(dir / ".schema/users.json"), "{\"mine\": true}\n");
  EXPECT_EQ(read_text(dir / ".vscode/settings.json"), "{\"editor.tabSize\": 8}\n");

  // What was missing is there now, and the staging of the schema files is gone.
  EXPECT_EQ(read_text(dir / ".gitignore"), "# Environment state data\n.data/\n");
  EXPECT_TRUE(read_text(dir / "tags/tags.yaml").starts_with("\n# This file"));
  // users.json is left out of this list because it was there before and its kept text is checked
  // above.
  for (const char* file :
       {".schema/config.json", ".schema/assets.json", ".schema/groups.json", ".schema/tags.json"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / file)) << file;
  }
  // Matches by prefix, so a leftover staging directory is found whatever follows `.schema-new` in
  // its name.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".schema-new"))
        << entry.path().string();
  }
}

TEST_F(NewFromFile, ANameOutsideTheCurrentDirectoryIsRefusedBeforeAnythingIsWritten) {
  test::TempDir elsewhere;
  // Resolves to a sibling of the project directory. Building it from that directory's own name
  // lets the check in the loop look for exactly this path.
  const std::string escaped = "../" + project_.path().filename().string() + "-escaped";
  const std::string absolute = (elsewhere / "abs-proj").string();
  // Each name breaks the rule in its own way: climbing out with a separator, an absolute path, a
  // separator below the current directory, the parent, and the current directory itself.
  const std::string names[] = {escaped, absolute, "nested/proj", "..", "."};
  const std::string credentials_before = read_text(credentials_path());
  for (const auto& name : names) {
    // Written out here because write_seed fixes the name to `myproj`.
    write_text(project_ / "seed.yaml", "version: '0.0.1'\nname: '" + name +
                                           "'\nproject_id: fixed\nconnectors:\n  sf:\n    "
                                           "type: snowflake\n");
    // Taken after the seed is written, so seed.yaml is in both listings and only entries made by
    // `new` can differ.
    const auto before = entry_names(project_.path());
    auto r = corbel({"new", "--from", "seed.yaml"});
    EXPECT_EQ(r.exit_code, 1) << name;
    EXPECT_EQ(r.err, "Error: The project name '" + name +
                         "' cannot be used: it names the project's directory in the current "
                         "directory, so it must not be empty, \".\" or \"..\", absolute, or "
                         "hold a path separator.\n")
        << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(entry_names(project_.path()), before) << name;
    // The listing covers the project directory only, so the places the first two names point to
    // are checked separately, here and on the next check.
    EXPECT_FALSE(std::filesystem::exists(project_.path().parent_path() /
                                         (project_.path().filename().string() + "-escaped")))
        << name;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << name;
    EXPECT_EQ(read_text(credentials_path()), credentials_before) << name;
  }
}

// The connector entries of the file are checked as a project's are when it is opened, before
// anything is written: the file itself, the credentials and the project directory stay as they
// were.
TEST_F(NewFromFile, AConnectorEntryTheTypeDoesNotReadIsRefusedWithFileAndLine) {
  const struct {
    const char* label;
    const char* connectors;
    const char* error;
  } cases[] = {
      {"a key the connector type does not read", "\n  sf:\n    type: snowflake\n    incude: [DB]\n",
       "Error: seed.yaml: unknown key `incude` at line 6 column 5; a snowflake connector may hold "
       "`type` and `include`; did you mean `include`?\n"},
      {"a key of another connector type", "\n  tab:\n    type: tableau\n    include: [DB]\n",
       "Error: seed.yaml: unknown key `include` at line 6 column 5; a tableau connector may hold "
       "`type`\n"},
      {"a misspelt connector type", "\n  sf:\n    type: snowflak\n",
       "Error: seed.yaml: unknown connector type: snowflak at line 5 column 11; corbel knows the "
       "connector types `snowflake`, `tableau` and `dbt`; did you mean `snowflake`?\n"},
  };
  const std::string credentials_before = read_text(credentials_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_seed(c.connectors);
    const std::string seed_before = read_text(project_ / "seed.yaml");
    auto r = corbel({"new", "--from", "seed.yaml"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(project_ / "myproj"));
    EXPECT_EQ(read_text(project_ / "seed.yaml"), seed_before);
    EXPECT_EQ(read_text(credentials_path()), credentials_before);
  }
}

// An existing project directory whose place, or a directory in it, is a link out of it: the link
// is refused with its path, and nothing is written where it points.
TEST_F(NewFromFile, ALinkInTheProjectDirectoryIsRefusedNeverWrittenThrough) {
  // `linked` is both the place where the link is made and the path the refusal must name.
  const struct {
    const char* label;
    const char* linked;  // below the current directory
    const char* refusal;
  } cases[] = {
      {"the project directory", "myproj", "refusing to use myproj: it is a symbolic link"},
      {"the tags directory", "myproj/tags", "refusing to use myproj/tags: it is a symbolic link"},
      {"the schema directory", "myproj/.schema",
       "refusing to use myproj/.schema: it is a symbolic link"},
  };
  write_seed("\n  sf:\n    type: snowflake\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new target for each case, so finding it empty speaks for this case alone.
    test::TempDir outside;
    // Clears what the previous case left. remove_all deletes a symbolic link itself and does not
    // follow it.
    std::filesystem::remove_all(project_ / "myproj");
    // For `myproj` the parent is the project directory, which exists, so nothing is made; for the
    // other two it creates a real `myproj` to hold the link.
    std::filesystem::create_directories((project_ / c.linked).parent_path());
    std::filesystem::create_directory_symlink(outside.path(), project_ / c.linked);
    auto r = corbel({"new", "--from", "seed.yaml"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  }
}

}  // namespace
}  // namespace corbel
