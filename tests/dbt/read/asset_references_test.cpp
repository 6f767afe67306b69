/*
 * Checks how one manifest node becomes a raw asset reference: its name turns into a cual, its
 * children into derived_to and, for a model, its enabled flag into metadata. The manifest is a
 * stub filled directly by the test, so no file is read.
 */
#include "dbt/read/asset_references.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "dbt/test_cual.hpp"
#include "support/error_messages.hpp"

namespace corbel::dbt::read {
namespace {

using model::RelationCual;

using test::dbt_test_cual;
using test::kHost;

// A manifest object answering from fixed maps.
class FixedManifest : public DbtProjectManifest {
 public:
  // Nothing to load: the test assigns the maps itself.
  void init(const std::optional<std::filesystem::path>&, diagnostics::Sink&) override {}
  std::string get_project_dir() const override { return "/p"; }
  DbtNodeMap get_nodes() const override { return nodes; }
  // A name without an entry gives nullopt, which is distinct from an entry with an empty set.
  std::optional<RelationNameSet> get_dependencies(const std::string& name) const override {
    auto found = dependencies.find(name);
    if (found == dependencies.end()) return std::nullopt;
    return found->second;
  }
  core::model::cual::Cual cual_for_node(const std::string& name,
                                        const RelationCual& cual_value) const override {
    // Makes a child that is not among the nodes fail, where building a cual from its name alone
    // would succeed.
    if (!nodes.contains(name)) throw Error("couldn't get node for name " + name);
    return cual_value.cual_from_relation_name(name);
  }
  DbtNodeMap nodes;
  std::map<std::string, RelationNameSet> dependencies;
};

TEST(DbtReferences, ModelsCarryEnabledAndTheirChildren) {
  FixedManifest manifest;
  manifest.nodes = {{"RAW.S.SRC", DbtNode::source("RAW.S.SRC")},
                    {"DB.S.A", DbtNode::model("DB.S.A", false)},
                    {"DB.S.C", DbtNode::model("DB.S.C", true)}};
  // DB.S.A lists itself as a child, and DB.S.C has no entry at all.
  manifest.dependencies = {{"RAW.S.SRC", {"DB.S.A"}}, {"DB.S.A", {"DB.S.C", "DB.S.A"}}};

  const auto source =
      to_raw_asset_reference(dbt_test_cual(), manifest.nodes.at("RAW.S.SRC"), manifest);
  // The fields not named here keep their defaults, so this also checks that a source carries no
  // metadata.
  EXPECT_EQ(source, (core::connectors::RawAssetReference{
                        .cual = core::model::cual::Cual(std::string(kHost) + "/RAW/S/SRC"),
                        .derived_to = {std::string(kHost) + "/DB/S/A"}}));
  const auto model = to_raw_asset_reference(dbt_test_cual(), manifest.nodes.at("DB.S.A"), manifest);
  EXPECT_EQ(model.metadata, (core::connectors::Metadata{{"enabled", "false"}}));
  // The model's reference to itself is kept in derived_to.
  EXPECT_EQ(model.derived_to, (core::connectors::CualTextSet{std::string(kHost) + "/DB/S/A",
                                                             std::string(kHost) + "/DB/S/C"}));
  const auto leaf = to_raw_asset_reference(dbt_test_cual(), manifest.nodes.at("DB.S.C"), manifest);
  EXPECT_EQ(leaf.metadata, (core::connectors::Metadata{{"enabled", "true"}}));
  // The nullopt for DB.S.C is treated as no children, not as an error.
  EXPECT_TRUE(leaf.derived_to.empty());

  // A child that is no node makes the whole conversion throw, and the message arrives without an
  // outer one.
  manifest.dependencies["DB.S.C"] = {"DB.S.GONE"};
  EXPECT_EQ(test::error_messages([&] {
              to_raw_asset_reference(dbt_test_cual(), manifest.nodes.at("DB.S.C"), manifest);
            }),
            std::vector<std::string>{"couldn't get node for name DB.S.GONE"});
}

}  // namespace
}  // namespace corbel::dbt::read
