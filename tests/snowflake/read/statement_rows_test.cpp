/*
 * Runs statements against a fake account and checks the records, errors, events and log lines that
 * come out of the read layer. The fixture's tests go through a connector, so they cover the whole
 * path from the request to the typed rows. The other tests hand an answer text straight to
 * rows_of_answer, with a lambda in place of the fetch of further partitions, which lets them count
 * the requests an answer would cause. Fixture tests share one fake and one sink between their
 * steps, so a test that counts events or requests for each case clears the earlier ones first.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "common/error.hpp"
#include "fakes/snowflake_fake.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/events.hpp"
#include "snowflake/snowflake_test_env.hpp"
#include "support/captured_output.hpp"
#include "support/recording_sink.hpp"

namespace corbel::snowflake::read {
namespace {

using model::SnowflakeDatabase;
using model::SnowflakeRole;
using model::SnowflakeUser;
using model::StandardGrant;
using test::FakeAccount;
using test::PartitionPlacement;
using test::SnowflakeFake;

// Members are destroyed in reverse order of declaration, so the connector, declared last, goes
// before the fake, the hooks and the sink it was built with. Keep it last when adding members.
class QueryRowsTest : public ::testing::Test {
 protected:
  void SetUp() override { connector = fixtures::connector_for(fake, {}, {}, hooks.hooks(), sink); }
  std::vector<events::AnswerUndecodable> undecodable() const {
    return sink.layer_events_of<events::AnswerUndecodable, events::Event>();
  }

  // The error of a failing run of `statement`, with its chain.
  template <class T>
  std::vector<std::string> failure(const std::string& statement) {
    try {
      connector->reader().query_rows<T>(statement);
    } catch (const std::exception& e) {
      return error_chain(e);
    }
    // ASSERT and FAIL cannot be used in a function that returns a value, so a run that does not
    // fail is recorded here and gives an empty chain. Callers therefore check the size of the
    // chain before they index it.
    ADD_FAILURE() << statement << " did not fail";
    return {};
  }

  SnowflakeFake fake;
  fixtures::RecordingHooks hooks;
  test::RecordingSink sink;
  std::unique_ptr<Connector> connector;
};

TEST_F(QueryRowsTest, AnswersOfTheAccountBecomeRecordsInAnswerOrder) {
  FakeAccount account;
  account.users = {{"JANE", "Jane", "Doe", "", "JDOE", "Jane", false},
                   {"BOT", "", "", "bot@example.com", "BOT", "Bot", true}};
  // The second role is set up with its double quotes, and the record read back must hold Mixed
  // Case without them.
  account.roles = {"ANALYST", "\"Mixed Case\""};
  fake.set_account(account);
  const auto users = connector->reader().query_rows<SnowflakeUser>("SHOW USERS");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0], (SnowflakeUser{"JANE", "Jane", "Doe", "", "JDOE", "Jane", false}));
  EXPECT_EQ(users[1].email, "bot@example.com");
  EXPECT_TRUE(users[1].disabled);
  EXPECT_EQ(connector->reader().query_rows<SnowflakeRole>("SHOW ROLES"),
            (std::vector<SnowflakeRole>{{"ANALYST"}, {"Mixed Case"}}));
}

// The message of the one debug event "result (first 30,000 chars): ..." that `log` holds, or
// none when it holds none.
std::optional<std::string> logged_result_start(const std::string& log) {
  const std::string marker = "debug corbel_snowflake: result (first 30,000 chars): ";
  const auto at = log.find(marker);
  if (at == std::string::npos) return std::nullopt;
  // The second search starts one character after the first hit, so it finds only a further event.
  // It is an expectation inside a helper: the test goes on and still compares the first event.
  EXPECT_EQ(log.find(marker, at + 1), std::string::npos) << "more than one event:\n" << log;
  // The message ends at the first newline, so this works for whole answers only because newlines
  // inside them are escaped. Without a newline, end is npos and the length becomes a huge number,
  // which substr cuts to the rest of the log.
  const auto end = log.find('\n', at);
  return log.substr(at + marker.size(), end - at - marker.size());
}

TEST_F(QueryRowsTest, EmptyBodyGivesNoRowsAndLogsNothing) {
  fake.answer_statements("grants_to_roles", {200, ""});
  // Starting with one record makes the later check mean something: the vector can only be empty if
  // the read returned and its empty result was assigned.
  std::vector<StandardGrant> rows{StandardGrant{}};
  const std::string log = test::captured_log([&] {
    EXPECT_NO_THROW(rows = connector->reader().query_rows<StandardGrant>(kStandardGrantsStatement));
  });
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_EQ(logged_result_start(log), std::nullopt) << log;
}

// The start of the privilege-grant answer is a debug event for developers, never a line for the
// user: nothing reaches the sink, and the event holds up to 30,000 characters.
TEST_F(QueryRowsTest, PrivilegeGrantAnswersAreLoggedAtDebugLevelUpTo30000Characters) {
  // This answer is far below the limit, so the logged text must equal it exactly, with its quotes
  // and braces unescaped.
  const std::string small = R"({"data":[],"resultSetMetaData":{"rowType":[]}})";
  fake.answer_statements("grants_to_roles", {200, small}, 1);
  std::string log = test::captured_log([&] {
    EXPECT_NO_THROW(connector->reader().query_rows<StandardGrant>(kStandardGrantsStatement));
  });
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_EQ(logged_result_start(log), small) << log;

  // 40,000 characters, most of them two bytes long: the cut falls after 30,000 characters.
  std::string big = R"({"data":[],"resultSetMetaData":{"rowType":[]},"pad":")";
  while (big.size() < 60000) big += "\xC3\xA9";
  big += "\"}";
  fake.answer_statements("grants_to_roles", {200, big}, 1);
  log = test::captured_log([&] {
    EXPECT_NO_THROW(connector->reader().query_rows<StandardGrant>(kStandardGrantsStatement));
  });
  const auto shown = logged_result_start(log);
  ASSERT_TRUE(shown.has_value()) << log.substr(0, 200);
  std::size_t chars = 0;
  // In UTF-8 every byte after the first of a character has the top bits 10, so counting the other
  // bytes counts characters: C3 A9 adds 1, not 2. A limit applied to bytes would give only about
  // 15,000 here.
  for (unsigned char c : *shown) chars += (c & 0xC0) != 0x80;
  EXPECT_EQ(chars, 30000u);
  // The logged text is a plain prefix of the answer, with no mark added at the cut and no
  // character split. The opening is 53 one-byte characters, so 30,000 characters are 53 + 29,947
  // two-byte ones, or 59,947 bytes.
  EXPECT_EQ(*shown, big.substr(0, shown->size()));

  // Other statements are never logged so.
  log = test::captured_log(
      [&] { EXPECT_NO_THROW(connector->reader().query_rows<SnowflakeRole>("SHOW ROLES")); });
  EXPECT_EQ(logged_result_start(log), std::nullopt) << log;
}

TEST_F(QueryRowsTest, LoggedAnswersShowTheirControlCharactersAsEscapes) {
  // Control characters outside JSON strings: the answer is not JSON, but it is logged first.
  const std::string body = std::string("{\"data\":[],\x1b]0;title\x07\x1b[2J\r\n\t") + '\0' +
                           "\xC2\x9B" + "\"resultSetMetaData\":{}}";
  fake.answer_statements("grants_to_roles", {200, body}, 1);
  const std::string log = test::captured_log([&] {
    EXPECT_ANY_THROW(connector->reader().query_rows<StandardGrant>(kStandardGrantsStatement));
  });
  EXPECT_EQ(logged_result_start(log),
            "{\"data\":[],\\u{1b}]0;title\\u{7}\\u{1b}[2J\\r\\n"
            "\\t\\u{0}\\u{9b}\"resultSetMetaData\":{}}")
      << log;
}

// Each undecodable answer is said once, naming the part that could not be decoded; a partition
// list of the wrong shape is the error alone.
TEST_F(QueryRowsTest, MalformedAnswersFailWithTheirOwnErrors) {
  using Part = events::AnswerUndecodable::Part;
  // One answer and what must come of it. chain_start holds the first messages of the error chain,
  // outermost first, and said stays empty where no event may be sent.
  struct Case {
    const char* label;
    const char* body;
    std::vector<std::string> chain_start;
    std::optional<Part> said;
  };
  // The cases also fix which fault wins when an answer has several. With partitionInfo null the
  // metadata is missing too, yet only the partition list is named. With a faulty row and faulty
  // columns, only the columns are reported and the left-out row gets no event. In the last case
  // the columns lack the name field for every row, so the read fails instead of skipping rows.
  const std::vector<Case> cases = {
      {"not JSON", "{not json", {"failed to deserialize"}, Part::Result},
      {"trailing text", R"({"data":[]} extra)", {"failed to deserialize"}, Part::Result},
      {"partitionInfo null",
       R"({"partitionInfo":null,"data":[["a"]]})",
       {"Unexpected partitioned return value: null"},
       std::nullopt},
      {"partitionInfo not a list",
       R"({"partitionInfo":{"a":1},"data":[]})",
       {R"(Unexpected partitioned return value: {"a":1})"},
       std::nullopt},
      {"no data",
       R"({"resultSetMetaData":{"rowType":[{"name":"name"}]}})",
       {"failed to deserialize rows"},
       Part::Rows},
      {"a faulty row and faulty columns: the row is left out, the columns fail",
       R"({"data":[[1]],"resultSetMetaData":{"rowType":3}})",
       {"failed to deserialize fields"},
       Part::Fields},
      {"rows not a list",
       R"({"data":{"a":1},"resultSetMetaData":{"rowType":[{"name":"name"}]}})",
       {"failed to deserialize rows"},
       Part::Rows},
      {"no metadata", R"({"data":[["a"]]})", {"failed to deserialize fields"}, Part::Fields},
      {"no metadata, no rows", R"({"data":[]})", {"failed to deserialize fields"}, Part::Fields},
      {"undecodable last row",
       R"({"data":[["a"],["b"]],"resultSetMetaData":{"rowType":[{"name":"other"}]}})",
       {"couldn't deserialize", "missing field `name`"},
       Part::Records},
  };
  for (const auto& c : cases) {
    // The sink lives as long as the test, so without this the counts below would include the
    // events of earlier cases.
    sink.events.clear();
    fake.answer_statements("SHOW DATABASES", {200, c.body}, 1);
    const auto chain = failure<SnowflakeDatabase>("SHOW DATABASES");
    // The chain may be longer than the expected start, since deeper causes such as the parser's
    // own text are not compared. The check is fatal because the loop below indexes the chain.
    ASSERT_GE(chain.size(), c.chain_start.size()) << c.label;
    for (std::size_t i = 0; i < c.chain_start.size(); ++i) {
      EXPECT_EQ(chain[i], c.chain_start[i]) << c.label;
    }
    const auto said = undecodable();
    // Comparing the count of all events with the count of undecodable ones catches an extra event
    // of any other kind.
    EXPECT_EQ(sink.events_of<events::Event>().size(), said.size()) << c.label;
    if (!c.said) {
      EXPECT_TRUE(said.empty()) << c.label;
      continue;
    }
    ASSERT_EQ(said.size(), 1u) << c.label;
    EXPECT_EQ(said[0].part, *c.said) << c.label;
    EXPECT_EQ(said[0].statement, "SHOW DATABASES") << c.label;
    // Only the rows carry the decoding's own error.
    EXPECT_EQ(said[0].error.empty(), *c.said != Part::Rows) << c.label;
  }
  // The same connector still reads after all these failures. An empty column list is no error when
  // there are no rows, although the record needs a name; leaving out the metadata altogether is,
  // as the case without metadata and rows shows.
  fake.answer_statements("SHOW DATABASES",
                         {200, R"({"data":[],"resultSetMetaData":{"rowType":[]}})"}, 1);
  EXPECT_TRUE(connector->reader().query_rows<SnowflakeDatabase>("SHOW DATABASES").empty());
}

// The refused answer is said by the client, then the failed run by the read, each once.
TEST_F(QueryRowsTest, FailedRunIsReportedWithoutItsCause) {
  fake.answer_statements("SHOW USERS", {422, "{}"}, 1);
  const auto chain = failure<SnowflakeUser>("SHOW USERS");
  // The cause is written into the one message and not chained below it, so the user does not see
  // it twice.
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_TRUE(chain[0].starts_with("error running `SHOW USERS`: ")) << chain[0];
  EXPECT_NE(chain[0].find("422"), std::string::npos) << chain[0];
  const auto said = sink.events_of<events::Event>();
  ASSERT_EQ(said.size(), 2u);
  const auto* refused = std::get_if<events::StatementRefused>(&said[0]);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->statement, "SHOW USERS");
  EXPECT_NE(refused->error.find("422"), std::string::npos) << refused->error;
  // The event keeps statement and cause apart, so its error must be exactly what remains of the
  // message once the prefix naming the statement is taken off.
  EXPECT_EQ(said[1],
            (events::Event{events::StatementRunFailed{
                .statement = "SHOW USERS",
                .error = chain[0].substr(std::string("error running `SHOW USERS`: ").size())}}));

  auto creds = fixtures::credentials_for(fake);
  // Nothing is expected to listen on port 1 of the local host, so the request fails before any
  // answer arrives.
  creds["url"] = "http://127.0.0.1:1/api/v2/statements";
  // A sink of its own keeps the events of this run apart from those of the refused run above.
  test::RecordingSink own;
  auto unreachable =
      Connector::create({"snowflake", {}}, creds, std::nullopt, std::nullopt, hooks.hooks(), own);
  try {
    unreachable->reader().query_rows<SnowflakeUser>("SHOW USERS");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "error running `SHOW USERS`: couldn't send request");
    EXPECT_EQ(error_chain(e).size(), 1u);
  }
  EXPECT_EQ((own.layer_events_of<events::StatementRunFailed, events::Event>()),
            (std::vector<events::StatementRunFailed>{
                {.statement = "SHOW USERS", .error = "couldn't send request"}}));
  // A refusal needs an answer from the server, and here there was none, so only the failed run is
  // reported.
  EXPECT_TRUE((own.layer_events_of<events::StatementRefused, events::Event>().empty()));
}

TEST_F(QueryRowsTest, PartitionedAnswersAreReadWhole) {
  FakeAccount account;
  for (int i = 0; i < 10; ++i) {
    account.grants.push_back({"SELECT", "TABLE", "DB", "S", "T" + std::to_string(i), "R"});
  }
  fake.set_account(account);
  // The list of partitions can stand at the top level of the answer or inside its metadata, and
  // both must lead to the same rows and the same requests.
  for (auto placement : {PartitionPlacement::TopLevel, PartitionPlacement::InMetadata}) {
    fake.reset_records();
    fake.set_partition_size(3, placement);
    std::vector<StandardGrant> grants;
    EXPECT_NO_THROW(grants =
                        connector->reader().query_rows<StandardGrant>(kStandardGrantsStatement));
    ASSERT_EQ(grants.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(grants[i].NAME, "T" + std::to_string(i));
    const auto requests = fake.requests();
    // Ten rows in partitions of 3 make four: 3 + 3 + 3 + 1. The first comes with the answer to the
    // statement itself, and the other three cost one GET each, numbered 1 to 3. The count holds
    // for the second placement only because the records are reset at the top of the loop.
    ASSERT_EQ(requests.size(), 4u);
    for (int p = 1; p <= 3; ++p) {
      EXPECT_EQ(requests[p].method, "GET");
      EXPECT_TRUE(requests[p].path.ends_with("?partition=" + std::to_string(p)))
          << requests[p].path;
      // Each fetch of a partition must carry the authorization as well, not just the statement.
      EXPECT_TRUE(requests[p].header("Authorization"));
    }
  }
}

// A row of an answer that is not a list of texts or nulls, or does not read as the record, is
// left out; the rows of the answer and of all its partitions are said once, with the count and
// the place of the first among all the rows.
TEST(RowsOfAnswer, RowsThatDoNotReadAreLeftOutOnceForTheAnswer) {
  struct Case {
    const char* label;
    std::string data;       // the first partition's rows
    std::string partition;  // a second partition's rows, when not empty
    std::vector<std::string> names;
    events::UnreadRowsSkipped said;
  };
  // The place counts from 1 over all partitions: in the last case one row comes before the second
  // partition, whose second row is bad, so example is 1 + 2 = 3. With several bad rows the first
  // gives place and error: rows 1 and 3 are bad in the third case, so count is 2 and example 1. In
  // the second case the number has no column of its own, yet it still spoils its row.
  const std::vector<Case> cases = {
      {"a row that is not a list",
       R"([["A"],5,["B"]])",
       "",
       {"A", "B"},
       {.statement = "s",
        .count = 1,
        .example = 2,
        .error = "invalid type: number, expected a sequence"}},
      {"a value that is a number",
       R"([["A"],["B",2]])",
       "",
       {"A"},
       {.statement = "s",
        .count = 1,
        .example = 2,
        .error = "invalid type: number, expected a string or null"}},
      {"a value that is a list, and a row too short",
       R"([[],["A"],[["x"]]])",
       "",
       {"A"},
       {.statement = "s", .count = 2, .example = 1, .error = "missing field `name`"}},
      {"a bad row in a later partition",
       R"([["A"]])",
       R"([["B"],[true],["C"]])",
       {"A", "B", "C"},
       {.statement = "s",
        .count = 1,
        .example = 3,
        .error = "invalid type: boolean, expected a string or null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string meta = R"("resultSetMetaData":{"rowType":[{"name":"name"}]})";
    const std::string body =
        c.partition.empty()
            ? R"({"data":)" + c.data + "," + meta + "}"
            : R"({"data":)" + c.data + "," + meta +
                  R"(,"partitionInfo":[{"rowCount":1},{"rowCount":3}],"statementHandle":"h"})";
    // It returns the same rows whatever partition is asked for, so the list above must have
    // exactly two entries. The first entry stands for the rows already in the answer, and only the
    // second is fetched.
    const PartitionReader second = [&](const std::string&, std::size_t) {
      return R"({"data":)" + c.partition + "}";
    };
    test::RecordingSink sink;
    const auto rows = rows_of_answer<SnowflakeDatabase>(body, "s", second, sink);
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.name);
    EXPECT_EQ(names, c.names);
    // Comparing the full list of events shows that the skipped rows are reported in one event,
    // even when they are several.
    EXPECT_EQ(sink.events_of<events::Event>(), std::vector<events::Event>{c.said});
  }
}

TEST_F(QueryRowsTest, AnonymousClientKindSendsNoToken) {
  fake.require_token(fixtures::test_key().public_pem, fixtures::kAccount, fixtures::kUser,
                     fixtures::kFingerprint);
  // The normal client must succeed first. That shows the fake accepts a proper token, so the
  // failure below comes from the missing one and not from the setup.
  EXPECT_NO_THROW(connector->reader().query_rows<SnowflakeUser>("SHOW USERS"));
  auto anonymous = fixtures::connector_for(fake, {}, core::connectors::ConnectorClient::Anonymous,
                                           hooks.hooks());
  fake.reset_records();
  EXPECT_THROW(anonymous->reader().query_rows<SnowflakeUser>("SHOW USERS"), Error);
  // The anonymous request is really sent, and sent once: it is refused by the server and not tried
  // again.
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_FALSE(fake.requests()[0].header("Authorization"));
}

}  // namespace
}  // namespace corbel::snowflake::read

namespace corbel::snowflake::read {
namespace {

// The chain of a failed read of `body` as the answer to `statement`, and how many further
// partitions it asked for.
struct AnswerRead {
  std::vector<std::string> chain;
  std::size_t partitions_read = 0;
};
// Expects the read to fail. The reader answers each partition with no rows, so a failure comes
// from body itself, and the count shows whether it came before any fetch.
AnswerRead read_failure(const std::string& body, const std::string& statement = "SHOW ROLES") {
  AnswerRead out;
  const PartitionReader reader = [&](const std::string&, std::size_t) {
    ++out.partitions_read;
    return std::string(R"({"data":[]})");
  };
  try {
    (void)rows_of_answer<model::SnowflakeRole>(body, statement, reader);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    out.chain = error_chain(e);
  }
  return out;
}

// Deep nesting anywhere in an answer is refused before a value is built: copying, dumping or
// freeing a value 100,000 levels deep would overflow the stack.
TEST(AnswerBounds, DeeplyNestedAnswersAreRefused) {
  // The brackets are balanced, so the text is valid JSON and only its depth can be the reason for
  // the refusal.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* label;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"rows", R"({"data":)" + deep + "}"},
      {"partition list", R"({"data":[],"partitionInfo":)" + deep + "}"},
      {"metadata", R"({"data":[],"resultSetMetaData":{"rowType":)" + deep + "}}"},
  };
  for (const auto& c : cases) {
    const auto read = read_failure(c.body);
    ASSERT_EQ(read.chain.size(), 2u) << c.label;
    EXPECT_EQ(read.chain[0], "failed to deserialize") << c.label;
    // The column is left open because each case puts a different length of text before the deep
    // value.
    EXPECT_TRUE(read.chain[1].starts_with("JSON nested deeper than 128 levels at line 1 column "))
        << c.label << ": " << read.chain[1];
  }
}

TEST(AnswerBounds, ErrorsQuoteOnlyTheStartOfAPartitionList) {
  // Builds an object where a list is expected, more than 260,000 characters long. Each entry ends
  // with a comma, so the final one without a comma keeps the JSON valid.
  std::string list = "{";
  for (int i = 0; i < 20000; ++i) list += "\"k" + std::to_string(i) + "\":[1,2,3],";
  list += "\"end\":0}";
  const auto read = read_failure(R"({"data":[],"partitionInfo":)" + list + "}");
  ASSERT_EQ(read.chain.size(), 1u);
  // The key end is last in the text but first in the message, because nlohmann::json keeps object
  // keys sorted and end comes before k0. The quote is therefore taken from the parsed value, not
  // from the raw answer.
  EXPECT_TRUE(read.chain[0].starts_with(R"(Unexpected partitioned return value: {"end":0,"k0":)"))
      << read.chain[0];
  EXPECT_LT(read.chain[0].size(), 300u);
}

// Each further partition is one more request: an answer may not ask for any number of them.
TEST(AnswerBounds, PartitionsPerStatementAreBounded) {
  const auto answer = [](std::size_t partitions) {
    // The nested braces after rowType make a list holding one object, {"name":"name"}, which is
    // the single column a role needs.
    nlohmann::json value = {{"data", nlohmann::json::array()},
                            {"statementHandle", "h1"},
                            {"resultSetMetaData", {{"rowType", {{{"name", "name"}}}}}}};
    value["partitionInfo"] = nlohmann::json::array();
    for (std::size_t i = 0; i < partitions; ++i) {
      value["partitionInfo"].push_back({{"rowCount", 0}});
    }
    return value.dump();
  };
  const auto refused = read_failure(answer(20000), "SHOW ROLES LIMIT 5");
  EXPECT_EQ(refused.chain,
            std::vector<std::string>{"the result of `SHOW ROLES LIMIT 5` comes in 20000 "
                                     "partitions; no more than 1000 are read for one statement"});
  // The refusal must come from the length of the list alone, before the first partition is
  // requested.
  EXPECT_EQ(refused.partitions_read, 0u);

  std::size_t reads = 0;
  const PartitionReader reader = [&](const std::string& handle, std::size_t) {
    EXPECT_EQ(handle, "h1");
    ++reads;
    return std::string(R"({"data":[]})");
  };
  EXPECT_TRUE(rows_of_answer<model::SnowflakeRole>(answer(kMaxPartitions), "s", reader).empty());
  // An answer at exactly the limit is still read. Its first partition is already in the answer, so
  // one read fewer than the limit is made: 999 for the 1000 named in the message above.
  EXPECT_EQ(reads, kMaxPartitions - 1);
}

}  // namespace
}  // namespace corbel::snowflake::read
