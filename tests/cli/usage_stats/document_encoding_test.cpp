/*
 * Pins the exact text of the usage document, in Firestore's JSON layout where every value is
 * wrapped in an object naming its type. The tests go from whole documents made by encode_document,
 * through single values written with FirestoreSerializer, to the step that drops the outer type
 * key. Most compare raw strings, so field order and spacing matter; some also parse the text to
 * show that it is valid JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/usage_stats/firestore_serializer.hpp"

namespace corbel::cli::usage_stats {
namespace {

// Every field is fixed, including the environment, so the expected text depends neither on the
// clock nor on the kind of build. Tests that need another value change the returned invocation
// before encoding it.
Invocation fixed_invocation(UsageEvent event, std::optional<std::string> project_id) {
  Invocation invocation;
  invocation.created = "2024-05-01T12:30:05.123456Z";
  invocation.user_id = "8f0c1e2a-3b4d-4e5f-8a6b-7c8d9e0f1a2b";
  invocation.project_id = std::move(project_id);
  invocation.corbel_version = "0.1.0";
  invocation.schema_version = "0.0.1";
  invocation.platform = Platform::Linux;
  invocation.event = std::move(event);
  invocation.environment = RuntimeEnvironment::Prod;
  return invocation;
}

// The document of fixed_invocation() around the given project id and event texts.
std::string document(const std::string& project_id, const std::string& event) {
  // Both arguments land between braces already written here, so callers pass only the type key and
  // its value, such as "nullValue": null, without braces of their own.
  return R"({"fields": {"created": {"timestampValue": "2024-05-01T12:30:05.123456Z"},)"
         R"("user_id": {"stringValue": "8f0c1e2a-3b4d-4e5f-8a6b-7c8d9e0f1a2b"},)"
         R"("project_id": {)" +
         project_id +
         R"(},"corbel_version": {"stringValue": "0.1.0"},"schema_version": {"stringValue": "0.0.1"},)"
         R"("platform": {"stringValue": "linux"},"event": {)" +
         event + R"(},"environment": {"stringValue": "prod"}}})";
}

// Written out in full rather than through document(), so that a mistake in that helper could not
// hide the same mistake in the encoder.
TEST(DocumentEncoding, FetchWithOneSnowflakeConnectorIsTheWholeDocument) {
  auto body = encode_document(fixed_invocation(InvokedFetch{{"snowflake"}}, "proj-1"));
  EXPECT_EQ(
      body,
      R"({"fields": {"created": {"timestampValue": "2024-05-01T12:30:05.123456Z"},"user_id": {"stringValue": "8f0c1e2a-3b4d-4e5f-8a6b-7c8d9e0f1a2b"},"project_id": {"stringValue": "proj-1"},"corbel_version": {"stringValue": "0.1.0"},"schema_version": {"stringValue": "0.0.1"},"platform": {"stringValue": "linux"},"event": {"mapValue": {"fields": {"name": {"stringValue": "invoked_fetch"},"properties": {"mapValue": {"fields": {"connector_types": {"arrayValue": {"values": [{"stringValue": "snowflake"}]}}}}}}}},"environment": {"stringValue": "prod"}}})");
  // The text is also valid JSON with the typed layout.
  auto json = nlohmann::json::parse(body);
  // The top level holds nothing but "fields"; the type key that wraps nested records must not
  // appear around the document itself.
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json["fields"]["event"]["mapValue"]["fields"]["properties"]["mapValue"]["fields"]
                ["connector_types"]["arrayValue"]["values"][0]["stringValue"],
            "snowflake");
}

TEST(DocumentEncoding, EventsOfEveryKind) {
  struct Case {
    std::string label;
    UsageEvent event;
    std::optional<std::string> project_id;
    std::string expected_project_id;
    std::string expected_event;
  };
  const std::string project = R"("stringValue": "proj-1")";
  // An event without data has a name and no "properties" key, while one with data keeps its fields
  // in a nested mapValue. InvokedFetch always has its list, even when empty, and repeats equal
  // types. Integers are written as strings: 18446744073709551615, the largest unsigned 64-bit
  // value, would not fit a signed integer and would lose digits as a double.
  const std::vector<Case> cases = {
      {"no configuration", InvokedFetch{}, std::nullopt, R"("nullValue": null)",
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_fetch"},"properties": {"mapValue": {"fields": {"connector_types": {"arrayValue": {"values": []}}}}}}})"},
      {"two connectors of one type", InvokedFetch{{"snowflake", "snowflake"}}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_fetch"},"properties": {"mapValue": {"fields": {"connector_types": {"arrayValue": {"values": [{"stringValue": "snowflake"},{"stringValue": "snowflake"}]}}}}}}})"},
      {"dev", InvokedDev{}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_dev"}}})"},
      {"default", InvokedDefault{}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_default"}}})"},
      {"subgraph", InvokedSubgraph{3}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_subgraph"},"properties": {"mapValue": {"fields": {"depth": {"integerValue": "3"}}}}}})"},
      {"subgraph, large depth", InvokedSubgraph{18446744073709551615ull}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_subgraph"},"properties": {"mapValue": {"fields": {"depth": {"integerValue": "18446744073709551615"}}}}}})"},
      {"bootstrap", InvokedBootstrap{true, false}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_bootstrap"},"properties": {"mapValue": {"fields": {"no_fetch": {"booleanValue": true},"overwrite": {"booleanValue": false}}}}}})"},
      {"diff", InvokedDiff{true}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_diff"},"properties": {"mapValue": {"fields": {"fetch": {"booleanValue": true}}}}}})"},
      {"plan", InvokedPlan{false}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_plan"},"properties": {"mapValue": {"fields": {"fetch": {"booleanValue": false}}}}}})"},
      {"apply", InvokedApply{true}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_apply"},"properties": {"mapValue": {"fields": {"no_fetch": {"booleanValue": true}}}}}})"},
      {"remove", InvokedRemove{NodeType::Group}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_remove"},"properties": {"mapValue": {"fields": {"node_type": {"stringValue": "Group"}}}}}})"},
      {"rename", InvokedRename{NodeType::User}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_rename"},"properties": {"mapValue": {"fields": {"node_type": {"stringValue": "User"}}}}}})"},
      {"new", InvokedNew{}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_new"}}})"},
      {"add", InvokedAdd{}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_add"}}})"},
      {"explore", InvokedExplore{}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_explore"}}})"},
      {"help", InvokedHelp{}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "invoked_help"}}})"},
      {"panicked", Panicked{}, "proj-1", project,
       R"("mapValue": {"fields": {"name": {"stringValue": "panicked"}}})"},
  };
  for (const auto& c : cases) {
    auto body = encode_document(fixed_invocation(c.event, c.project_id));
    EXPECT_EQ(body, document(c.expected_project_id, c.expected_event)) << c.label;
    // Equality alone would accept a malformed text if the expected one had the same slip, so the
    // syntax is checked by an independent parser.
    EXPECT_TRUE(nlohmann::json::accept(body)) << c.label;
  }
}

TEST(DocumentEncoding, TextsAreEscapedTheJsonWay) {
  auto invocation = fixed_invocation(InvokedDev{}, std::string("q\"b\\s\n\t\x01 \xC3\xA9"));
  auto body = encode_document(invocation);
  // The expected value is split in two because a raw literal would keep \xC3\xA9 as eight visible
  // characters; the ordinary literal after it supplies the real bytes and the closing quote.
  EXPECT_EQ(body, document(R"("stringValue": "q\"b\\s\n\t\u0001 )"
                           "\xC3\xA9\"",
                           R"("mapValue": {"fields": {"name": {"stringValue": "invoked_dev"}}})"));
  // Parsing gives back the original text, so the escaping loses nothing.
  EXPECT_EQ(nlohmann::json::parse(body)["fields"]["project_id"]["stringValue"],
            "q\"b\\s\n\t\x01 \xC3\xA9");
}

// The type follows from the content of a text and not from its field, so a project id shaped like
// a date-time is sent as a timestamp. The text itself is not normalised: the +02:00 offset stays
// as given.
TEST(DocumentEncoding, EveryTextThatIsADateTimeBecomesATimestamp) {
  auto invocation = fixed_invocation(InvokedDev{}, "2020-01-02T03:04:05Z");
  invocation.user_id = "2021-06-07T08:09:10+02:00";
  invocation.created = "";
  auto json = nlohmann::json::parse(encode_document(invocation));
  EXPECT_EQ(json["fields"]["project_id"]["timestampValue"], "2020-01-02T03:04:05Z");
  EXPECT_EQ(json["fields"]["user_id"]["timestampValue"], "2021-06-07T08:09:10+02:00");
  // A created time that could not be formatted is an empty text, so a plain string.
  EXPECT_EQ(json["fields"]["created"]["stringValue"], "");
}

// Even with nothing inside, the wrappers are written in full. The writer's text starts at the type
// key without an outer brace, which makes it usable directly as the value part of a field.
TEST(FirestoreWriter, EmptyRecordAndEmptyList) {
  FirestoreSerializer record;
  record.begin_map();
  record.end_map();
  EXPECT_EQ(record.text(), R"("mapValue": {"fields": {}})");

  FirestoreSerializer list;
  serialize(list, std::vector<std::string>{});
  EXPECT_EQ(list.text(), R"("arrayValue": {"values": []})");
}

// Shows the order of calls the writer is used with: begin_map, then for each field begin_field,
// one value and end_field, and last end_map. A nested record counts as the one value of its field.
// A comma appears between "a" and "inner" but not after "b" or after the closed inner record,
// where it would make the JSON invalid.
TEST(FirestoreWriter, NestedRecordAsLastFieldClosesWithoutComma) {
  FirestoreSerializer s;
  s.begin_map();
  s.begin_field("a");
  s.write_u64(1);
  s.end_field();
  s.begin_field("inner");
  s.begin_map();
  s.begin_field("b");
  s.write_bool(true);
  s.end_field();
  s.end_map();
  s.end_field();
  s.end_map();
  EXPECT_EQ(
      s.text(),
      R"("mapValue": {"fields": {"a": {"integerValue": "1"},"inner": {"mapValue": {"fields": {"b": {"booleanValue": true}}}}}})");
}

// A space in a field name is neither quoted specially nor replaced.
TEST(FirestoreWriter, FieldNamesAreWrittenAsGiven) {
  FirestoreSerializer s;
  s.begin_map();
  s.begin_field("odd name");
  s.write_null();
  s.end_field();
  s.end_map();
  EXPECT_EQ(s.text(), R"("mapValue": {"fields": {"odd name": {"nullValue": null}}})");
}

// The prefix to drop is the quoted key, the colon and one space, 12 characters in all, and it must
// match exactly at the start.
TEST(ToFirestoreDocument, DropsOnlyALeadingMapValueKey) {
  struct Case {
    std::string in, out;
  };
  // The prefix alone leaves an empty text. One character less, a space in front, or no space after
  // the colon leaves the input as it was, and inputs shorter than the prefix come back whole.
  const std::vector<Case> cases = {
      {R"("mapValue": {"fields": {}})", R"({"fields": {}})"},
      {R"("mapValue": )", ""},
      {R"("mapValue":)", R"("mapValue":)"},
      {"", ""},
      {"short", "short"},
      {R"("arrayValue": {"values": []})", R"("arrayValue": {"values": []})"},
      {R"( "mapValue": {"fields": {}})", R"( "mapValue": {"fields": {}})"},
      {R"("mapValue":{"fields": {}})", R"("mapValue":{"fields": {}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_firestore_document(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace corbel::cli::usage_stats
