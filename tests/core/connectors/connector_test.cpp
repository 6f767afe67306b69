/*
 * Checks what callers rely on when they handle connectors without knowing the concrete type.
 * Capability values must compare and hash consistently, because they live in unordered sets from
 * which group_writing derives its answer. A connector type is found by name in a table, whose
 * entry carries a plain function pointer that builds the connector. The fake connector stands at
 * the end of that path and keeps its construction arguments, so the tests can see that they arrive
 * unaltered.
 */
#include "core/connectors/connector.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>

#include "common/error.hpp"
#include "core/connectors/connector_types.hpp"
#include "fakes/fake_connector.hpp"

namespace corbel::core::connectors {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ConnectorCapabilities, GroupWritingIsReadFromTheGroupsWriteEntry) {
  struct Case {
    std::unordered_set<WriteCapability> write;
    GroupWriting expected;
  };
  // Without a groups entry the answer is None, whatever else can be written. With one, its flag
  // chooses Flat or Nested, and when both flags are present Nested wins, whatever order the set
  // iterates in.
  const Case cases[] = {
      {{}, GroupWriting::None},
      {{WriteCapability::policies(true), WriteCapability::users()}, GroupWriting::None},
      {{WriteCapability::groups(false), WriteCapability::policies(true)}, GroupWriting::Flat},
      {{WriteCapability::groups(true), WriteCapability::policies(true)}, GroupWriting::Nested},
      {{WriteCapability::groups(false), WriteCapability::groups(true)}, GroupWriting::Nested},
  };
  for (const auto& c : cases) {
    ConnectorCapabilities capabilities;
    capabilities.write = c.write;
    EXPECT_EQ(capabilities.group_writing(), c.expected) << c.write.size();
  }
}

TEST(ConnectorCapabilities, CapabilitiesCompareByKindAndOnlyTheFlagsTheirKindCarries) {
  EXPECT_EQ(ReadCapability::policies(true), ReadCapability::policies(true));
  EXPECT_NE(ReadCapability::policies(true), ReadCapability::policies(false));
  EXPECT_NE(ReadCapability::users(), ReadCapability::groups());
  // A flag on a kind that carries none is no part of its identity.
  ReadCapability odd{ReadCapability::Kind::Users, true};
  EXPECT_EQ(odd, ReadCapability::users());
  // Equal values must hash equally. If the hash took in the ignored flag, an unordered set could
  // hold both forms of one capability.
  EXPECT_EQ(std::hash<ReadCapability>{}(odd), std::hash<ReadCapability>{}(ReadCapability::users()));

  EXPECT_NE(WriteCapability::groups(true), WriteCapability::groups(false));
  EXPECT_NE(WriteCapability::policies(true), WriteCapability::policies(false));
  WriteCapability odd_write{WriteCapability::Kind::Tags, true};
  EXPECT_EQ(odd_write, WriteCapability::tags());

  // Four values go in and three remain: the two groups entries differ by their flag, while
  // odd_write and tags() are the same element.
  std::unordered_set<WriteCapability> set = {WriteCapability::groups(true),
                                             WriteCapability::groups(false), odd_write,
                                             WriteCapability::tags()};
  EXPECT_EQ(set.size(), 3u);
}

TEST(Connector, CapabilitiesAreEqualOnEveryCall) {
  test::FakeConnector connector;
  const Connector& c = connector;
  EXPECT_EQ(c.get_connector_capabilities(), c.get_connector_capabilities());
  EXPECT_EQ(c.get_connector_capabilities().group_writing(), GroupWriting::Nested);
}

TEST(Connector, EmptyDiffsGiveAnEmptyPlan) {
  test::FakeConnector connector;
  const Connector& c = connector;
  LocalConnectorDiffs diffs;
  EXPECT_TRUE(diffs.empty());
  EXPECT_THAT(c.plan_changes(diffs), IsEmpty());
  // An empty set of diffs still reaches the connector and is recorded; the plan is empty because
  // there is nothing to list, not because the call was skipped.
  EXPECT_THAT(connector.planned, ElementsAre(diffs));
}

TEST(Connector, ConstructionByTypeGoesThroughAPlainConstructorPointer) {
  // The template yields an ordinary function pointer, which can be stored in a table entry and
  // compared with ==, as the lookup test does.
  ConnectorConstructor construct = connector_constructor<test::FakeConnector>();
  ConnectorConfig config("fake", {{"key", "value"}});
  CredentialsMap credentials = {{"user", "me"}};
  diagnostics::Sink sink;
  std::unique_ptr<Connector> connector = construct(config, credentials, ConnectorClient::Default,
                                                   std::filesystem::path(".data/x"), sink);
  // The constructor hands back only the base type, so a cast is needed to read the recorded
  // arguments. The unique_ptr keeps ownership.
  auto* fake = dynamic_cast<test::FakeConnector*>(connector.get());
  ASSERT_NE(fake, nullptr);
  ASSERT_TRUE(fake->construction.has_value());
  EXPECT_EQ(fake->construction->config, config);
  EXPECT_EQ(fake->construction->credentials, credentials);
  EXPECT_EQ(fake->construction->client, ConnectorClient::Default);
  EXPECT_EQ(fake->construction->data_dir, std::filesystem::path(".data/x"));
  // The address is compared, since the connector must report to the caller's own sink and not to a
  // copy.
  EXPECT_EQ(fake->construction->sink, &sink);

  // The fake throws from its construction when the config holds fail_with, using the value as the
  // message. The error must come through the function pointer unchanged.
  ConnectorConfig failing("fake", {{"fail_with", "missing credential: user"}});
  try {
    construct(failing, credentials, std::nullopt, std::nullopt, sink);
    // Reached only when nothing was thrown; without it a construction that succeeded would pass
    // unnoticed.
    ADD_FAILURE() << "construction succeeded";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "missing credential: user");
  }
}

TEST(ConnectorTypes, LookupIsByExactNameAndGivesTheEntryItself) {
  // Fields left out take their defaults: a credential field is required and not secret, and an
  // entry without a constructor has a null one.
  const ConnectorTypeTable table = {
      {.name = "fake",
       .construct = connector_constructor<test::FakeConnector>(),
       .credential_fields = {{.name = "user"}, {.name = "token", .secret = true}},
       .config_keys = {"scope"}},
      {.name = "planned"},
  };
  const ConnectorType* fake = find_connector_type(table, "fake");
  // The result points into the table and is no copy, so it is valid only as long as the table is.
  ASSERT_EQ(fake, &table[0]);
  EXPECT_EQ(fake->construct, connector_constructor<test::FakeConnector>());
  EXPECT_EQ(fake->credential_fields,
            (std::vector<CredentialField>{{.name = "user", .required = true, .secret = false},
                                          {.name = "token", .required = true, .secret = true}}));
  const ConnectorType* planned = find_connector_type(table, "planned");
  ASSERT_EQ(planned, &table[1]);
  EXPECT_EQ(planned->construct, nullptr);
  EXPECT_TRUE(planned->credential_fields.empty());
  // Case, a trailing space and the empty name each count as a mismatch; nothing is trimmed or
  // folded.
  for (const char* unknown : {"Fake", "fake ", "", "other"}) {
    EXPECT_EQ(find_connector_type(table, unknown), nullptr) << unknown;
  }
  EXPECT_EQ(find_connector_type({}, "fake"), nullptr);
}

}  // namespace
}  // namespace corbel::core::connectors
