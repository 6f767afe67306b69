// The fake's HTTP side: the statements endpoint and the status and partition requests, the
// bearer-token check, 202 polling, result pages and partitions, scripted answers, latency and the
// records of what arrived. Statements are answered from the account (snowflake_fake_account.cpp).

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <variant>

#include "common/text/ascii.hpp"
#include "fakes/loopback_server.hpp"
#include "fakes/snowflake_fake.hpp"
#include "fakes/snowflake_fake_account.hpp"
#include "fakes/snowflake_fake_keys.hpp"
#include "fakes/snowflake_fake_sql.hpp"

namespace corbel::test {

namespace {

using json = nlohmann::json;

// Sends a scripted answer as the test wrote it, so nothing checks that the body is JSON or that
// the status fits it.
void write_answer(const SnowflakeAnswer& answer, httplib::Response& res) {
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name.c_str(), value);
  res.set_content(answer.body, answer.content_type.c_str());
}

}  // namespace

// Compares names without regard to ASCII case, as HTTP header names require, and gives the first
// match when a name was sent more than once. An absent header gives nullopt, which differs from a
// header sent with an empty value.
std::optional<std::string> SnowflakeRequestRecord::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (text::equals_ignore_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

// What the test's thread and the server's worker threads share. The setters change it while
// requests are being answered, so a new field that a request reads needs `mutex` around both
// sides.
struct SnowflakeFake::State {
  using ResultSet = fake_sql::ResultSet;

  httplib::Server server;
  std::thread thread;
  int port = 0;

  // Taken before `account_mutex` wherever both are needed. A thread that holds the account shared
  // must let go of it before it asks for this one again.
  mutable std::mutex mutex;
  FakeAccount account;
  // Changes of `account` hold it exclusively, with `mutex` held too; a read of the account holds
  // it shared, taken while `mutex` is held and kept after `mutex` is released, so that large reads
  // run side by side and see the account as it stood at their turn.
  std::shared_mutex account_mutex;
  // Null until require_token is called, and a null key makes `authorised` accept requests without
  // looking at their headers.
  Pkey public_key;
  std::string qualified_user, fingerprint;
  // The account part of `qualified_user`, and the keys registered for further users of it.
  std::string account_name;
  // The key is a shared pointer, so a copy of this struct keeps the key alive while a request
  // checks its token without the lock, even if the user is given a new key meanwhile.
  struct UserKey {
    Pkey key;
    std::string qualified_user, fingerprint;
  };
  // By the user name as it was passed in; a second registration under the same spelling replaces
  // the first.
  std::map<std::string, UserKey> user_keys;
  // How many 202 answers a statement gets when no later rule matches it, the one to its POST
  // included.
  int pending_polls = 0;
  // Rows per partition; 0 puts the whole result into one.
  std::size_t partition_size = 0;
  PartitionPlacement placement = PartitionPlacement::TopLevel;
  std::chrono::milliseconds latency{0};
  // Taken from the front, one per request, whatever the request's path or token.
  std::vector<SnowflakeAnswer> queued;
  // Matches a statement that contains `text`. `times` is the number of uses left: 0 is spent, and
  // a negative number never runs out. Spent rules stay in their list and are skipped.
  struct Rule {
    std::string text;
    SnowflakeAnswer answer;
    int times;
  };
  std::vector<Rule> rules;
  // Statements being held, and what holds them (under `mutex`, waited on with `released`); a
  // release empties `hold_texts`.
  std::vector<std::string> hold_texts;
  // Statements caught since the last release. It goes back to 0 at the release itself, not as the
  // waiting threads wake.
  int held = 0;
  // Counts the releases: a statement waits for the release after the one it arrived in, so that a
  // hold made again before an earlier waiter has woken does not catch that waiter once more.
  std::uint64_t releases = 0;
  std::condition_variable released;
  std::vector<SnowflakeRequestRecord> records;
  // When set, a change statement that cannot be parsed is refused; otherwise it is noted in
  // `unapplied` and answered as a success.
  bool strict = false;
  std::vector<SnowflakeStatementError> rejected;
  std::vector<std::string> unapplied;
  // A statement's result, kept by handle for status and partition requests.
  struct Pending {
    // The 202 answers still to come from status requests; the one that answered the POST is
    // already taken off.
    int polls_left = 0;
    ResultSet result;
    // The answer of a statement that fails once it has run (422 and the platform's error).
    std::optional<SnowflakeAnswer> failure{};
  };
  // Statements answered 202 a number of times, then with their result or a failure.
  struct LaterRule {
    // As with Rule, `text` is looked for within the statement and `times` counts the uses left.
    // `polls` includes the 202 that answers the POST, so it is at least 1.
    std::string text;
    int polls;
    std::optional<SnowflakeAnswer> failure;
    int times;
  };
  std::vector<LaterRule> later_rules;
  // Entries are not removed, not even by reset_records. Pages are written from a reference into
  // this map with `mutex` released, which works because inserting into a std::map leaves the other
  // entries where they are. Erasing entries or changing the container type would break that.
  std::map<std::string, Pending> pending;
  std::uint64_t next_handle = 1;
  // See the switches of the same names.
  std::size_t show_row_cap = 10000;
  bool database_rows_without_catalog = false;
  bool account_role_rows_current = false;
  bool table_kind_flags = false;
  bool bare_future_grant_names = false;
  bool refuse_account_usage = false;
  // The grants as they stood when the lag was switched on; account_usage reads are answered from
  // them while it lasts.
  std::optional<std::vector<FakeAccount::Grant>> lagging_grants;
  // Used up by the first SHOW SCHEMAS IN ACCOUNT that is read successfully.
  std::optional<FakeAccount::Schema> drop_after_listing;
  // This list and the next use a rule's `text` and `times`; its `answer` stays empty.
  std::vector<Rule> lost_answers;
  std::vector<Rule> dropped_on_reuse;
  ConnectionReuse reuse;
  // The statements that reached `run`. Scripted answers, replayed resubmissions and statements set
  // to fail later are missing here, though their requests are in `records`.
  std::vector<std::string> executed;
  // The answer (status, body) of each POST by its requestId, for resubmissions.
  std::map<std::string, std::pair<int, std::string>> answered;

  InFlightCount in_flight;

  void handle(const httplib::Request& req, httplib::Response& res);
  static bool authorised(const httplib::Request& req, EVP_PKEY* key, const std::string& user,
                         const std::string& fingerprint);
  std::optional<SnowflakeAnswer> scripted(const std::string& statement);
  // Keeps `public_pem` as the key of `user` of the account; gives its fingerprint.
  std::string register_key(const std::string& user, const std::string& public_pem);
  // Runs with `lock` (on `mutex`) held; releases it while the account is read.
  std::variant<ResultSet, fake_sql::SqlError> run(const std::string& statement,
                                                  const std::string& executing_role,
                                                  std::unique_lock<std::mutex>& lock);
  // A page of a result; built outside the lock (a kept result never changes).
  static std::string result_page(const std::string& handle, const ResultSet& result,
                                 std::size_t partition, std::size_t partition_size,
                                 PartitionPlacement placement);
};

// Works from its arguments alone, which is what lets `handle` call it without the lock. With a key
// set, a request needs the token type header with exactly this value and an Authorization header
// that starts with "Bearer " (seven characters, cut off before the token is checked).
bool SnowflakeFake::State::authorised(const httplib::Request& req, EVP_PKEY* key,
                                      const std::string& user, const std::string& fingerprint) {
  if (key == nullptr) return true;
  if (req.get_header_value("X-Snowflake-Authorization-Token-Type") != "KEYPAIR_JWT") return false;
  const std::string auth = req.get_header_value("Authorization");
  if (!auth.starts_with("Bearer ")) return false;
  return token_valid(auth.substr(7), key, user, fingerprint);
}

// The first rule in the order of adding that matches and has uses left wins, and its use is
// counted here, so the caller must hold `mutex` and send the answer it gets.
std::optional<SnowflakeAnswer> SnowflakeFake::State::scripted(const std::string& statement) {
  for (auto& rule : rules) {
    if (rule.times != 0 && statement.find(rule.text) != std::string::npos) {
      if (rule.times > 0) --rule.times;
      return rule.answer;
    }
  }
  return std::nullopt;
}

// Tries the statement as a key registration, then as a read, then as a change, and reports an
// error of the statement as a SqlError value. The lock is held again on return, but other requests
// may have changed the state while a read was going on, so nothing looked up before the call can
// be assumed to still hold.
auto SnowflakeFake::State::run(const std::string& statement, const std::string& executing_role,
                               std::unique_lock<std::mutex>& lock)
    -> std::variant<ResultSet, fake_sql::SqlError> {
  executed.push_back(statement);
  if (auto key = parse_alter_user_public_key(statement)) {
    try {
      // Throws when the text holds no public key; the client then gets a SQL error like that of
      // any other refused statement.
      register_key(key->user, key->public_pem);
    } catch (const std::exception&) {
      return fake_sql::SqlError{"001004", "42601", "Invalid RSA public key."};
    }
    return ResultSet{{"status"}, {{"Statement executed successfully."}}};
  }
  // Copied while `mutex` is held, because the read below runs after its release and a setter could
  // change the switches meanwhile.
  const fake_sql::ReadOptions options{
      .show_row_cap = show_row_cap,
      .database_rows_without_catalog = database_rows_without_catalog,
      .account_role_rows_current = account_role_rows_current,
      .table_kind_flags = table_kind_flags,
      .bare_future_grant_names = bare_future_grant_names};
  // The comparison is exact, lower case included. These reads get their own branch because they
  // can be refused or lag behind the account, which other reads do not.
  if (statement.starts_with("select * from snowflake.account_usage.")) {
    if (refuse_account_usage) {
      return fake_sql::SqlError{
          "003001", "42501",
          "SQL access control error:\nInsufficient privileges to operate on schema "
          "'ACCOUNT_USAGE'"};
    }
    if (lagging_grants) {
      // Holds the old grants and nothing else. A statement that read_account does not answer from
      // it falls through to the current account.
      FakeAccount shown;
      shown.grants = *lagging_grants;
      if (auto result = fake_sql::read_account(shown, statement, options)) {
        return std::move(*result);
      }
    }
  }
  // Taken before `mutex` is released, so no change can slip in between and the read sees the
  // account as of this statement's turn.
  std::shared_lock reading(account_mutex);
  lock.unlock();
  auto refused = fake_sql::refused_read(account, statement);
  auto read = refused ? std::nullopt : fake_sql::read_account(account, statement, options);
  // Must come before `lock.lock()`. A change waits for `account_mutex` while holding `mutex`, so a
  // reader waiting for `mutex` with the account still held would leave both stuck.
  reading.unlock();
  lock.lock();
  if (refused) return *refused;
  // The rows in `read` are already built, so the answer still lists the schema while the next
  // statement finds it gone.
  if (read && drop_after_listing && statement == "SHOW SCHEMAS IN ACCOUNT") {
    const FakeAccount::Schema gone = *std::exchange(drop_after_listing, std::nullopt);
    // Waits for reads still running in other threads. They can finish, since they need no `mutex`
    // until they have let go of the account.
    const std::lock_guard writing(account_mutex);
    auto in_gone = [&](const std::string& database, const std::string& schema) {
      return database == gone.database && schema == gone.name;
    };
    std::erase_if(account.schemas, [&](const auto& s) { return in_gone(s.database, s.name); });
    std::erase_if(account.objects, [&](const auto& o) { return in_gone(o.database, o.schema); });
    std::erase_if(account.future_grants,
                  [&](const auto& f) { return in_gone(f.database, f.schema); });
    // A grant on a schema carries the schema's name in `name`, while a grant on something inside
    // it carries it in `schema`; both kinds go.
    std::erase_if(account.grants, [&](const FakeAccount::Grant& g) {
      return in_gone(g.catalog, g.granted_on == "SCHEMA" ? g.name : g.schema);
    });
    account.dropped_schemas.push_back(gone);
  }
  if (read) return std::move(*read);
  if (!fake_sql::starts_as_change_statement(statement)) {
    return fake_sql::SqlError{"002003", "02000", "SQL compilation error: unknown statement"};
  }
  auto parsed = fake_sql::parse_change_statement(statement);
  if (auto* error = std::get_if<fake_sql::SqlError>(&parsed)) {
    if (strict) return *error;
    unapplied.push_back(statement);
  } else {
    const std::lock_guard writing(account_mutex);
    // An error from applying the change is returned whether or not `strict` is set; `strict` is
    // passed on for apply_change to use.
    if (auto error = fake_sql::apply_change(account, std::get<fake_sql::ChangeStatement>(parsed),
                                            {executing_role, strict})) {
      return *error;
    }
  }
  return ResultSet{{"status"}, {{"Statement executed successfully."}}};
}

// The caller holds `mutex`. The PEM is read before the map is touched, so a throw leaves the
// user's earlier key in place. The account name is built into the entry here and not updated
// later, so require_token has to come first: with account AB, user "bob" is then expected in
// tokens as "AB.BOB".
std::string SnowflakeFake::State::register_key(const std::string& user,
                                               const std::string& public_pem) {
  auto key = read_public_key(public_pem);
  std::string key_fingerprint = public_key_fingerprint(key.get());
  user_keys[user] = UserKey{.key = std::move(key),
                            .qualified_user = account_name + "." + text::ascii_uppercase(user),
                            .fingerprint = key_fingerprint};
  return key_fingerprint;
}

namespace {

// A row value as the JSON library writes it: texts of plain printable ASCII are written as they
// are, the others through the library (its escapes, its check of the UTF-8).
void append_cell(std::string& out, const fake_sql::Cell& cell) {
  // An empty optional is SQL NULL, written as null and so kept apart from the empty text, which
  // becomes "".
  if (!cell) {
    out += "null";
    return;
  }
  // Bytes of 0x80 and above fail this test whether char is signed (they are negative) or not (they
  // are above 0x7f), so multi-byte text goes through the library.
  const bool plain = std::all_of(cell->begin(), cell->end(), [](char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  });
  if (!plain) {
    out += json(*cell).dump();
    return;
  }
  out += '"';
  out += *cell;
  out += '"';
}

// The rows [first, last) as a JSON list of lists.
std::string rows_text(const fake_sql::ResultSet& result, std::size_t first, std::size_t last) {
  // The caller keeps `last` within the rows; equal bounds give "[]".
  std::string out = "[";
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) out += ',';
    out += '[';
    const auto& row = result.rows[i];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out += ',';
      append_cell(out, row[c]);
    }
    out += ']';
  }
  out += ']';
  return out;
}

}  // namespace

