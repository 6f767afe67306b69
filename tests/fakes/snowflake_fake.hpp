#pragma once
// A loopback fake of the Snowflake SQL API v2 for tests and benchmarks.
//
//   corbel::test::SnowflakeFake fake;
//   fake.set_account(account);          // users, roles, grants, databases, ...
//   fake.require_token(key.public_pem, "xy12345", "analyst", "FP");
//   ... credentials["url"] = fake.url();
//
// It binds 127.0.0.1 on port 0 and answers POST /api/v2/statements and GET
// /api/v2/statements/<handle> (status and ?partition=N) from a small account model, so tests
// describe an account rather than canned JSON. It records every request and the peak number of
// requests in flight, can script answers (status, body) for the next requests or for statements
// matching a text, answer 202 a given number of times before the result, split results into
// partitions, check the bearer token against a public key, and add latency to every request.
//
// Change statements (role creation and removal, role grants, privilege and future-privilege
// grants and revokes; see snowflake_fake_sql.hpp) are applied to the account, so the reads that
// follow show them. A statement the platform would refuse for what it says (an unknown privilege,
// revoking ownership, ownership or future privileges for a user, a role cycle) is answered 422
// with the platform's
// error and listed by rejected_statements(); in strict mode so is one that cannot be read or that
// names a role, user or object the account does not hold. A grant or revoke that names a role a
// statement has dropped fails in either mode, as on the platform.
//
// Its parts: snowflake_fake_server.cpp (the HTTP side), snowflake_fake_sql.cpp (the reader of
// change statements), snowflake_fake_account.cpp (the account's reads and the statements'
// effect), snowflake_fake_keys.cpp (test keys and the token check).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corbel::test {

// An RSA key pair made at test time; nothing is ever written to disk.
struct TestRsaKey {
  std::string private_pem;            // unencrypted PKCS#8 ("PRIVATE KEY")
  std::string public_pem;             // SubjectPublicKeyInfo ("PUBLIC KEY")
  std::string pkcs1_private_pem;      // the same key as "RSA PRIVATE KEY"
  std::string encrypted_private_pem;  // the same key as "ENCRYPTED PRIVATE KEY"
};
TestRsaKey generate_test_rsa_key(int bits = 2048);
// An elliptic-curve private key as unencrypted PKCS#8.
std::string generate_test_ec_private_pem();

struct FakeAccount {
  struct User {
    std::string name, first_name, last_name, email, login_name, display_name;
    bool disabled = false;
  };
  struct RoleGrant {
    std::string role;
    std::string granted_to;  // "USER" or "ROLE"
    std::string grantee;
    bool operator==(const RoleGrant&) const = default;
  };
  struct Schema {
    std::string database, name;
  };
  struct Object {
    std::string database, schema, name;
    // "TABLE" or "VIEW", or any other kind SHOW OBJECTS lists ("DYNAMIC_TABLE", ...); change
    // statements know tables and views only. "DYNAMIC_TABLE" and "ICEBERG_TABLE" are listed as
    // such, or as tables with a flag (see set_table_kind_flags).
    std::string kind = "TABLE";
  };
  // A privilege grant as the account usage view lists it. `granted_to` is the grantee's kind:
  // "ROLE" (an account role), "USER", or "DATABASE_ROLE", "APPLICATION", "APPLICATION_ROLE",
  // "INSTANCE_ROLE"; change statements touch account roles' and users' rows only.
  struct Grant {
    std::string privilege, granted_on, catalog, schema, name, grantee;
    std::string granted_to = "ROLE";
    bool operator==(const Grant&) const = default;
  };
  // A future grant in a database (schema empty) or in a schema. `grant_to` is the grantee's kind:
  // "ROLE" (an account role) or "DATABASE_ROLE"; change statements touch account roles' rows only.
  struct FutureGrant {
    std::string database, schema, privilege, grant_on, grantee;
    std::string grant_to = "ROLE";
    bool operator==(const FutureGrant&) const = default;
  };

