// Asset records and their cuals, parents and lineage; lineage origins as cuals.
#include "tableau/model/connector_assets.hpp"

#include <gtest/gtest.h>

#include "tableau/model/source_origins.hpp"
#include "tableau/sample_records.hpp"
#include "tableau/tableau_events.hpp"

namespace corbel::tableau::model {
namespace {

using fixtures::Events;
using fixtures::tableau_events;

const CualPrefix kAssetPrefix("srv", "site");
// Has to equal the text of kAssetPrefix. It is also defined above kCorpCual and the constants
// after it, because their initialisers read it through cual_value and objects in one file are
// initialised from top to bottom.
const std::string kBase = "tableau://srv@site";

std::string cual_value(const std::string& path, const std::string& type) {
  return kBase + path + "?type=" + type;
}

// An origin outside the site, which already carries its full cual and needs no lookup.
SourceOrigin other(const std::string& text) {
  return SourceOrigin{OtherOrigin{core::model::cual::Cual(text)}};
}
// An origin on the site, known only by kind and id; its cual has to be worked out from the
// environment.
SourceOrigin on_site(TableauAssetType type, const std::string& id) {
  return SourceOrigin{TableauOrigin{.asset_type = type, .id = id}};
}

const std::string kTable = "snowflake://acct.host/DB/PUBLIC/ORDERS?type=TABLE";

// Corp > Finance > Audit; the workbook "Sales Q1" in Finance with the view Overview and the
// metric Growth on it; the data source Orders in Corp with the lens Ask in Audit; the flow Clean.
Environment sample() {
  Environment env;
  env.projects.emplace("corp", samples::project("corp", "Corp"));
  // Projects point at their parent by id, and the path of a cual is built by following these
  // links: aud to fin to corp gives /Corp/Finance/Audit.
  env.projects.emplace("fin", samples::project("fin", "Finance", "corp"));
  env.projects.emplace("aud", samples::project("aud", "Audit", "fin"));
  env.workbooks.emplace("w1", Workbook{.id = "w1",
                                       .name = "Sales Q1",
                                       .owner_id = "o",
                                       .project_id = "fin",
                                       .has_embedded_sources = false,
                                       .sources = {other(kTable)},
                                       .updated_at = "",
                                       .permissions = {}});
  env.views.emplace("v1",
                    View{.id = "v1", .name = "Overview", .workbook_id = "w1", .project_id = "fin"});
  // The metric names its view but no workbook, so the workbook segment of its cual can only be
  // reached through v1.
  env.metrics.emplace("m1", Metric{.id = "m1",
                                   .name = "Growth",
                                   .project_id = "fin",
                                   .underlying_view_id = "v1",
                                   .sources = {other(kTable)}});
  // The same source twice, to show that lineage keeps one entry per cual.
  env.datasources.emplace("d1", Datasource{.id = "d1",
                                           .name = "Orders",
                                           .project_id = "corp",
                                           .sources = {other(kTable), other(kTable)}});
  // The lens lies in Audit and its data source in Corp, which tells apart the project that shapes
  // its cual and the asset that is its parent.
  env.lenses.emplace("l1",
                     Lens{.id = "l1", .name = "Ask", .datasource_id = "d1", .project_id = "aud"});
  // A flow has lineage on both sides, and its inputs mix an outside table with a data source of
  // the site, so both sorts of origin are turned into cuals in one record.
  env.flows.emplace(
      "f1", Flow{.id = "f1",
                 .name = "Clean",
                 .project_id = "fin",
                 .derived_from = {other(kTable), on_site(TableauAssetType::Datasource, "d1")},
                 .derived_to = {on_site(TableauAssetType::Workbook, "w1")}});
  return env;
}

using Texts = core::connectors::CualTextSet;

struct AssetCase {
  const char* label;
  // Hides the record type behind one signature, so that a single test body can serve projects,
  // workbooks, views and the other kinds.
  std::function<std::optional<RawAsset>(const Environment&, diagnostics::Sink&)> convert;
  std::string cual;
  std::string name;
  std::string type;
  Texts child_of;
  Texts derived_from;
  Texts derived_to;
};

class AssetRecord : public ::testing::TestWithParam<AssetCase> {};

TEST_P(AssetRecord, CarriesItsCualParentAndLineage) {
  const Environment env = sample();
  test::RecordingSink sink;
  const auto asset = GetParam().convert(env, sink);
  ASSERT_TRUE(asset.has_value());
  EXPECT_TRUE(sink.events.empty());  // nothing is missing
  EXPECT_EQ(asset->cual.to_string(), GetParam().cual);
  EXPECT_EQ(asset->name, GetParam().name);
  EXPECT_EQ(asset->asset_type.value, GetParam().type);
  // The kind is held twice, in the record and in the cual's type parameter, and the two have to
  // agree.
  EXPECT_EQ(asset->cual.asset_type(), GetParam().type);
  EXPECT_EQ(asset->child_of, GetParam().child_of);
  EXPECT_EQ(asset->derived_from, GetParam().derived_from);
  EXPECT_EQ(asset->derived_to, GetParam().derived_to);
  EXPECT_TRUE(asset->metadata.empty());
  EXPECT_TRUE(asset->governed_by.empty());
  EXPECT_TRUE(asset->parent_of.empty());
  EXPECT_TRUE(asset->tagged_as.empty());
  // Compared with a freshly built sample, so even a change deep inside one record, such as an
  // altered source list, would be noticed.
  EXPECT_EQ(env, sample());  // converting changes nothing
}

// Takes a pointer to one of the environment's maps, and Record is deduced from it, which selects
// the matching to_raw_asset overload. The id is captured by value because the returned function
// outlives the argument. at() throws if the sample has no such id, so a mistyped id fails the case
// instead of passing quietly.
template <class Record>
std::function<std::optional<RawAsset>(const Environment&, diagnostics::Sink&)> of(
    const std::unordered_map<std::string, Record> Environment::*map, const std::string& id) {
  return [map, id](const Environment& env, diagnostics::Sink& sink) {
    return to_raw_asset(kAssetPrefix, (env.*map).at(id), env, sink);
  };
}

const std::string kCorpCual = cual_value("/Corp", "project");
const std::string kFinanceCual = cual_value("/Corp/Finance", "project");
const std::string kSales = cual_value("/Corp/Finance/Sales%20Q1", "workbook");
// A view's path runs through its workbook, so renaming "Sales Q1" changes this cual and the
// metric's as well.
const std::string kOverview = cual_value("/Corp/Finance/Sales%20Q1/Overview", "view");
const std::string kOrders = cual_value("/Corp/Orders", "datasource");

// The last three fields of a row are parent, sources and targets. A top level project has no
// parent. A view names its workbook both as parent and as source. The lens takes its path from its
// own project, giving /Corp/Finance/Audit/Orders/Ask, but its parent is the data source under
// /Corp, so a parent cannot be found by cutting the last segment off a cual.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AssetRecord,
    ::testing::Values(AssetCase{"top_level_project",
                                of(&Environment::projects, "corp"),
                                kCorpCual,
                                "Corp",
                                "project",
                                {},
                                {},
                                {}},
                      AssetCase{"nested_project",
                                of(&Environment::projects, "aud"),
                                cual_value("/Corp/Finance/Audit", "project"),
                                "Audit",
                                "project",
                                {kFinanceCual},
                                {},
                                {}},
                      AssetCase{"workbook",
                                of(&Environment::workbooks, "w1"),
                                kSales,
                                "Sales Q1",
                                "workbook",
                                {kFinanceCual},
                                {kTable},
                                {}},
                      AssetCase{"view",
                                of(&Environment::views, "v1"),
                                kOverview,
                                "Overview",
                                "view",
                                {kSales},
                                {kSales},
                                {}},
                      AssetCase{"metric",
                                of(&Environment::metrics, "m1"),
                                cual_value("/Corp/Finance/Sales%20Q1/Overview/Growth", "metric"),
                                "Growth",
                                "metric",
                                {kOverview},
                                {kTable},
                                {}},
                      AssetCase{"datasource_with_one_source_twice",
                                of(&Environment::datasources, "d1"),
                                kOrders,
                                "Orders",
                                "datasource",
                                {kCorpCual},
                                {kTable},
                                {}},
                      AssetCase{"lens_in_another_project_than_its_datasource",
                                of(&Environment::lenses, "l1"),
                                cual_value("/Corp/Finance/Audit/Orders/Ask", "lens"),
                                "Ask",
                                "lens",
                                {kOrders},
                                {},
                                {}},
                      AssetCase{"flow",
                                of(&Environment::flows, "f1"),
                                cual_value("/Corp/Finance/Clean", "flow"),
                                "Clean",
                                "flow",
                                {kFinanceCual},
                                {kTable, kOrders},
                                {kSales}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(AssetRecords, NamesWithSlashesSpacesAndNonAsciiStayOneSegment) {
  Environment env = sample();
  // The slash becomes %2F, so it cannot be read as a path separator. The letter ü is encoded by
  // its two UTF-8 bytes, C3 and BC, and the blank becomes %20. The record's name keeps the plain
  // text.
  env.workbooks.at("w1").name = "Q1/Q2 Zürich";
  auto& silent = diagnostics::silent();
  const auto asset = to_raw_asset(kAssetPrefix, env.workbooks.at("w1"), env, silent);
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->cual.to_string(), cual_value("/Corp/Finance/Q1%2FQ2%20Z%C3%BCrich", "workbook"));
  EXPECT_EQ(asset->name, "Q1/Q2 Zürich");
  // The cual made alone has to equal the one in the record, since parents and lineage refer to
  // assets by it.
  EXPECT_EQ(asset_cual(kAssetPrefix, env.workbooks.at("w1"), env, silent), asset->cual);
}

TEST(AssetRecords, AViewWhoseWorkbookIsGoneKeepsItsUnknownCualWithoutParent) {
  Environment env = sample();
  // Only the workbook goes. The view still names project fin, so the path up to /Corp/Finance
  // holds and just one segment turns into "Unknown".
  env.workbooks.erase("w1");
  test::RecordingSink sink;
  const auto asset = to_raw_asset(kAssetPrefix, env.views.at("v1"), env, sink);
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->cual.to_string(), cual_value("/Corp/Finance/Unknown/Overview", "view"));
  EXPECT_TRUE(asset->child_of.empty());
  // For a view the workbook is parent and source in one, so both links vanish together instead of
  // pointing at a cual that no asset has.
  EXPECT_TRUE(asset->derived_from.empty());
  // The cual's "Unknown" segment, then the parent left out.
  EXPECT_EQ(
      tableau_events(sink),
      (Events{events::CualParentMissing{
                  .asset_type = TableauAssetType::View, .name = "Overview", .parent_id = "w1"},
              events::AssetParentMissing{
                  .asset_type = TableauAssetType::View, .name = "Overview", .parent_id = "w1"}}));
}

TEST(AssetRecords, ARecordWhoseProjectIsGoneHasNoParent) {
  Environment env = sample();
  // corp is the project of d1 itself, so the whole project path shrinks to one "Unknown" segment.
  env.projects.erase("corp");
  test::RecordingSink sink;
  const auto asset = to_raw_asset(kAssetPrefix, env.datasources.at("d1"), env, sink);
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->cual.to_string(), cual_value("/Unknown/Orders", "datasource"));
  EXPECT_TRUE(asset->child_of.empty());
  // One event only, although the project is missing both for the cual and for the parent. The view
  // above, by contrast, reports its missing workbook twice, with two kinds of event.
  EXPECT_EQ(tableau_events(sink), (Events{events::ChainProjectMissing{.project_id = "corp"}}));
  // Comes after the event check because it writes to the same sink, and anything it reported would
  // upset the exact comparison.
  EXPECT_FALSE(
      get_parent_project_cual(kAssetPrefix, env.datasources.at("d1"), env, sink).has_value());
}

TEST(SourceOrigins, BecomeTheCualsOfTheirAssets) {
  const Environment env = sample();
  test::RecordingSink sink;
  const auto cual = [&](const SourceOrigin& origin) {
    return into_cual(kAssetPrefix, origin, env, sink);
  };
  // An outside origin comes back exactly as it was given, without the connector's own prefix.
  EXPECT_EQ(cual(other(kTable))->to_string(), kTable);
  EXPECT_EQ(cual(on_site(TableauAssetType::Workbook, "w1"))->to_string(), kSales);
  EXPECT_EQ(cual(on_site(TableauAssetType::Project, "fin"))->to_string(), kFinanceCual);
  EXPECT_EQ(cual(on_site(TableauAssetType::View, "v1"))->to_string(), kOverview);
  EXPECT_TRUE(sink.events.empty());
  // The kind decides the map: "w1" is no data source.
  EXPECT_FALSE(cual(on_site(TableauAssetType::Datasource, "w1")).has_value());
  // The four successful lookups left the sink empty, so this event belongs to the failed one
  // alone. The id is reported together with the kind it was sought under.
  EXPECT_EQ(tableau_events(sink), (Events{events::LineageOriginMissing{
                                      .asset_type = TableauAssetType::Datasource, .id = "w1"}}));

  // A sink of its own, because the first one already holds the event for "w1" and the comparison
  // below is exact.
  test::RecordingSink collecting;
  Texts texts;
  // An empty list of origins adds nothing and is no error.
  collect_source_cuals(kAssetPrefix, {}, env, texts, collecting);
  EXPECT_TRUE(texts.empty());
  // The workbook by id and the same workbook as a ready cual give one text, so the set keeps one
  // entry. The missing lens is left out with an event and does not stop the others from being
  // collected.
  collect_source_cuals(kAssetPrefix,
                       {on_site(TableauAssetType::Workbook, "w1"), other(kSales),
                        on_site(TableauAssetType::Lens, "missing")},
                       env, texts, collecting);
  EXPECT_EQ(texts, Texts{kSales});
  EXPECT_EQ(tableau_events(collecting),
            (Events{events::LineageOriginMissing{.asset_type = TableauAssetType::Lens,
                                                 .id = "missing"}}));
}

}  // namespace
}  // namespace corbel::tableau::model