// The page's text, written member by member in the byte order of their names (as a JSON object
// of the library is written), with the rows written straight from the result.
std::string SnowflakeFake::State::result_page(const std::string& handle, const ResultSet& result,
                                              std::size_t partition, std::size_t partition_size,
                                              PartitionPlacement placement) {
  // At least 1 even for an empty result, since the next line divides by it.
  const std::size_t size =
      partition_size == 0 ? std::max<std::size_t>(result.rows.size(), 1) : partition_size;
  // Rounds up: 10 rows at size 4 give (10 + 3) / 4 = 3 partitions, and an empty result still has
  // one.
  const std::size_t partitions = std::max<std::size_t>(1, (result.rows.size() + size - 1) / size);
  // Clamped to the row count, so a partition past the end has an empty list of rows. With 10 rows
  // at size 4, partition 2 covers rows 8 and 9, and partition 5 starts and ends at 10.
  const std::size_t first = std::min(result.rows.size(), partition * size);
  const std::string data = rows_text(result, first, std::min(result.rows.size(), first + size));
  // Partitions after the first carry rows alone; the columns, the partition list and the handle
  // come with partition 0.
  if (partition > 0) return "{\"data\":" + data + "}";
  json row_type = json::array();
  for (const auto& c : result.columns) {
    row_type.push_back({{"name", c}, {"database", ""}, {"type", "text"}, {"nullable", true}});
  }
  json meta = {{"numRows", result.rows.size()}, {"format", "jsonv2"}, {"rowType", row_type}};
  json info;
  // A result that fits one partition is sent without partitionInfo in either place.
  if (partitions > 1) {
    info = json::array();
    for (std::size_t p = 0; p < partitions; ++p) {
      // The last partition takes what is left: for 10 rows at size 4 the counts are 4, 4 and 2.
      // The size given with each is worked out from the row count, not measured from the text.
      const std::size_t count = std::min(size, result.rows.size() - p * size);
      info.push_back({{"rowCount", count}, {"uncompressedSize", count * 64}});
    }
    if (placement == PartitionPlacement::InMetadata) meta["partitionInfo"] = info;
  }
  std::string out = "{\"code\":\"090001\",\"data\":";
  out += data;
  out += ",\"message\":\"Statement executed successfully.\"";
  if (partitions > 1 && placement == PartitionPlacement::TopLevel) {
    out += ",\"partitionInfo\":" + info.dump();
  }
  out += ",\"resultSetMetaData\":" + meta.dump();
  out += ",\"statementHandle\":" + json(handle).dump();
  out += ",\"statementStatusUrl\":" + json("/api/v2/statements/" + handle).dump();
  out += '}';
  return out;
}