  std::vector<User> users;
  std::vector<std::string> roles;
  std::vector<RoleGrant> role_grants;
  std::vector<std::string> databases;
  std::vector<Schema> schemas;
  std::vector<Object> objects;
  std::vector<Grant> grants;
  std::vector<FutureGrant> future_grants;
  // Databases whose future grants SHOW FUTURE GRANTS lists with the names bare (as
  // set_bare_future_grant_names does for every database).
  std::set<std::string> bare_future_grant_databases;
  // Role -> the role that owns it, for roles whose owner is known (created or transferred).
  std::map<std::string, std::string> role_owners;
  // Roles dropped by a statement and not created again. The account knows they are gone, so a
  // statement naming one fails, with name checks or without.
  std::vector<std::string> dropped_roles;
  // Schemas dropped while the account was read (see SnowflakeFake::drop_schema_after_listing):
  // reads that name one are refused as the platform refuses them.
  std::vector<Schema> dropped_schemas;
};

struct SnowflakeRequestRecord {
  std::string method;
  std::string path;  // with the query, if any
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string statement;  // the body's "statement" for POSTs
  int in_flight = 0;      // requests in flight when this one arrived, itself included
  std::chrono::steady_clock::time_point arrived;

  std::optional<std::string> header(const std::string& name) const;
};

struct SnowflakeAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Further header fields of the answer (a redirect's Location, for example).
  std::vector<std::pair<std::string, std::string>> headers{};
};

enum class PartitionPlacement { TopLevel, InMetadata };

// A statement the fake refused, with the error it answered.
struct SnowflakeStatementError {
  std::string statement;
  std::string code;
  std::string message;
};

class SnowflakeFake {
 public:
  SnowflakeFake();
  ~SnowflakeFake();
  SnowflakeFake(const SnowflakeFake&) = delete;
  SnowflakeFake& operator=(const SnowflakeFake&) = delete;

  // The statements endpoint, for the `url` credential.
  std::string url() const;
  int port() const;

  void set_account(FakeAccount account);
  FakeAccount account() const;

  // Requests without a valid token for this key and user are answered 401.
  void require_token(std::string public_pem, std::string account, std::string user,
                     std::string fingerprint);
  // Accepts tokens of `user` (a name as the account stores it) of that account signed with the
  // key of `public_pem` too, as the statement "ALTER USER <user> SET RSA_PUBLIC_KEY='...'" does
  // when an accepted token sends it; gives the key's fingerprint. Throws when the text holds no
  // public key.
  std::string register_public_key(const std::string& user, const std::string& public_pem);
  // Every statement is answered 202 `polls` times (the POST and then each status request)
  // before its result.
  void set_pending_polls(int polls);
  // Statements containing `text` (the first matching rule wins) are answered 202 with their
  // statement handle `polls` times (the POST, then each status request; at least once), as the
  // platform answers a statement still running, and then finish: with their result and effect,
  // or, given `failure` (status and body, as a 422 with the platform's code and message), with
  // that answer, its body given the statement handle, and no effect on the account. The rule
  // holds for `times` statements; < 0 means always.
  void answer_statements_later(std::string text, int polls,
                               std::optional<SnowflakeAnswer> failure = std::nullopt,
                               int times = -1);
  // Results with more rows than this come in partitions of this many rows.
  void set_partition_size(std::size_t rows,
                          PartitionPlacement placement = PartitionPlacement::TopLevel);
  // Added to every request, while it counts as in flight.
  void set_latency(std::chrono::milliseconds latency);
  // The next requests (any kind) are answered with these, first in first out.
  void push_answer(SnowflakeAnswer answer);
  // Statements containing `text` are answered with `answer` (the first matching rule wins);
  // `times` < 0 means always.
  void answer_statements(std::string text, SnowflakeAnswer answer, int times = -1);
  // Statements containing `text` get no answer until release_held() (or the fake's end); they
  // count as in flight meanwhile. For tests of what a client does while statements are out.
  // After a release_held(), holds again from now on: statements containing `text` and the texts
  // given since, not those given before the release.
  void hold_statements(std::string text);
  // The number of held statements waiting for their answer.
  int held() const;
  // Lets every held statement, and every later one, be answered.
  void release_held();

