// The engine's rename and remove on a bootstrapped project: which files each edit changes, and
// that a name no file mentions changes nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bootstrap.hpp"
#include "engine/fetch.hpp"
#include "engine/remove.hpp"
#include "engine/rename.hpp"
#include "engine_project.hpp"

namespace corbel::engine {
namespace {

using fixtures::EngineProject;

struct EditCase {
  const char* label;
  bool remove;  // else rename
  ReferenceKind kind;
  std::string name;
  std::string new_name;
  // The changed files relative to the project, "-" before a deleted one.
  std::vector<std::string> changes;
  // A text that a changed file then holds (for a rename).
  std::string changed_file;
  std::string new_text;
};

class Edit : public EngineProject, public ::testing::WithParamInterface<EditCase> {
 protected:
  void SetUp() override {
    fetch(source(), {}, reporter_);
    auto project = open();
    bootstrap(project, {.project_dir = dir_.path(), .overwrite = false}, reporter_);
  }
};

TEST_P(Edit, ChangesTheFilesThatMentionTheName) {
  const auto& c = GetParam();
  auto project = open();
  const EditOutcome outcome =
      c.remove ? remove(project, {.kind = c.kind, .name = c.name})
               : rename(project, {.kind = c.kind, .old_name = c.name, .new_name = c.new_name});
  std::vector<std::string> changed;
  for (const auto& change : outcome.changes) {
    const auto relative = std::filesystem::relative(change.path, dir_.path()).string();
    changed.push_back((change.content ? "" : "-") + relative);
    EXPECT_EQ(exists(relative), change.content.has_value()) << relative;
  }
  EXPECT_EQ(changed, c.changes);
  if (!c.changed_file.empty()) {
    EXPECT_NE(read(c.changed_file).find(c.new_text), std::string::npos) << read(c.changed_file);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Edit,
    ::testing::Values(
        EditCase{
            "rename_user", false, ReferenceKind::User, "bob", "robert", {"users/bob.yaml"}, "", ""},
        EditCase{
            "remove_user", true, ReferenceKind::User, "carol", "", {"-users/carol.yaml"}, "", ""},
        EditCase{"unknown_group", false, ReferenceKind::Group, "nobody", "somebody", {}, "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corbel::engine