// Answers one request on a worker thread. It records the request, waits if its statement is held,
// checks the token and sleeps for the latency, the last two without the lock. Then it takes the
// lock again and answers from the first source that applies: a queued answer, a 401, the
// statements endpoint, a status or partition request, or 404. Queued and scripted answers come
// before any work on the account and leave it unchanged.
void SnowflakeFake::State::handle(const httplib::Request& req, httplib::Response& res) {
  // Counts the request until this function returns, so time spent held or sleeping is included in
  // the peak.
  const InFlightCount::Entered entered(in_flight);

  SnowflakeRequestRecord record;
  record.in_flight = entered.in_flight();
  record.arrived = std::chrono::steady_clock::now();
  record.method = req.method;
  record.path = req.path;
  if (!req.params.empty()) {
    std::string query;
    // Rebuilt from the parsed parameters, so it may differ from the query as sent in order and
    // escaping.
    for (const auto& [k, v] : req.params) query += (query.empty() ? "?" : "&") + k + "=" + v;
    record.path += query;
  }
  for (const auto& [k, v] : req.headers) record.headers.emplace_back(k, v);
  record.body = req.body;
  if (req.method == "POST") {
    // A body that cannot be read leaves the statement empty and the request is still recorded; the
    // 400 follows further down.
    try {
      record.statement = json::parse(req.body).at("statement").get<std::string>();
    } catch (const std::exception&) {
    }
  }

  std::chrono::milliseconds delay;
  bool queued_answer = false;
  Pkey key;
  std::string user, key_fingerprint;
  std::vector<UserKey> registered;
  const bool reused = reuse.reused(req);
  {
    std::unique_lock lock(mutex);
    // Recorded before any wait, so a test can see a statement that is still being held.
    records.push_back(record);
    const bool hold = !record.statement.empty() &&
                      std::any_of(hold_texts.begin(), hold_texts.end(), [&](const auto& text) {
                        return record.statement.find(text) != std::string::npos;
                      });
    if (hold) {
      ++held;
      const std::uint64_t arrived = releases;
      // Waiting gives up `mutex`, so other requests and the test go on. The counter also guards
      // against spurious wake-ups: a statement that arrived at count 3 goes on once it has moved
      // to 4.
      released.wait(lock, [&] { return releases != arrived; });
    }
    // These copies are made after the hold, so settings changed while a statement was held apply
    // to it.
    delay = latency;
    queued_answer = !queued.empty();
    key = public_key;
    user = qualified_user;
    key_fingerprint = fingerprint;
    for (const auto& [name, user_key] : user_keys) registered.push_back(user_key);
  }
  // The token check (an RSA verification) runs outside the lock so requests are not serialised.
  const bool token_ok =
      queued_answer || authorised(req, key.get(), user, key_fingerprint) ||
      std::any_of(registered.begin(), registered.end(), [&](const UserKey& user_key) {
        return authorised(req, user_key.key.get(), user_key.qualified_user, user_key.fingerprint);
      });
  // Slept without the lock, so delays of concurrent requests overlap instead of adding up.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);

  // The server library compresses "application/json" answers with brotli at its slowest
  // setting whenever the client offers it, which costs milliseconds per answer; with the charset
  // named the answer goes out as it is.
  auto answer = [&](int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
  };

  std::unique_lock lock(mutex);
  // The text of a result page, written with the lock released: large results are written while
  // other requests go on.
  auto page_text = [&](const std::string& handle, const ResultSet& result, std::size_t partition) {
    // Both settings are copied first, since a setter may change them once the lock is released.
    // Callers must not rely on other shared state staying the same across this call.
    const std::size_t size = partition_size;
    const PartitionPlacement place = placement;
    lock.unlock();
    std::string text = result_page(handle, result, partition, size, place);
    lock.lock();
    return text;
  };
  auto send_page = [&](const std::string& text) {
    res.status = 200;
    res.set_content(text, "application/json; charset=utf-8");
  };
  // Comes before the token check, so a queued answer reaches the client even with a bad token, and
  // a test can script any failure for any path.
  if (!queued.empty()) {
    const SnowflakeAnswer next = queued.front();
    queued.erase(queued.begin());
    write_answer(next, res);
    return;
  }
  if (!token_ok) {
    answer(401, {{"code", "390144"}, {"message", "JWT token is invalid."}});
    return;
  }
  static const std::string kPrefix = "/api/v2/statements";
  if (req.method == "POST" && req.path == kPrefix) {
    json body;
    // Parsed again because the record keeps the statement alone, while the role is needed as well
    // and a bad body must now be answered with an error.
    try {
      body = json::parse(req.body);
    } catch (const std::exception&) {
      answer(400, {{"code", "391902"}, {"message", "Unable to parse the request body."}});
      return;
    }
    if (!body.is_object() || !body.contains("statement") || !body["statement"].is_string()) {
      answer(400, {{"code", "391903"}, {"message", "Missing statement."}});
      return;
    }
    const std::string statement = body["statement"].get<std::string>();
    const std::string request_id = req.get_param_value("requestId");
    // A resubmission gets the stored status and body without running the statement again; a stored
    // 202 therefore names the same handle. Without retry=true, or with an id that is not known,
    // the statement runs as a new one.
    if (!request_id.empty() && req.get_param_value("retry") == "true") {
      if (const auto earlier = answered.find(request_id); earlier != answered.end()) {
        res.status = earlier->second.first;
        res.set_content(earlier->second.second, "application/json; charset=utf-8");
        return;
      }
    }
    // Scripted answers skip `run` and are not stored by request id, so a resubmission goes through
    // the rules again and may use up another turn.
    if (auto script = scripted(statement)) {
      write_answer(*script, res);
      return;
    }
    // The answer, kept by request id; a lost one goes out cut off after its header.
    auto finish_text = [&](int status, const std::string& text) {
      // Stored before the answer is dropped or cut off below. The statement has taken effect by
      // then, and a client that lost the answer can fetch it by resubmitting with the same id.
      if (!request_id.empty()) answered[request_id] = {status, text};
      if (reused) {
        for (auto& rule : dropped_on_reuse) {
          if (rule.times != 0 && statement.find(rule.text) != std::string::npos) {
            if (rule.times > 0) --rule.times;
            close_without_answer(req);
            return;
          }
        }
      }
      for (auto& rule : lost_answers) {
        if (rule.times != 0 && statement.find(rule.text) != std::string::npos) {
          if (rule.times > 0) --rule.times;
          res.status = status;
          // The full length is announced but the provider gives up at once, so the client sees a
          // body that ends too early.
          res.set_content_provider(
              text.size(), "application/json; charset=utf-8",
              [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
          return;
        }
      }
      res.status = status;
      res.set_content(text, "application/json; charset=utf-8");
    };
    auto finish = [&](int status, const json& out) { finish_text(status, out.dump()); };
    const auto still_running = [&](const std::string& handle) {
      return json{{"code", "333334"},
                  {"message", "Asynchronous execution in progress."},
                  {"statementHandle", handle},
                  {"statementStatusUrl", kPrefix + "/" + handle}};
    };
    auto later = std::find_if(later_rules.begin(), later_rules.end(), [&](const auto& rule) {
      return rule.times != 0 && statement.find(rule.text) != std::string::npos;
    });
    // Counted on a match, before it is known whether the statement succeeds.
    if (later != later_rules.end() && later->times > 0) --later->times;
    if (later != later_rules.end() && later->failure) {
      // Fails once it has run: no effect on the account.
      const std::string handle = "01b0-" + std::to_string(next_handle++);
      // One poll is taken off for the 202 sent now. With `polls` at 3 the client gets 202 to the
      // POST, 202 to two status requests, and the failure on the third.
      pending[handle] = Pending{later->polls - 1, {}, later->failure};
      finish(202, still_running(handle));
      return;
    }
    // A missing role, or one that is not a string, becomes an empty name.
    const std::string executing_role =
        body.contains("role") && body["role"].is_string() ? body["role"].get<std::string>() : "";
    // Runs now even when the client is first told 202, so changes to the account are visible from
    // the submission on, not from the last poll.
    auto result = run(statement, executing_role, lock);
    const std::string handle = "01b0-" + std::to_string(next_handle++);
    // The handle in a refusal is not kept in `pending`, so a later status request for it gets 404.
    if (const auto* error = std::get_if<fake_sql::SqlError>(&result)) {
      rejected.push_back({statement, error->code, error->message});
      finish(422, {{"code", error->code},
                   {"message", error->message},
                   {"sqlState", error->sql_state},
                   {"statementHandle", handle}});
      return;
    }
    const int polls = later != later_rules.end() ? later->polls : pending_polls;
    // Kept even when the result goes out at once, because requests for further partitions find it
    // by this handle. With 2 polls the POST and the first status request get 202 and the second
    // status request gets the rows.
    pending[handle] = Pending{polls > 0 ? polls - 1 : 0, std::get<ResultSet>(std::move(result))};
    if (polls > 0) {
      finish(202, still_running(handle));
      return;
    }
    const std::string text = page_text(handle, pending[handle].result, 0);
    finish_text(200, text);
    return;
  }
  if (req.method == "GET" && req.path.starts_with(kPrefix + "/")) {
    const std::string handle = req.path.substr(kPrefix.size() + 1);
    // The iterator outlives the unlocking in page_text, as insertions by other requests do not
    // invalidate iterators of a std::map.
    auto it = pending.find(handle);
    if (it == pending.end()) {
      answer(404, {{"code", "333333"}, {"message", "Statement not found."}});
      return;
    }
    // Partition requests do not count as polls.
    if (req.has_param("partition")) {
      const std::size_t partition = std::stoul(req.get_param_value("partition"));
      send_page(page_text(handle, it->second.result, partition));
      return;
    }
    if (it->second.polls_left > 0) {
      --it->second.polls_left;
      answer(202, {{"code", "333334"},
                   {"message", "Asynchronous execution in progress."},
                   {"statementHandle", handle}});
      return;
    }
    // The failure stays in the entry, so further status requests get it again.
    if (const auto& failure = it->second.failure) {
      // The platform's failure status names the statement it ends.
      json out = json::parse(failure->body, nullptr, false);
      // A handle the test wrote into the body is kept. A body that does not parse as a JSON object
      // goes out unchanged, since the parse above reports failure by its value instead of
      // throwing.
      if (out.is_object() && !out.contains("statementHandle")) out["statementHandle"] = handle;
      SnowflakeAnswer final = *failure;
      if (out.is_object()) final.body = out.dump();
      write_answer(final, res);
      return;
    }
    send_page(page_text(handle, it->second.result, 0));
    return;
  }
  answer(404, {{"message", "Not found."}});
}

// The handlers keep a plain pointer to the state, which stays valid because the state lives on the
// heap and the destructor ends the server before it is freed. Handlers and options are set before
// the server starts to listen.
SnowflakeFake::SnowflakeFake() : state_(std::make_unique<State>()) {
  auto* state = state_.get();
  // A held or delayed request occupies its thread while it waits, so the pool is large enough for
  // others to be served meanwhile. The server takes ownership of the pool.
  state->server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Answers are written in several pieces; without this, Nagle's algorithm and delayed
  // acknowledgements add tens of milliseconds to every exchange.
  state->server.set_tcp_nodelay(true);
  // The library closes a connection after 5 requests by default, so a long fetch would keep
  // opening new ones.
  state->server.set_keep_alive_max_count(100000);
  auto handler = [state](const httplib::Request& req, httplib::Response& res) {
    state->handle(req, res);
  };
  // Both patterns take any path, so a request to an unknown one is recorded too and gets the 404
  // from `handle`.
  state->server.Post(R"(/.*)", handler);
  state->server.Get(R"(/.*)", handler);
  state->port = serve_on_loopback(state->server, state->thread, "the Snowflake fake");
}

// Held statements are released first: the server's thread ends after its workers do, and a worker
// still waiting for a release would keep the join from returning.
SnowflakeFake::~SnowflakeFake() {
  release_held();
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

std::string SnowflakeFake::url() const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/api/v2/statements";
}

int SnowflakeFake::port() const { return state_->port; }

// Needs both locks, because reads of the account go on without `mutex`. Stored results and a lag
// snapshot are left as they are.
void SnowflakeFake::set_account(FakeAccount account) {
  std::lock_guard lock(state_->mutex);
  const std::lock_guard writing(state_->account_mutex);
  state_->account = std::move(account);
}

// `mutex` is enough here, as changes to the account are made with it held. The caller gets a copy.
FakeAccount SnowflakeFake::account() const {
  std::lock_guard lock(state_->mutex);
  return state_->account;
}

// The key is read before the lock is taken, so a text without a key throws and leaves the earlier
// requirement in force.
void SnowflakeFake::require_token(std::string public_pem, std::string account, std::string user,
                                  std::string fingerprint) {
  auto key = read_public_key(public_pem);
  std::lock_guard lock(state_->mutex);
  state_->public_key = std::move(key);
  // The part before the first dot, or the whole name if it has none: "ab12.region" with user "bob"
  // is expected in tokens as "AB12.BOB".
  const std::string first = account.substr(0, account.find('.'));
  state_->account_name = text::ascii_uppercase(first);
  state_->qualified_user = state_->account_name + "." + text::ascii_uppercase(user);
  state_->fingerprint = std::move(fingerprint);
}

// Throws when the text holds no public key, and gives the fingerprint otherwise.
std::string SnowflakeFake::register_public_key(const std::string& user,
                                               const std::string& public_pem) {
  std::lock_guard lock(state_->mutex);
  return state_->register_key(user, public_pem);
}

// Raises `polls` to at least 1, since a matched statement is answered 202 at least once. With no
// `failure` the statement runs normally and its result is what comes late.
void SnowflakeFake::answer_statements_later(std::string text, int polls,
                                            std::optional<SnowflakeAnswer> failure, int times) {
  std::lock_guard lock(state_->mutex);
  state_->later_rules.push_back({std::move(text), std::max(polls, 1), std::move(failure), times});
}

// Applies to statements submitted from now on; those already waiting keep their count.
void SnowflakeFake::set_pending_polls(int polls) {
  std::lock_guard lock(state_->mutex);
  state_->pending_polls = polls;
}

// Read again for each page, so a change between two pages of one result moves the row boundaries.
// Set it before the statement is submitted.
void SnowflakeFake::set_partition_size(std::size_t rows, PartitionPlacement placement) {
  std::lock_guard lock(state_->mutex);
  state_->partition_size = rows;
  state_->placement = placement;
}

// A request that is already sleeping keeps the delay it started with.
void SnowflakeFake::set_latency(std::chrono::milliseconds latency) {
  std::lock_guard lock(state_->mutex);
  state_->latency = latency;
}

void SnowflakeFake::push_answer(SnowflakeAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->queued.push_back(std::move(answer));
}

void SnowflakeFake::answer_statements(std::string text, SnowflakeAnswer answer, int times) {
  std::lock_guard lock(state_->mutex);
  state_->rules.push_back({std::move(text), std::move(answer), times});
}

// An empty text is contained in every statement and so holds all of them; requests without a
// readable statement are not held.
void SnowflakeFake::hold_statements(std::string text) {
  std::lock_guard lock(state_->mutex);
  state_->hold_texts.push_back(std::move(text));
}

int SnowflakeFake::held() const {
  std::lock_guard lock(state_->mutex);
  return state_->held;
}

void SnowflakeFake::release_held() {
  {
    std::lock_guard lock(state_->mutex);
    // The held statements are answered now, whenever their threads wake; the texts held so far
    // hold nothing more.
    state_->held = 0;
    // Waiting statements compare this counter with the value they saw on arrival, so it has to
    // change under the same lock they wait with.
    ++state_->releases;
    state_->hold_texts.clear();
  }
  state_->released.notify_all();
}

void SnowflakeFake::set_show_row_cap(std::size_t rows) {
  std::lock_guard lock(state_->mutex);
  state_->show_row_cap = rows;
}

void SnowflakeFake::set_database_rows_without_catalog(bool empty) {
  std::lock_guard lock(state_->mutex);
  state_->database_rows_without_catalog = empty;
}

void SnowflakeFake::set_account_role_rows_current(bool current) {
  std::lock_guard lock(state_->mutex);
  state_->account_role_rows_current = current;
}

void SnowflakeFake::set_table_kind_flags(bool flags) {
  std::lock_guard lock(state_->mutex);
  state_->table_kind_flags = flags;
}

void SnowflakeFake::set_bare_future_grant_names(bool bare) {
  std::lock_guard lock(state_->mutex);
  state_->bare_future_grant_names = bare;
}

// The statement still takes effect; what gets lost is the answer, which a resubmission can fetch.
void SnowflakeFake::lose_answers(std::string text, int times) {
  std::lock_guard lock(state_->mutex);
  state_->lost_answers.push_back({std::move(text), {}, times});
}

void SnowflakeFake::close_reused_connections(std::string text, int times) {
  std::lock_guard lock(state_->mutex);
  state_->dropped_on_reuse.push_back({std::move(text), {}, times});
}

std::vector<std::string> SnowflakeFake::executed_statements() const {
  std::lock_guard lock(state_->mutex);
  return state_->executed;
}

void SnowflakeFake::refuse_account_usage(bool refuse) {
  std::lock_guard lock(state_->mutex);
  state_->refuse_account_usage = refuse;
}

void SnowflakeFake::drop_schema_after_listing(std::string database, std::string schema) {
  std::lock_guard lock(state_->mutex);
  state_->drop_after_listing = FakeAccount::Schema{std::move(database), std::move(schema)};
}

// Switching the lag on again keeps the first snapshot, so the grants shown do not move forward
// until it has been switched off.
void SnowflakeFake::set_privilege_lag(bool lag) {
  std::lock_guard lock(state_->mutex);
  if (!lag) {
    state_->lagging_grants.reset();
  } else if (!state_->lagging_grants) {
    state_->lagging_grants = state_->account.grants;
  }
}

std::vector<SnowflakeRequestRecord> SnowflakeFake::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

// In order of arrival, with resubmissions and refused statements included; a POST whose body could
// not be read appears as an empty text.
std::vector<std::string> SnowflakeFake::statements() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> out;
  for (const auto& r : state_->records) {
    if (r.method == "POST") out.push_back(r.statement);
  }
  return out;
}

void SnowflakeFake::set_strict_statements(bool strict) {
  std::lock_guard lock(state_->mutex);
  state_->strict = strict;
}

std::vector<SnowflakeStatementError> SnowflakeFake::rejected_statements() const {
  std::lock_guard lock(state_->mutex);
  return state_->rejected;
}

std::vector<std::string> SnowflakeFake::unapplied_statements() const {
  std::lock_guard lock(state_->mutex);
  return state_->unapplied;
}

int SnowflakeFake::peak_in_flight() const { return state_->in_flight.peak(); }

// Clears what was observed and keeps what was set up: the account, keys, rules, queued answers and
// stored results. The answers by request id go too, so resubmitting an id from before the reset
// runs the statement again.
void SnowflakeFake::reset_records() {
  std::lock_guard lock(state_->mutex);
  state_->records.clear();
  state_->executed.clear();
  state_->answered.clear();
  state_->rejected.clear();
  state_->unapplied.clear();
  state_->in_flight.reset_peak();
}

}  // namespace corbel::test