  // Strict mode answers as the platform does. Otherwise (the default) a change statement that
  // cannot be read is answered as done, without any effect, and listed by unapplied_statements();
  // statements about unknown names are applied as they are; creating an existing role and
  // dropping a missing one do nothing. That lets tests drive the apply machinery with
  // placeholder statements and accounts.
  void set_strict_statements(bool strict);

  // SHOW SCHEMAS and SHOW OBJECTS answer at most this many rows (10,000 by default, as the
  // platform does), in name order once a listing is longer or LIMIT is given; they honour
  // "LIMIT <n> FROM '<name>'" (the rows after <name>). SHOW SCHEMAS IN DATABASE "d" is answered
  // too. 0 lifts the cap.
  void set_show_row_cap(std::size_t rows);
  // The account usage view lists database grants with an empty TABLE_CATALOG (NAME still names
  // the database).
  void set_database_rows_without_catalog(bool empty);
  // The account usage view lists account roles' rows with GRANTED_TO "ACCOUNT ROLE", as current
  // accounts do, instead of "ROLE".
  void set_account_role_rows_current(bool current);
  // SHOW OBJECTS answers as current accounts do: with the columns is_dynamic and is_iceberg ("Y"
  // or "N"), and dynamic and Iceberg tables listed with kind TABLE and their flag "Y"; without
  // it, they are listed with kind DYNAMIC_TABLE or ICEBERG_TABLE and no flag columns.
  void set_table_kind_flags(bool flags);
  // SHOW FUTURE GRANTS lists a grant's name with the names bare, joined by dots
  // (dot.db.PLAIN.<TABLE>), instead of as identifiers ("dot.db".PLAIN.<TABLE>).
  void set_bare_future_grant_names(bool bare);
  // POSTs of statements containing `text` are run, but their answer is lost (the connection
  // closes mid-answer), `times` times. A resubmission that carries the same requestId with
  // retry=true gets the first run's answer without running the statement again; any other
  // POST runs it anew.
  void lose_answers(std::string text, int times = 1);
  // POSTs of statements containing `text` that come on a kept-alive connection which carried an
  // earlier request are run, then their connection closes without a byte of answer, `times`
  // times: the race of a connection that closes while the client reuses it. Resubmissions are
  // answered as with lose_answers.
  void close_reused_connections(std::string text, int times = 1);
  // Every statement the fake ran (read or change), in order; a resubmission answered from an
  // earlier run is not listed again.
  std::vector<std::string> executed_statements() const;
  // The account usage view refuses the role, as the platform does for a role without the
  // imported privileges on the SNOWFLAKE database.
  void refuse_account_usage(bool refuse = true);
  // While on, the account usage view shows privilege grants as they stood when it was switched
  // on (the platform's view lags behind by up to two hours); SHOW answers stay live.
  void set_privilege_lag(bool lag);
  // Drops the schema (with its objects, future grants and privilege grants) right after the next
  // answer to SHOW SCHEMAS IN ACCOUNT, as a job that drops it while a fetch runs: the listing
  // names it, the reads after it are refused with the platform's error 002003 (sqlState 02000,
  // "Schema '<db>.<schema>' does not exist or not authorized."). With the privilege lag on, the
  // account usage view still lists its grants. Reads naming a role a statement dropped are
  // refused the same way ("Role '<name>' ...").
  void drop_schema_after_listing(std::string database, std::string schema);

  std::vector<SnowflakeRequestRecord> requests() const;
  // The statements of every POST, in arrival order.
  std::vector<std::string> statements() const;
  // Statements answered with an error (scripted answers aside), in arrival order.
  std::vector<SnowflakeStatementError> rejected_statements() const;
  // Change statements accepted without effect because the fake could not read them.
  std::vector<std::string> unapplied_statements() const;
  int peak_in_flight() const;
  // Forgets the requests, the peak, the rejected and the unapplied statements.
  void reset_records();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corbel::test
