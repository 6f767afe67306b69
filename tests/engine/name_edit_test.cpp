// The engine's rename and remove on a bootstrapped project: which files each edit changes, and
// that a name no file mentions is refused with nothing changed.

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
  NameEditKind kind;
  std::string name;
  std::string new_name;
  // The changed files relative to the project, "-" before a deleted one.
  std::vector<std::string> changes;
  // A text that a changed file then holds (for a rename).
  std::string changed_file;
  std::string new_text;
  // A text that no changed file still holding content mentions afterwards.
  std::string gone_text;
};

class Edit : public EngineProject, public ::testing::WithParamInterface<EditCase> {
 protected:
  void SetUp() override {
    fetch(open(), {}, sink_);
    bootstrap(open(), saved_graph(), {.overwrite = false}, sink_);
  }
};

TEST_P(Edit, ChangesTheFilesThatMentionTheName) {
  const auto& c = GetParam();
  auto project = open();
  const EditOutcome outcome =
      c.remove ? remove(project, saved_graph(), {.kind = c.kind, .name = c.name})
               : rename(project, saved_graph(),
                        {.kind = c.kind, .old_name = c.name, .new_name = c.new_name});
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
  if (!c.gone_text.empty()) {
    for (const auto& relative : changed) {
      if (relative.starts_with("-")) continue;
      EXPECT_EQ(read(relative).find(c.gone_text), std::string::npos) << relative;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Edit,
    ::testing::Values(
        EditCase{"rename_user",
                 false,
                 NameEditKind::User,
                 "bob",
                 "robert",
                 {"users/bob.yaml"},
                 "",
                 "",
                 ""},
        EditCase{"remove_user",
                 true,
                 NameEditKind::User,
                 "carol",
                 "",
                 // carol keeps her file, with her accounts and without her groups.
                 {"users/carol.yaml"},
                 "",
                 "",
                 ""},
        // The bootstrapped groups are a::analysts {alice} with the policy on DB/T, a::admins
        // {bob} and b::viewers {carol}.
        EditCase{"rename_group_with_a_policy",
                 false,
                 NameEditKind::Group,
                 "a::analysts",
                 "a::analytics",
                 {"users/alice.yaml", "groups/groups.yaml", "assets/a/T (TABLE)/T (TABLE).yaml"},
                 "assets/a/T (TABLE)/T (TABLE).yaml",
                 "      - a::analytics\n",
                 "a::analysts"},
        EditCase{"rename_group_of_users_only",
                 false,
                 NameEditKind::Group,
                 "a::admins",
                 "a::administrators",
                 {"users/bob.yaml", "groups/groups.yaml"},
                 "users/bob.yaml",
                 "member of:\n  - a::administrators\n",
                 "a::admins\n"},
        EditCase{"remove_group_with_a_policy",
                 true,
                 NameEditKind::Group,
                 "a::analysts",
                 "",
                 {"users/alice.yaml", "groups/groups.yaml", "assets/a/T (TABLE)/T (TABLE).yaml"},
                 "groups/groups.yaml",
                 "- name: a::admins\n",
                 "a::analysts"},
        EditCase{"remove_group_of_the_other_connector",
                 true,
                 NameEditKind::Group,
                 "b::viewers",
                 "",
                 {"users/carol.yaml", "groups/groups.yaml"},
                 "users/bob.yaml",
                 "a::admins",
                 "b::viewers"}),
    [](const auto& info) { return std::string(info.param.label); });

// A name that no file mentions changes nothing and is refused, so a typo never passes as done.
TEST_F(EngineProject, AnEditOfANameNoFileMentionsIsRefused) {
  fetch(open(), {}, sink_);
  bootstrap(open(), saved_graph(), {.overwrite = false}, sink_);
  auto project = open();
  const std::string groups = read("groups/groups.yaml");
  EXPECT_THROW(rename(project, saved_graph(),
                      {.kind = NameEditKind::Group, .old_name = "nobody", .new_name = "somebody"}),
               Error);
  EXPECT_THROW(remove(project, saved_graph(), {.kind = NameEditKind::Group, .name = "nobody"}),
               Error);
  EXPECT_EQ(read("groups/groups.yaml"), groups);
}

}  // namespace
}  // namespace corbel::engine
