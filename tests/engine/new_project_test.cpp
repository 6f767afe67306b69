// The engine's creation of a project from the answers of the set-up, and the adding of connectors
// to an existing project: what is written, what is announced and in which order, and what is
// refused before anything is written. The home directory and the working directory are
// temporary directories of the test.

#include "engine/new_project.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/graph/tags/tags_file.hpp"
#include "core/project/paths.hpp"
#include "engine/add_connectors.hpp"
#include "engine/events.hpp"
#include "fakes/fake_connector.hpp"
#include "support/error_messages.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::engine {
namespace {

namespace project = core::project;

// Every announcement, one line each, in the order made.
class RecordingHooks final : public NewProjectHooks {
 public:
  void files_started() override { lines.push_back("started"); }
  // The path is recorded as it was passed, relative or absolute, so the expected lines also fix
  // which form is announced.
  void directory_exists(const std::filesystem::path& dir) override {
    lines.push_back("directory " + dir.string());
  }
  void file_kept(const std::filesystem::path& path) override {
    lines.push_back("kept " + path.string());
  }
  void repository_kept(const std::filesystem::path& git_dir) override {
    lines.push_back("repository " + git_dir.string());
  }
  void files_created(const std::string& project_name) override {
    lines.push_back("created " + project_name);
  }
  std::vector<std::string> lines;
};

// Gives an empty string when the body raises nothing, so comparing the result with an expected
// message also fails if the refusal did not happen.
std::string first_error(const std::function<void()>& body) {
  const auto messages = test::error_messages(body);
  return messages.empty() ? std::string() : messages.front();
}

class NewProject : public ::testing::Test {
 protected:
  // Without credentials both maps stay empty, so the setup has a usable name but no connector.
  // With them, the configuration and the credentials share the key "sf", which is what ties the
  // two entries together.
  ProjectSetup setup_named(const std::string& name, bool with_credentials = true) {
    ProjectSetup setup{.config = project::CorbelConfig::new_config(), .credentials = {}};
    setup.config.project_id = "p-1";
    setup.config.set_name(name);
    if (with_credentials) {
      setup.config.connectors["sf"] = project::ConnectorConfig("fake", {});
      setup.credentials["sf"] = {{"type", "fake"}, {"user", "u"}};
    }
    return setup;
  }

  // Opens the created project with a fake connector per configured entry, and counts it.
  ProjectOpener opener() {
    // The lambda captures the fixture, so it must not outlive the test. It reads the configuration
    // back from the directory, so creation has to write corbel_config.yaml before it calls the
    // opener.
    return [this](const std::filesystem::path& dir) {
      ++opened_;
      auto config = project::CorbelConfig::read_from_file(project::corbel_config_file(dir));
      project::ConnectorMap connectors;
      for (const auto& [name, entry] : config.connectors) {
        // The fake is made for each name whatever type the entry gives, so no real connector is
        // needed.
        connectors[name] = std::make_unique<test::FakeConnector>();
      }
      // The configuration is moved only after the loop above has finished reading its entries.
      return project::Corbel(dir, std::move(config), dir / ".data", std::move(connectors));
    };
  }

  std::filesystem::path home_dir() const { return home_.path(); }

  // The order of these members matters: each directory is declared before the guard that takes its
  // path. Destruction runs in reverse, so each guard goes before its directory does.
  test::TempDir home_;
  test::ScopedEnv home_env_{"HOME", home_.path().string()};
  test::TempDir work_;
  test::ScopedWorkingDirectory in_work_{work_.path()};
  RecordingHooks hooks_;
  int opened_ = 0;
};

TEST_F(NewProject, WritesEveryFileOfANewProject) {
  create_project(setup_named("proj"), opener(), ExistingFiles::Replace, hooks_);
  // Nothing existed beforehand, so no directory, kept file or kept repository is announced between
  // the start and the end.
  EXPECT_EQ(hooks_.lines, (std::vector<std::string>{"started", "created proj"}));
  // Creation opens the project exactly once.
  EXPECT_EQ(opened_, 1);
  const auto dir = work_.path() / "proj";
  EXPECT_NE(test::read_text(dir / "corbel_config.yaml").find("name: proj"), std::string::npos);
  EXPECT_EQ(test::read_text(dir / "tags/tags.yaml"), core::graph::tags::tags_template());
  EXPECT_EQ(test::read_text(dir / ".git/HEAD"), "ref: refs/heads/main");
  EXPECT_EQ(test::read_text(dir / ".gitignore"), "# Environment state data\n.data/\n");
  for (const char* file : {".schema/config.json", ".schema/users.json", ".schema/groups.json",
                           ".vscode/settings.json"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / file)) << file;
  }
  const auto credentials = home_dir() / ".corbel/connectors.yaml";
  // The lookup goes by connector name and then by field; a missing entry makes at() throw and
  // fails the test.
  EXPECT_EQ(project::fetch_credentials(credentials).at("sf").at("user"), "u");
  struct stat st {};
  ASSERT_EQ(::stat(credentials.parent_path().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. What remains must be 0700: the directory
  // holding the credentials is open to its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(NewProject, KeepAnnouncesWhatIsAlreadyThereInOrderAndLeavesIt) {
  const auto dir = work_.path() / "proj";
  std::filesystem::create_directories(dir / "tags");
  // This .git is an empty directory and not a working repository, which is enough for Keep to
  // treat it as one that is already there.
  std::filesystem::create_directories(dir / ".git");
  std::filesystem::create_directories(home_dir() / ".corbel");
  test::write_text(dir / "tags/tags.yaml", "mine: {}\n");
  test::write_text(dir / ".gitignore", "mine\n");
  test::write_text(dir / ".vscode/settings.json", "{}\n");

  create_project(setup_named("proj"), opener(), ExistingFiles::Keep, hooks_);
  // The project's paths are announced relative to the working directory, starting with the project
  // name, while the one in the home directory is announced in full.
  const std::filesystem::path relative = "proj";
  // The order is part of the expectation: "created proj" is not the last line, since the
  // repository, its ignore file and the editor settings are announced after it.
  EXPECT_EQ(hooks_.lines, (std::vector<std::string>{
                              "started",
                              "directory proj",
                              "directory " + (home_dir() / ".corbel").string(),
                              "directory " + (relative / "tags").string(),
                              "kept " + (relative / "tags/tags.yaml").string(),
                              "created proj",
                              "repository " + (relative / ".git").string(),
                              "kept " + (relative / ".gitignore").string(),
                              "kept " + (relative / ".vscode/settings.json").string(),
                          }));
  EXPECT_EQ(test::read_text(dir / "tags/tags.yaml"), "mine: {}\n");
  EXPECT_EQ(test::read_text(dir / ".gitignore"), "mine\n");
  EXPECT_EQ(test::read_text(dir / ".vscode/settings.json"), "{}\n");
  // Keep does not fill in the empty .git directory, so there is still no HEAD.
  EXPECT_FALSE(std::filesystem::exists(dir / ".git/HEAD"));
  // Keep spares only what exists; the schema files were missing and are still written.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / ".schema/config.json"));
}

// Credentials that cannot be written do not stop the project from being made, and the failure
// is said, not dropped.
TEST_F(NewProject, CredentialsThatCannotBeWrittenAreSaid) {
  // A directory where the credentials file belongs.
  std::filesystem::create_directories(home_dir() / ".corbel/connectors.yaml");
  // This test passes its own sink, because the failure is reported as an event there and not as an
  // exception or a line of the hooks.
  test::RecordingSink sink;
  create_project(setup_named("proj"), opener(), ExistingFiles::Replace, hooks_, sink);
  const auto said = sink.layer_events_of<events::CredentialsNotWritten, events::Event>();
  // Exactly one event is expected, so the failure is neither lost nor reported twice.
  ASSERT_EQ(said.size(), 1u);
  EXPECT_FALSE(said.front().reason.empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(work_.path() / "proj/corbel_config.yaml"));
  // The directory in the way is still there, so the failed write did not remove or replace it.
  EXPECT_TRUE(std::filesystem::is_directory(home_dir() / ".corbel/connectors.yaml"));
}

TEST_F(NewProject, RefusalsWriteNothing) {
  struct Case {
    const char* label;
    ProjectSetup setup;
    std::string error;
  };
  // Each case breaks one rule only. The two bad names come with a connector and credentials, and
  // the setup without connectors has a valid name, so the message shows which check refused it.
  const std::vector<Case> cases = {
      {"parent directory", setup_named(".."),
       "The project name '..' cannot be used: it names the project's directory in the current "
       "directory, so it must not be empty, \".\" or \"..\", absolute, or hold a path separator."},
      {"path separator", setup_named("a/b"),
       "The project name 'a/b' cannot be used: it names the project's directory in the current "
       "directory, so it must not be empty, \".\" or \"..\", absolute, or hold a path separator."},
      {"no credentials", setup_named("proj", false),
       "skipping project initialization - no connectors were configured"},
  };
  for (const auto& c : cases) {
    // The cases share one hooks object, so lines left by an earlier case would be blamed on the
    // next.
    hooks_.lines.clear();
    EXPECT_EQ(
        first_error([&] { create_project(c.setup, opener(), ExistingFiles::Replace, hooks_); }),
        c.error)
        << c.label;
    EXPECT_TRUE(hooks_.lines.empty()) << c.label;
    EXPECT_TRUE(std::filesystem::is_empty(work_.path())) << c.label;
    // The home directory must stay empty too: a refusal may not even leave .corbel behind.
    EXPECT_TRUE(std::filesystem::is_empty(home_dir())) << c.label;
  }
  // The count covers all the cases together, so no refused setup got as far as opening a project.
  EXPECT_EQ(opened_, 0);
}

TEST_F(NewProject, TheFileRoadReadsTheConfigurationAndTheCredentials) {
  test::write_text(work_.path() / "seed.yaml",
                   "version: '0.0.1'\nname: seeded\nconnectors:\n  sf:\n    type: fake\n");
  // The seed file exists but the credentials file does not yet, so the error has to name the
  // credentials path.
  EXPECT_EQ(first_error([&] {
              project_setup_from_file(work_.path() / "seed.yaml", diagnostics::silent());
            }),
            "reading the credentials file " + (home_dir() / ".corbel/connectors.yaml").string());
  // With this file in place the same call succeeds. Its key "sf" matches the connector in the seed
  // file.
  test::write_text(home_dir() / ".corbel/connectors.yaml", "sf:\n  type: fake\n");
  const ProjectSetup setup =
      project_setup_from_file(work_.path() / "seed.yaml", diagnostics::silent());
  EXPECT_EQ(setup.config.get_name(), "seeded");
  EXPECT_EQ(setup.credentials.at("sf").at("type"), "fake");
}

// Here the project sits directly in the working directory, not in a subdirectory named after it as
// in the tests of creation.
class AddConnectors : public NewProject {
 protected:
  AddConnectorsFiles files() const {
    return {.config = work_.path() / "corbel_config.yaml",
            .credentials = home_dir() / ".corbel/connectors.yaml"};
  }
  // Writes both files with fixed text, so calling it again puts back a file that a test has
  // removed.
  void write_project() {
    test::write_text(files().config,
                     "version: '0.0.1'\nname: here\nproject_id: p-2\nconnectors:\n  sf:\n    "
                     "type: fake\n");
    test::write_text(files().credentials, "sf:\n  type: fake\n");
  }
};

TEST_F(AddConnectors, ReadsTheProjectAndWritesTheAddedConnectorsBack) {
  write_project();
  // Adding is a read, change and write cycle: the setup read here holds the existing connectors,
  // and the new one joins them before everything is handed back.
  ProjectSetup setup = read_project_for_add(files(), diagnostics::silent());
  EXPECT_EQ(setup.config.get_name(), "here");
  // A new connector needs an entry under the same name in both maps, one for the configuration and
  // one for the credentials.
  setup.config.connectors["tab"] = project::ConnectorConfig("fake", {});
  setup.credentials["tab"] = {{"type", "fake"}, {"secret", "s"}};
  add_connectors(setup, files());

  const auto config = project::CorbelConfig::read_from_file(files().config);
  // The two are "sf", which was there before, and "tab"; the old connector must survive the write.
  EXPECT_EQ(config.connectors.size(), 2u);
  EXPECT_TRUE(config.connectors.contains("tab"));
  EXPECT_EQ(project::fetch_credentials(files().credentials).at("tab").at("secret"), "s");
  struct stat st {};
  ASSERT_EQ(::stat(files().credentials.c_str(), &st), 0);
  // The written credentials file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AddConnectors, ACredentialsLinkIsWrittenThroughAndStaysALink) {
  write_project();
  const auto target = home_dir() / "real_connectors.yaml";
  // The real file moves elsewhere and a link takes its place, so the usual path still leads to the
  // same content.
  std::filesystem::rename(files().credentials, target);
  std::filesystem::create_symlink(target, files().credentials);
  ProjectSetup setup = read_project_for_add(files(), diagnostics::silent());
  setup.credentials["tab"] = {{"type", "fake"}};
  add_connectors(setup, files());
  // Replacing the path with a new file would turn the link into a regular file and leave the
  // target without "tab"; this check and the next rule out both.
  EXPECT_TRUE(std::filesystem::is_symlink(files().credentials));
  EXPECT_TRUE(project::fetch_credentials(target).contains("tab"));
}

TEST_F(AddConnectors, MissingFilesAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* label;
    // Picks the file that is removed before the call; the other one must keep its text.
    const char* missing;  // "config" or "credentials"
    bool reading;         // else writing
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no configuration to read", "config", true,
       "unable to read Corbel Config file at (" + files().config.string() +
           "); you must be in an existing project to run 'corbel add'"},
      {"no credentials to read", "credentials", true,
       "unable to read Corbel connectors file file at (" + files().credentials.string() +
           "); you must set up a project with 'corbel new' before running 'corbel add'"},
      {"no configuration to write", "config", false,
       "Opening Corbel Config file at (" + files().config.string() + ")"},
      {"no credentials to write", "credentials", false,
       "Opening Corbel Connectors file at (" + files().credentials.string() + ")"},
  };
  for (const auto& c : cases) {
    // Restores the file that the previous case removed, so each case starts with both.
    write_project();
    // Read while both files still exist, so the writing cases have a complete setup and can fail
    // only because of the file removed below.
    const ProjectSetup read = read_project_for_add(files(), diagnostics::silent());
    const auto gone = std::string(c.missing) == "config" ? files().config : files().credentials;
    const auto kept = std::string(c.missing) == "config" ? files().credentials : files().config;
    const std::string kept_text = test::read_text(kept);
    std::filesystem::remove(gone);
    const std::string error = first_error([&] {
      if (c.reading) {
        read_project_for_add(files(), diagnostics::silent());
      } else {
        add_connectors(read, files());
      }
    });
    EXPECT_EQ(error, c.error) << c.label;
    // A failed write must not create the missing file. With the credentials gone, for instance,
    // they stay absent and the configuration keeps its exact text.
    EXPECT_FALSE(std::filesystem::exists(gone)) << c.label;
    EXPECT_EQ(test::read_text(kept), kept_text) << c.label;
  }
}

}  // namespace
}  // namespace corbel::engine
