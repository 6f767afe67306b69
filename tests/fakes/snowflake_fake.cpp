#include "snowflake_fake.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>
#include <variant>

#include "snowflake_fake_sql.hpp"

namespace corbel::test {

namespace {

using json = nlohmann::json;

// ---- keys -------------------------------------------------------------------------------------

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

template <class Write>
std::string pem_of(Write write) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (write(bio) != 1) {
    BIO_free(bio);
    throw std::runtime_error("writing a test key failed");
  }
  std::string out = bio_text(bio);
  BIO_free(bio);
  return out;
}

std::string base64url_decode(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (s.size() % 4 != 0) s.push_back('=');
  std::string out(s.size() / 4 * 3, '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  if (n < 0) throw std::runtime_error("bad base64url");
  std::size_t size = static_cast<std::size_t>(n);
  if (s.ends_with("==")) {
    size -= 2;
  } else if (s.ends_with("=")) {
    size -= 1;
  }
  out.resize(size);
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::shared_ptr<EVP_PKEY>;

Pkey read_public_key(const std::string& public_pem) {
  BIO* bio = BIO_new_mem_buf(public_pem.data(), static_cast<int>(public_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (key == nullptr) throw std::runtime_error("the fake's public key cannot be read");
  return Pkey(key, PkeyFree{});
}

// True when `token` is an RS256 JWT signed by `key` whose claims name the expected user and
// fingerprint and have not expired.
bool token_valid(const std::string& token, EVP_PKEY* key, const std::string& qualified_user,
                 const std::string& fingerprint) {
  const auto first = token.find('.');
  const auto second = token.find('.', first == std::string::npos ? 0 : first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  try {
    const json header = json::parse(base64url_decode(token.substr(0, first)));
    const json claims = json::parse(base64url_decode(token.substr(first + 1, second - first - 1)));
    if (header != json{{"typ", "JWT"}, {"alg", "RS256"}}) return false;
    if (claims.value("sub", "") != qualified_user) return false;
    if (claims.value("iss", "") != qualified_user + "." + fingerprint) return false;
    const auto now =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    if (claims.value("exp", std::uint64_t{0}) <= now) return false;
    const std::string signature = base64url_decode(token.substr(second + 1));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok =
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(token.data()),
                         second) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}

std::string upper_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The server library listens with a backlog of 5, so a burst of new connections (20 reads
// starting together) overflows it and the kernel delays the surplus by a second. Listening again
// on the same socket raises the backlog; the socket is found by its port.
void widen_listen_backlog(int port) {
  for (int fd = 0; fd < 4096; ++fd) {
    int accepting = 0;
    socklen_t len = sizeof(accepting);
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0 || !accepting) continue;
    sockaddr_in addr{};
    socklen_t addr_len = sizeof(addr);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addr_len) != 0) continue;
    if (addr.sin_family == AF_INET && ntohs(addr.sin_port) == port) {
      ::listen(fd, 1024);
      return;
    }
  }
}

// ---- statements -------------------------------------------------------------------------------

// Reads double-quoted identifiers separated by "." from `text` (whole text); nothing on failure.
std::optional<std::vector<std::string>> quoted_identifiers(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (true) {
    if (i >= text.size() || text[i] != '"') return std::nullopt;
    ++i;
    std::string name;
    while (true) {
      if (i >= text.size()) return std::nullopt;
      if (text[i] == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          name.push_back('"');
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      name.push_back(text[i++]);
    }
    out.push_back(std::move(name));
    if (i == text.size()) return out;
    if (text[i] != '.') return std::nullopt;
    ++i;
  }
}

std::optional<std::vector<std::string>> after_prefix(const std::string& statement,
                                                     std::string_view prefix) {
  if (!statement.starts_with(prefix)) return std::nullopt;
  return quoted_identifiers(std::string_view(statement).substr(prefix.size()));
}

json str(const std::string& s) { return json(s); }

}  // namespace

TestRsaKey generate_test_rsa_key(int bits) {
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
  if (key == nullptr) throw std::runtime_error("generating a test RSA key failed");
  TestRsaKey out;
  out.private_pem = pem_of([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  out.public_pem = pem_of([&](BIO* b) { return PEM_write_bio_PUBKEY(b, key); });
  out.pkcs1_private_pem = pem_of([&](BIO* b) {
    return PEM_write_bio_PrivateKey_traditional(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  static char passphrase[] = "test passphrase";
  out.encrypted_private_pem = pem_of([&](BIO* b) {
    return PEM_write_bio_PKCS8PrivateKey(b, key, EVP_aes_256_cbc(), passphrase,
                                         static_cast<int>(sizeof(passphrase) - 1), nullptr,
                                         nullptr);
  });
  EVP_PKEY_free(key);
  return out;
}

std::string generate_test_ec_private_pem() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("generating a test EC key failed");
  std::string out = pem_of([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  EVP_PKEY_free(key);
  return out;
}

std::optional<std::string> SnowflakeRequestRecord::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return std::nullopt;
}

struct SnowflakeFake::State {
  struct ResultSet {
    std::vector<std::string> columns;
    std::vector<std::vector<json>> rows;
  };

  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  FakeAccount account;
  Pkey public_key;
  std::string qualified_user, fingerprint;
  int pending_polls = 0;
  std::size_t partition_size = 0;
  PartitionPlacement placement = PartitionPlacement::TopLevel;
  std::chrono::milliseconds latency{0};
  std::vector<SnowflakeAnswer> queued;
  struct Rule {
    std::string text;
    SnowflakeAnswer answer;
    int times;
  };
  std::vector<Rule> rules;
  std::vector<SnowflakeRequestRecord> records;
  bool strict = false;
  std::vector<SnowflakeStatementError> rejected;
  std::vector<std::string> unapplied;
  // A statement's result, kept by handle for status and partition requests.
  struct Pending {
    int polls_left = 0;
    ResultSet result;
  };
  std::map<std::string, Pending> pending;
  std::uint64_t next_handle = 1;

  std::atomic<int> in_flight{0};
  std::atomic<int> peak{0};

  void handle(const httplib::Request& req, httplib::Response& res);
  static bool authorised(const httplib::Request& req, EVP_PKEY* key, const std::string& user,
                         const std::string& fingerprint);
  std::optional<SnowflakeAnswer> scripted(const std::string& statement);
  std::optional<ResultSet> read(const std::string& statement);
  std::variant<ResultSet, fake_sql::SqlError> run(const std::string& statement,
                                                  const std::string& executing_role);
  json result_page(const std::string& handle, const ResultSet& result, std::size_t partition);
};

bool SnowflakeFake::State::authorised(const httplib::Request& req, EVP_PKEY* key,
                                      const std::string& user, const std::string& fingerprint) {
  if (key == nullptr) return true;
  if (req.get_header_value("X-Snowflake-Authorization-Token-Type") != "KEYPAIR_JWT") return false;
  const std::string auth = req.get_header_value("Authorization");
  if (!auth.starts_with("Bearer ")) return false;
  return token_valid(auth.substr(7), key, user, fingerprint);
}

std::optional<SnowflakeAnswer> SnowflakeFake::State::scripted(const std::string& statement) {
  for (auto& rule : rules) {
    if (rule.times != 0 && statement.find(rule.text) != std::string::npos) {
      if (rule.times > 0) --rule.times;
      return rule.answer;
    }
  }
  return std::nullopt;
}

auto SnowflakeFake::State::read(const std::string& statement) -> std::optional<ResultSet> {
  ResultSet r;
  const auto& a = account;
  if (statement == "SELECT 1") {
    r.columns = {"1"};
    r.rows.push_back({str("1")});
    return r;
  }
  if (statement == "SHOW USERS") {
    r.columns = {"name",      "created_on", "login_name", "display_name", "first_name",
                 "last_name", "email",      "disabled",   "owner"};
    for (const auto& u : a.users) {
      auto text_or_null = [](const std::string& s) { return s.empty() ? json() : str(s); };
      r.rows.push_back({str(u.name), str("2024-01-01"), str(u.login_name), str(u.display_name),
                        text_or_null(u.first_name), text_or_null(u.last_name),
                        text_or_null(u.email), str(u.disabled ? "true" : "false"),
                        str("ACCOUNTADMIN")});
    }
    return r;
  }
  if (statement == "SHOW ROLES") {
    r.columns = {"created_on", "name", "is_default", "owner"};
    for (const auto& role : a.roles) {
      const auto owner = a.role_owners.find(role);
      r.rows.push_back({str("2024-01-01"), str(role), str("N"),
                        str(owner == a.role_owners.end() ? "SECURITYADMIN" : owner->second)});
    }
    return r;
  }
  if (statement == "SHOW DATABASES") {
    r.columns = {"created_on", "name", "is_default", "origin", "owner"};
    for (const auto& d : a.databases) {
      r.rows.push_back({str("2024-01-01"), str(d), str("N"), str(""), str("SYSADMIN")});
    }
    return r;
  }
  if (statement == "SHOW SCHEMAS IN ACCOUNT") {
    r.columns = {"created_on", "name", "is_default", "database_name", "owner"};
    for (const auto& s : a.schemas) {
      r.rows.push_back({str("2024-01-01"), str(s.name), str("N"), str(s.database), json()});
    }
    return r;
  }
  if (auto ids = after_prefix(statement, "SHOW OBJECTS IN SCHEMA "); ids && ids->size() == 2) {
    r.columns = {"created_on", "name", "database_name", "schema_name", "kind", "owner"};
    for (const auto& o : a.objects) {
      if (o.database == (*ids)[0] && o.schema == (*ids)[1]) {
        r.rows.push_back({str("2024-01-01"), str(o.name), str(o.database), str(o.schema),
                          str(o.kind), str("SYSADMIN")});
      }
    }
    return r;
  }
  if (statement.starts_with("select * from snowflake.account_usage.grants_to_roles where "
                            "deleted_on is null")) {
    r.columns = {"CREATED_ON",   "MODIFIED_ON",   "PRIVILEGE",    "GRANTED_ON",
                 "NAME",         "TABLE_CATALOG", "TABLE_SCHEMA", "GRANTED_TO",
                 "GRANTEE_NAME", "GRANT_OPTION",  "DELETED_ON"};
    for (const auto& g : a.grants) {
      r.rows.push_back({str("2024-01-01"), str("2024-01-01"), str(g.privilege), str(g.granted_on),
                        str(g.name), g.catalog.empty() ? json() : str(g.catalog),
                        g.schema.empty() ? json() : str(g.schema), str("ROLE"), str(g.grantee),
                        str("false"), json()});
    }
    return r;
  }
  if (auto ids = after_prefix(statement, "SHOW GRANTS OF ROLE "); ids && ids->size() == 1) {
    r.columns = {"created_on", "role", "granted_to", "grantee_name", "granted_by"};
    for (const auto& g : a.role_grants) {
      if (g.role == (*ids)[0]) {
        r.rows.push_back({str("2024-01-01"), str(g.role), str(g.granted_to), str(g.grantee),
                          str("SECURITYADMIN")});
      }
    }
    return r;
  }
  const bool in_schema = statement.starts_with("SHOW FUTURE GRANTS IN SCHEMA ");
  const bool in_database = statement.starts_with("SHOW FUTURE GRANTS IN DATABASE ");
  if (in_schema || in_database) {
    auto ids = after_prefix(
        statement, in_schema ? "SHOW FUTURE GRANTS IN SCHEMA " : "SHOW FUTURE GRANTS IN DATABASE ");
    if (!ids || ids->size() != (in_schema ? 2u : 1u)) return std::nullopt;
    r.columns = {"created_on", "privilege",    "grant_on",    "name",
                 "grant_to",   "grantee_name", "grant_option"};
    for (const auto& f : a.future_grants) {
      const bool match = in_schema ? (f.database == (*ids)[0] && f.schema == (*ids)[1])
                                   : (f.database == (*ids)[0] && f.schema.empty());
      if (!match) continue;
      const std::string container =
          fake_sql::display_identifier(f.database) +
          (f.schema.empty() ? "" : "." + fake_sql::display_identifier(f.schema));
      r.rows.push_back({str("2024-01-01"), str(f.privilege), str(f.grant_on),
                        str(container + ".<" + f.grant_on + ">"), str("ROLE"), str(f.grantee),
                        str("false")});
    }
    return r;
  }
  return std::nullopt;
}

auto SnowflakeFake::State::run(const std::string& statement, const std::string& executing_role)
    -> std::variant<ResultSet, fake_sql::SqlError> {
  if (auto result = read(statement)) return std::move(*result);
  if (!fake_sql::starts_as_change_statement(statement)) {
    return fake_sql::SqlError{"002003", "02000", "SQL compilation error: unknown statement"};
  }
  auto parsed = fake_sql::parse_change_statement(statement);
  if (auto* error = std::get_if<fake_sql::SqlError>(&parsed)) {
    if (strict) return *error;
    unapplied.push_back(statement);
  } else if (auto error = fake_sql::apply_change(
                 account, std::get<fake_sql::ChangeStatement>(parsed), {executing_role, strict})) {
    return *error;
  }
  return ResultSet{{"status"}, {{str("Statement executed successfully.")}}};
}

json SnowflakeFake::State::result_page(const std::string& handle, const ResultSet& result,
                                       std::size_t partition) {
  const std::size_t size =
      partition_size == 0 ? std::max<std::size_t>(result.rows.size(), 1) : partition_size;
  const std::size_t partitions = std::max<std::size_t>(1, (result.rows.size() + size - 1) / size);
  json data = json::array();
  for (std::size_t i = partition * size; i < std::min(result.rows.size(), (partition + 1) * size);
       ++i) {
    data.push_back(result.rows[i]);
  }
  if (partition > 0) return json{{"data", data}};
  json row_type = json::array();
  for (const auto& c : result.columns) {
    row_type.push_back({{"name", c}, {"database", ""}, {"type", "text"}, {"nullable", true}});
  }
  json out;
  out["resultSetMetaData"] = {
      {"numRows", result.rows.size()}, {"format", "jsonv2"}, {"rowType", row_type}};
  if (partitions > 1) {
    json info = json::array();
    for (std::size_t p = 0; p < partitions; ++p) {
      const std::size_t count = std::min(size, result.rows.size() - p * size);
      info.push_back({{"rowCount", count}, {"uncompressedSize", count * 64}});
    }
    if (placement == PartitionPlacement::TopLevel) {
      out["partitionInfo"] = info;
    } else {
      out["resultSetMetaData"]["partitionInfo"] = info;
    }
  }
  out["data"] = data;
  out["code"] = "090001";
  out["statementStatusUrl"] = "/api/v2/statements/" + handle;
  out["statementHandle"] = handle;
  out["message"] = "Statement executed successfully.";
  return out;
}

void SnowflakeFake::State::handle(const httplib::Request& req, httplib::Response& res) {
  const int now = ++in_flight;
  int seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  struct Leave {
    std::atomic<int>& n;
    ~Leave() { --n; }
  } leave{in_flight};

  SnowflakeRequestRecord record;
  record.in_flight = now;
  record.arrived = std::chrono::steady_clock::now();
  record.method = req.method;
  record.path = req.path;
  if (!req.params.empty()) {
    std::string query;
    for (const auto& [k, v] : req.params) query += (query.empty() ? "?" : "&") + k + "=" + v;
    record.path += query;
  }
  for (const auto& [k, v] : req.headers) record.headers.emplace_back(k, v);
  record.body = req.body;
  if (req.method == "POST") {
    try {
      record.statement = json::parse(req.body).at("statement").get<std::string>();
    } catch (const std::exception&) {
    }
  }

  std::chrono::milliseconds delay;
  bool queued_answer = false;
  Pkey key;
  std::string user, key_fingerprint;
  {
    std::lock_guard lock(mutex);
    records.push_back(record);
    delay = latency;
    queued_answer = !queued.empty();
    key = public_key;
    user = qualified_user;
    key_fingerprint = fingerprint;
  }
  // The token check (an RSA verification) runs outside the lock so requests are not serialised.
  const bool token_ok = queued_answer || authorised(req, key.get(), user, key_fingerprint);
  if (delay.count() > 0) std::this_thread::sleep_for(delay);

  // The server library compresses "application/json" answers with brotli at its slowest
  // setting whenever the client offers it, which costs milliseconds per answer; with the charset
  // named the answer goes out as it is.
  auto answer = [&](int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
  };

  std::lock_guard lock(mutex);
  if (!queued.empty()) {
    const SnowflakeAnswer next = queued.front();
    queued.erase(queued.begin());
    res.status = next.status;
    res.set_content(next.body, next.content_type.c_str());
    return;
  }
  if (!token_ok) {
    answer(401, {{"code", "390144"}, {"message", "JWT token is invalid."}});
    return;
  }
  static const std::string kPrefix = "/api/v2/statements";
  if (req.method == "POST" && req.path == kPrefix) {
    json body;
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
    if (auto script = scripted(statement)) {
      res.status = script->status;
      res.set_content(script->body, script->content_type.c_str());
      return;
    }
    const std::string executing_role =
        body.contains("role") && body["role"].is_string() ? body["role"].get<std::string>() : "";
    auto result = run(statement, executing_role);
    const std::string handle = "01b0-" + std::to_string(next_handle++);
    if (const auto* error = std::get_if<fake_sql::SqlError>(&result)) {
      rejected.push_back({statement, error->code, error->message});
      answer(422, {{"code", error->code},
                   {"message", error->message},
                   {"sqlState", error->sql_state},
                   {"statementHandle", handle}});
      return;
    }
    pending[handle] =
        Pending{pending_polls > 0 ? pending_polls - 1 : 0, std::get<ResultSet>(std::move(result))};
    if (pending_polls > 0) {
      answer(202, {{"code", "333334"},
                   {"message", "Asynchronous execution in progress."},
                   {"statementHandle", handle},
                   {"statementStatusUrl", kPrefix + "/" + handle}});
      return;
    }
    answer(200, result_page(handle, pending[handle].result, 0));
    return;
  }
  if (req.method == "GET" && req.path.starts_with(kPrefix + "/")) {
    const std::string handle = req.path.substr(kPrefix.size() + 1);
    auto it = pending.find(handle);
    if (it == pending.end()) {
      answer(404, {{"code", "333333"}, {"message", "Statement not found."}});
      return;
    }
    if (req.has_param("partition")) {
      const std::size_t partition = std::stoul(req.get_param_value("partition"));
      answer(200, result_page(handle, it->second.result, partition));
      return;
    }
    if (it->second.polls_left > 0) {
      --it->second.polls_left;
      answer(202, {{"code", "333334"},
                   {"message", "Asynchronous execution in progress."},
                   {"statementHandle", handle}});
      return;
    }
    answer(200, result_page(handle, it->second.result, 0));
    return;
  }
  answer(404, {{"message", "Not found."}});
}

SnowflakeFake::SnowflakeFake() : state_(std::make_unique<State>()) {
  auto* state = state_.get();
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
  state->server.Post(R"(/.*)", handler);
  state->server.Get(R"(/.*)", handler);
  state->port = state->server.bind_to_any_port("127.0.0.1");
  if (state->port <= 0) throw std::runtime_error("the Snowflake fake could not bind 127.0.0.1");
  widen_listen_backlog(state->port);
  state->thread = std::thread([state] { state->server.listen_after_bind(); });
  while (!state->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SnowflakeFake::~SnowflakeFake() {
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

std::string SnowflakeFake::url() const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/api/v2/statements";
}

int SnowflakeFake::port() const { return state_->port; }

void SnowflakeFake::set_account(FakeAccount account) {
  std::lock_guard lock(state_->mutex);
  state_->account = std::move(account);
}

FakeAccount SnowflakeFake::account() const {
  std::lock_guard lock(state_->mutex);
  return state_->account;
}

void SnowflakeFake::require_token(std::string public_pem, std::string account, std::string user,
                                  std::string fingerprint) {
  auto key = read_public_key(public_pem);
  std::lock_guard lock(state_->mutex);
  state_->public_key = std::move(key);
  const std::string first = account.substr(0, account.find('.'));
  state_->qualified_user = upper_ascii(first) + "." + upper_ascii(user);
  state_->fingerprint = std::move(fingerprint);
}

void SnowflakeFake::set_pending_polls(int polls) {
  std::lock_guard lock(state_->mutex);
  state_->pending_polls = polls;
}

void SnowflakeFake::set_partition_size(std::size_t rows, PartitionPlacement placement) {
  std::lock_guard lock(state_->mutex);
  state_->partition_size = rows;
  state_->placement = placement;
}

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

std::vector<SnowflakeRequestRecord> SnowflakeFake::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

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

int SnowflakeFake::peak_in_flight() const { return state_->peak.load(); }

void SnowflakeFake::reset_records() {
  std::lock_guard lock(state_->mutex);
  state_->records.clear();
  state_->rejected.clear();
  state_->unapplied.clear();
  state_->peak = 0;
}

}  // namespace corbel::test

// ---- change statements (declared in snowflake_fake_sql.hpp) ---------------------------------

namespace corbel::test::fake_sql {

namespace {

// ---- tokens -----------------------------------------------------------------------------------

struct Token {
  enum class Kind { Word, Quoted, Symbol, End } kind = Kind::End;
  std::string text;  // a word upper-cased, a quoted identifier unquoted, a symbol as written
  std::string written;
  std::size_t position = 0;
};

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

SqlError syntax_error(std::size_t position, std::string_view unexpected) {
  return {"001003", "42000",
          "SQL compilation error:\nsyntax error line 1 at position " + std::to_string(position) +
              " unexpected '" + std::string(unexpected) + "'."};
}

SqlError compilation_error(std::string code, std::string detail) {
  return {std::move(code), code == "002003" ? "02000" : "42601",
          "SQL compilation error:\n" + std::move(detail)};
}

// The tokens of the text, comments and white space dropped; an unterminated quoted identifier or
// comment, or a character outside the grammar, is a syntax error.
std::variant<std::vector<Token>, SqlError> tokenize(std::string_view text) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
    } else if (text.substr(i, 2) == "--") {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (text.substr(i, 2) == "/*") {
      const auto end = text.find("*/", i + 2);
      if (end == std::string_view::npos) return syntax_error(i, "<EOF>");
      i = end + 2;
    } else if (c == '"') {
      Token token{Token::Kind::Quoted, "", "", i};
      ++i;
      while (true) {
        if (i >= text.size()) return syntax_error(token.position, "<EOF>");
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            token.text.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        token.text.push_back(text[i++]);
      }
      if (token.text.empty()) return syntax_error(token.position, "\"\"");
      token.written = std::string(text.substr(token.position, i - token.position));
      out.push_back(std::move(token));
    } else if (word_char(c)) {
      const std::size_t start = i;
      while (i < text.size() && word_char(text[i])) ++i;
      const auto written = text.substr(start, i - start);
      out.push_back({Token::Kind::Word, upper(written), std::string(written), start});
    } else if (c == '.' || c == ',' || c == ';') {
      out.push_back({Token::Kind::Symbol, std::string(1, c), std::string(1, c), i});
      ++i;
    } else {
      return syntax_error(i, std::string(1, c));
    }
  }
  out.push_back({Token::Kind::End, "", "<EOF>", text.size()});
  return out;
}

// ---- statements -------------------------------------------------------------------------------

// Thrown inside the parser only; parse_change_statement turns it into its result.
struct ParseFailure {
  SqlError error;
};

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  ChangeStatement statement() {
    ChangeStatement out = [&]() -> ChangeStatement {
      if (accept("CREATE")) {
        expect("ROLE");
        return CreateRole{identifier()};
      }
      if (accept("DROP")) {
        expect("ROLE");
        return DropRole{identifier()};
      }
      if (accept("GRANT")) return grant_or_revoke(true);
      expect("REVOKE");
      return grant_or_revoke(false);
    }();
    if (peek().kind == Token::Kind::Symbol && peek().text == ";") {
      next();
      if (peek().kind != Token::Kind::End) {
        throw ParseFailure{{"000008", "0A000",
                            "Actual statement count 2 did not match the desired statement count "
                            "1."}};
      }
    }
    if (peek().kind != Token::Kind::End) fail();
    return out;
  }

 private:
  const Token& peek() const { return tokens_[at_]; }
  const Token& next() {
    const Token& token = tokens_[at_];
    if (token.kind != Token::Kind::End) ++at_;
    return token;
  }
  [[noreturn]] void fail() const {
    throw ParseFailure{syntax_error(peek().position, peek().written)};
  }
  bool is(std::string_view keyword) const {
    return peek().kind == Token::Kind::Word && peek().text == keyword;
  }
  bool accept(std::string_view keyword) {
    if (!is(keyword)) return false;
    next();
    return true;
  }
  void expect(std::string_view keyword) {
    if (!accept(keyword)) fail();
  }

  std::string identifier() {
    const Token& token = peek();
    if (token.kind == Token::Kind::Quoted) return next().text;
    if (token.kind == Token::Kind::Word &&
        std::isdigit(static_cast<unsigned char>(token.text.front())) == 0) {
      return next().text;
    }
    fail();
  }
  std::vector<std::string> dotted_name() {
    std::vector<std::string> parts{identifier()};
    while (peek().kind == Token::Kind::Symbol && peek().text == ".") {
      next();
      parts.push_back(identifier());
    }
    return parts;
  }

  // Names of one or more words, separated by commas, up to "ON".
  Privileges privileges() {
    Privileges out;
    if (accept("ALL")) {
      accept("PRIVILEGES");
      out.all = true;
      return out;
    }
    while (true) {
      std::string name;
      while (peek().kind == Token::Kind::Word && !is("ON") && !is("TO") && !is("FROM")) {
        if (!name.empty()) name += " ";
        name += next().text;
      }
      if (name.empty()) fail();
      out.names.push_back(std::move(name));
      if (peek().kind == Token::Kind::Symbol && peek().text == ",") {
        next();
        continue;
      }
      return out;
    }
  }

  Grantee grantee(bool role_keyword_required) {
    Grantee out;
    out.kind_position = peek().position;
    if (accept("USER")) {
      out.kind = GranteeKind::User;
    } else if (!accept("ROLE") && role_keyword_required) {
      fail();
    }
    out.name = identifier();
    return out;
  }

  ObjectPrivileges::CurrentGrants current_grants() {
    if (accept("COPY")) {
      expect("CURRENT");
      expect("GRANTS");
      return ObjectPrivileges::CurrentGrants::Copy;
    }
    if (accept("REVOKE")) {
      expect("CURRENT");
      expect("GRANTS");
      return ObjectPrivileges::CurrentGrants::Revoke;
    }
    return ObjectPrivileges::CurrentGrants::Unsaid;
  }

  ChangeStatement grant_or_revoke(bool grant) {
    const char* direction = grant ? "TO" : "FROM";
    if (accept("ROLE")) {
      RoleMembership out{grant, identifier(), {}};
      expect(direction);
      out.grantee = grantee(true);
      return out;
    }
    Privileges privileges = this->privileges();
    expect("ON");
    if (accept("FUTURE")) {
      FuturePrivileges out;
      out.grant = grant;
      out.privileges = std::move(privileges);
      if (peek().kind != Token::Kind::Word) fail();
      out.objects = next().text;
      expect("IN");
      if (accept("DATABASE")) {
        out.container = ObjectKind::Database;
      } else {
        expect("SCHEMA");
        out.container = ObjectKind::Schema;
      }
      out.container_name = dotted_name();
      expect(direction);
      out.grantee = grantee(false);
      if (grant) out.current_grants = current_grants();
      return out;
    }
    ObjectPrivileges out;
    out.grant = grant;
    out.privileges = std::move(privileges);
    if (accept("DATABASE")) {
      out.kind = ObjectKind::Database;
    } else if (accept("SCHEMA")) {
      out.kind = ObjectKind::Schema;
    } else if (accept("TABLE")) {
      out.kind = ObjectKind::Table;
    } else if (accept("VIEW")) {
      out.kind = ObjectKind::View;
    } else {
      expect("ROLE");
      out.kind = ObjectKind::Role;
    }
    out.name = dotted_name();
    expect(direction);
    out.grantee = grantee(false);
    if (grant) out.current_grants = current_grants();
    return out;
  }

  std::vector<Token> tokens_;
  std::size_t at_ = 0;
};

// ---- the account ------------------------------------------------------------------------------

constexpr std::string_view kOwnership = "OWNERSHIP";

const char* keyword(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Database:
      return "DATABASE";
    case ObjectKind::Schema:
      return "SCHEMA";
    case ObjectKind::Table:
      return "TABLE";
    case ObjectKind::View:
      return "VIEW";
    case ObjectKind::Role:
      return "ROLE";
  }
  return "";
}

// The privileges each kind of object knows.
const std::set<std::string>& known_privileges(ObjectKind kind) {
  static const std::set<std::string> database = {"APPLYBUDGET",   "CREATE DATABASE ROLE",
                                                 "CREATE SCHEMA", "IMPORTED PRIVILEGES",
                                                 "MODIFY",        "MONITOR",
                                                 "OWNERSHIP",     "REFERENCE_USAGE",
                                                 "USAGE"};
  static const std::set<std::string> schema = {"ADD SEARCH OPTIMIZATION",
                                               "APPLYBUDGET",
                                               "CREATE ALERT",
                                               "CREATE DYNAMIC TABLE",
                                               "CREATE EVENT TABLE",
                                               "CREATE EXTERNAL TABLE",
                                               "CREATE FILE FORMAT",
                                               "CREATE FUNCTION",
                                               "CREATE ICEBERG TABLE",
                                               "CREATE MASKING POLICY",
                                               "CREATE MATERIALIZED VIEW",
                                               "CREATE NETWORK RULE",
                                               "CREATE PASSWORD POLICY",
                                               "CREATE PIPE",
                                               "CREATE PROCEDURE",
                                               "CREATE ROW ACCESS POLICY",
                                               "CREATE SECRET",
                                               "CREATE SEQUENCE",
                                               "CREATE SESSION POLICY",
                                               "CREATE STAGE",
                                               "CREATE STREAM",
                                               "CREATE TABLE",
                                               "CREATE TAG",
                                               "CREATE TASK",
                                               "CREATE TEMPORARY TABLE",
                                               "CREATE VIEW",
                                               "MODIFY",
                                               "MONITOR",
                                               "OWNERSHIP",
                                               "USAGE"};
  static const std::set<std::string> table = {"APPLYBUDGET", "DELETE",  "EVOLVE SCHEMA", "INSERT",
                                              "OWNERSHIP",   "REBUILD", "REFERENCES",    "SELECT",
                                              "TRUNCATE",    "UPDATE"};
  static const std::set<std::string> view = {"OWNERSHIP", "REFERENCES", "SELECT"};
  static const std::set<std::string> role = {"OWNERSHIP"};
  switch (kind) {
    case ObjectKind::Database:
      return database;
    case ObjectKind::Schema:
      return schema;
    case ObjectKind::Table:
      return table;
    case ObjectKind::View:
      return view;
    case ObjectKind::Role:
      return role;
  }
  return role;
}

// The one form privileges are compared in.
std::string canonical_privilege(std::string_view privilege) {
  return privilege == "REFERENCE USAGE" ? std::string("REFERENCE_USAGE") : std::string(privilege);
}

std::string quoted_name(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += ".";
    out += display_identifier(part);
  }
  return out;
}

SqlError does_not_exist(std::string_view what, const std::string& name) {
  return compilation_error("002003",
                           std::string(what) + " '" + name + "' does not exist or not authorized.");
}

bool has_role(const FakeAccount& account, const std::string& role) {
  return std::find(account.roles.begin(), account.roles.end(), role) != account.roles.end();
}

// Privilege grants go to roles only: the platform's grammar has no user grantee there.
std::optional<SqlError> check_privilege_grantee(const FakeAccount& account, const Grantee& grantee,
                                                const ApplyOptions& options) {
  if (grantee.kind == GranteeKind::User) return syntax_error(grantee.kind_position, "USER");
  if (options.check_names && !has_role(account, grantee.name)) {
    return does_not_exist("Role", display_identifier(grantee.name));
  }
  return std::nullopt;
}

// The privileges a statement names, checked against what the kind knows. ALL stands for every
// privilege but OWNERSHIP.
std::variant<std::set<std::string>, SqlError> named_privileges(const Privileges& privileges,
                                                               ObjectKind kind) {
  const auto& known = known_privileges(kind);
  std::set<std::string> out;
  if (privileges.all) {
    for (const auto& privilege : known) {
      if (privilege != kOwnership) out.insert(privilege);
    }
    return out;
  }
  for (const auto& privilege : privileges.names) {
    if (!known.contains(privilege)) {
      return compilation_error("003011",
                               "Invalid privilege " + privilege + " on " + keyword(kind) + ".");
    }
    out.insert(privilege);
  }
  if (out.contains(std::string(kOwnership)) && out.size() > 1) {
    return compilation_error("001003",
                             "OWNERSHIP cannot be granted or revoked together with "
                             "other privileges.");
  }
  return out;
}

// Does the account hold the object? Its grant rows use the platform's columns.
std::optional<SqlError> check_object(const FakeAccount& account, ObjectKind kind,
                                     const std::vector<std::string>& name,
                                     const ApplyOptions& options) {
  const std::string shown = quoted_name(name);
  const std::size_t parts = kind == ObjectKind::Table || kind == ObjectKind::View ? 3
                            : kind == ObjectKind::Schema                          ? 2
                                                                                  : 1;
  if (!options.check_names && name.size() == parts) return std::nullopt;
  switch (kind) {
    case ObjectKind::Database:
      if (name.size() == 1 && std::find(account.databases.begin(), account.databases.end(),
                                        name[0]) != account.databases.end()) {
        return std::nullopt;
      }
      return does_not_exist("Database", shown);
    case ObjectKind::Schema:
      if (name.size() == 2 &&
          std::any_of(account.schemas.begin(), account.schemas.end(),
                      [&](const auto& s) { return s.database == name[0] && s.name == name[1]; })) {
        return std::nullopt;
      }
      return does_not_exist("Schema", shown);
    case ObjectKind::Table:
    case ObjectKind::View:
      if (name.size() == 3 &&
          std::any_of(account.objects.begin(), account.objects.end(), [&](const auto& o) {
            return o.database == name[0] && o.schema == name[1] && o.name == name[2] &&
                   o.kind == keyword(kind);
          })) {
        return std::nullopt;
      }
      return does_not_exist(kind == ObjectKind::Table ? "Table" : "View", shown);
    case ObjectKind::Role:
      if (name.size() == 1 && has_role(account, name[0])) return std::nullopt;
      return does_not_exist("Role", shown);
  }
  return std::nullopt;
}

// Is the grant row about this object?
bool grant_on(const FakeAccount::Grant& grant, ObjectKind kind,
              const std::vector<std::string>& name) {
  if (grant.granted_on != keyword(kind)) return false;
  switch (kind) {
    case ObjectKind::Database:
      return grant.name == name[0];
    case ObjectKind::Schema:
      return grant.catalog == name[0] && grant.name == name[1];
    default:
      return grant.catalog == name[0] && grant.schema == name[1] && grant.name == name[2];
  }
}

FakeAccount::Grant grant_row(const std::string& privilege, ObjectKind kind,
                             const std::vector<std::string>& name, const std::string& grantee) {
  FakeAccount::Grant row;
  row.privilege = listed_privilege(privilege);
  row.granted_on = keyword(kind);
  row.grantee = grantee;
  row.catalog = name[0];
  if (kind == ObjectKind::Database) {
    row.name = name[0];
  } else if (kind == ObjectKind::Schema) {
    row.schema = name[1];
    row.name = name[1];
  } else {
    row.schema = name[1];
    row.name = name[2];
  }
  return row;
}

std::optional<SqlError> apply(FakeAccount& account, const CreateRole& statement,
                              const ApplyOptions& options) {
  if (has_role(account, statement.role)) {
    if (!options.check_names) return std::nullopt;
    return compilation_error("002002",
                             "Object '" + display_identifier(statement.role) + "' already exists.");
  }
  account.roles.push_back(statement.role);
  if (!options.executing_role.empty()) account.role_owners[statement.role] = options.executing_role;
  return std::nullopt;
}

std::optional<SqlError> apply(FakeAccount& account, const DropRole& statement,
                              const ApplyOptions& options) {
  const std::string& role = statement.role;
  if (!has_role(account, role)) {
    if (!options.check_names) return std::nullopt;
    return does_not_exist("Role", display_identifier(role));
  }
  std::erase(account.roles, role);
  std::erase_if(account.role_grants, [&](const FakeAccount::RoleGrant& g) {
    return g.role == role || (g.granted_to == "ROLE" && g.grantee == role);
  });
  // What the dropped role owned passes to the role that dropped it.
  const bool heir = !options.executing_role.empty() && options.executing_role != role &&
                    has_role(account, options.executing_role);
  for (auto& g : account.grants) {
    if (g.grantee == role && g.privilege == kOwnership && heir) g.grantee = options.executing_role;
  }
  std::erase_if(account.grants, [&](const FakeAccount::Grant& g) { return g.grantee == role; });
  std::erase_if(account.future_grants,
                [&](const FakeAccount::FutureGrant& f) { return f.grantee == role; });
  account.role_owners.erase(role);
  for (auto& [owned, owner] : account.role_owners) {
    if (owner == role) owner = options.executing_role;
  }
  return std::nullopt;
}

// The roles granted to `role`, directly or through other roles.
std::set<std::string> inherited_roles(const FakeAccount& account, const std::string& role) {
  std::set<std::string> out;
  std::vector<std::string> pending{role};
  while (!pending.empty()) {
    const std::string current = pending.back();
    pending.pop_back();
    for (const auto& g : account.role_grants) {
      if (g.granted_to == "ROLE" && g.grantee == current && out.insert(g.role).second) {
        pending.push_back(g.role);
      }
    }
  }
  return out;
}

std::optional<SqlError> apply(FakeAccount& account, const RoleMembership& statement,
                              const ApplyOptions& options) {
  if (options.check_names && !has_role(account, statement.role)) {
    return does_not_exist("Role", display_identifier(statement.role));
  }
  const std::string kind = statement.grantee.kind == GranteeKind::User ? "USER" : "ROLE";
  const std::string& grantee = statement.grantee.name;
  if (options.check_names && kind == "ROLE" && !has_role(account, grantee)) {
    return does_not_exist("Role", display_identifier(grantee));
  }
  if (options.check_names && kind == "USER" &&
      std::none_of(account.users.begin(), account.users.end(),
                   [&](const FakeAccount::User& u) { return u.name == grantee; })) {
    return does_not_exist("User", display_identifier(grantee));
  }
  auto same = [&](const FakeAccount::RoleGrant& g) {
    return g.role == statement.role && g.granted_to == kind && g.grantee == grantee;
  };
  if (!statement.grant) {
    std::erase_if(account.role_grants, same);
    return std::nullopt;
  }
  if (std::any_of(account.role_grants.begin(), account.role_grants.end(), same)) {
    return std::nullopt;
  }
  if (kind == "ROLE" &&
      (statement.role == grantee || inherited_roles(account, statement.role).contains(grantee))) {
    return compilation_error("003013", "Granting role '" + display_identifier(statement.role) +
                                           "' to role '" + display_identifier(grantee) +
                                           "' would create a cycle.");
  }
  account.role_grants.push_back({statement.role, kind, grantee});
  return std::nullopt;
}

std::optional<SqlError> apply(FakeAccount& account, const ObjectPrivileges& statement,
                              const ApplyOptions& options) {
  if (statement.kind == ObjectKind::Role) {
    // Only ownership of a role can be granted; its new owner is a role, named with or without
    // the ROLE keyword.
    if (!statement.grant || statement.privileges.all || statement.privileges.names.size() != 1 ||
        statement.privileges.names[0] != kOwnership) {
      return compilation_error("003011",
                               "Invalid privilege on ROLE; only OWNERSHIP can be "
                               "granted.");
    }
    if (auto error = check_object(account, ObjectKind::Role, statement.name, options)) {
      return error;
    }
    if (auto error = check_privilege_grantee(account, statement.grantee, options)) return error;
    account.role_owners[statement.name[0]] = statement.grantee.name;
    return std::nullopt;
  }
  if (auto error = check_object(account, statement.kind, statement.name, options)) return error;
  if (auto error = check_privilege_grantee(account, statement.grantee, options)) return error;
  auto named = named_privileges(statement.privileges, statement.kind);
  if (auto* error = std::get_if<SqlError>(&named)) return *error;
  const auto& privileges = std::get<std::set<std::string>>(named);
  const std::string& grantee = statement.grantee.name;
  auto held = [&](const FakeAccount::Grant& g, const std::string& privilege) {
    return grant_on(g, statement.kind, statement.name) && g.grantee == grantee &&
           canonical_privilege(g.privilege) == privilege;
  };

  if (!statement.grant) {
    if (privileges.contains(std::string(kOwnership))) {
      return compilation_error("003011",
                               "OWNERSHIP cannot be revoked; transfer it with GRANT OWNERSHIP.");
    }
    std::erase_if(account.grants, [&](const FakeAccount::Grant& g) {
      return std::any_of(privileges.begin(), privileges.end(),
                         [&](const std::string& p) { return held(g, p); });
    });
    return std::nullopt;
  }
  if (privileges.contains(std::string(kOwnership))) {
    // One owner per object: the previous owner's row goes; the other grants stay unless the
    // statement revokes them.
    const bool revoke_current = statement.current_grants == ObjectPrivileges::CurrentGrants::Revoke;
    std::erase_if(account.grants, [&](const FakeAccount::Grant& g) {
      return grant_on(g, statement.kind, statement.name) &&
             (g.privilege == kOwnership || revoke_current);
    });
    account.grants.push_back(
        grant_row(std::string(kOwnership), statement.kind, statement.name, grantee));
    return std::nullopt;
  }
  for (const auto& privilege : privileges) {
    if (std::none_of(account.grants.begin(), account.grants.end(),
                     [&](const FakeAccount::Grant& g) { return held(g, privilege); })) {
      account.grants.push_back(grant_row(privilege, statement.kind, statement.name, grantee));
    }
  }
  return std::nullopt;
}

std::optional<SqlError> apply(FakeAccount& account, const FuturePrivileges& statement,
                              const ApplyOptions& options) {
  // Future objects of a schema are tables and views; a database also has future schemas.
  ObjectKind kind;
  if (statement.objects == "TABLES") {
    kind = ObjectKind::Table;
  } else if (statement.objects == "VIEWS") {
    kind = ObjectKind::View;
  } else if (statement.objects == "SCHEMAS" && statement.container == ObjectKind::Database) {
    kind = ObjectKind::Schema;
  } else {
    return compilation_error("001003", "Future grants on " + statement.objects + " in a " +
                                           keyword(statement.container) + " are not supported.");
  }
  if (auto error = check_object(account, statement.container, statement.container_name, options)) {
    return error;
  }
  if (auto error = check_privilege_grantee(account, statement.grantee, options)) return error;
  auto named = named_privileges(statement.privileges, kind);
  if (auto* error = std::get_if<SqlError>(&named)) return *error;
  const auto& privileges = std::get<std::set<std::string>>(named);
  const std::string database = statement.container_name[0];
  const std::string schema =
      statement.container == ObjectKind::Schema ? statement.container_name[1] : "";
  const std::string grant_on = keyword(kind);
  auto in_scope = [&](const FakeAccount::FutureGrant& f) {
    return f.database == database && f.schema == schema && f.grant_on == grant_on;
  };
  auto held = [&](const FakeAccount::FutureGrant& f, const std::string& privilege) {
    return in_scope(f) && f.grantee == statement.grantee.name &&
           canonical_privilege(f.privilege) == privilege;
  };
  if (!statement.grant) {
    std::erase_if(account.future_grants, [&](const FakeAccount::FutureGrant& f) {
      return std::any_of(privileges.begin(), privileges.end(),
                         [&](const std::string& p) { return held(f, p); });
    });
    return std::nullopt;
  }
  if (privileges.contains(std::string(kOwnership))) {
    std::erase_if(account.future_grants, [&](const FakeAccount::FutureGrant& f) {
      return in_scope(f) && f.privilege == kOwnership;
    });
  }
  for (const auto& privilege : privileges) {
    if (std::none_of(account.future_grants.begin(), account.future_grants.end(),
                     [&](const FakeAccount::FutureGrant& f) { return held(f, privilege); })) {
      account.future_grants.push_back(
          {database, schema, listed_privilege(privilege), grant_on, statement.grantee.name});
    }
  }
  return std::nullopt;
}

}  // namespace

bool starts_as_change_statement(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
  std::size_t end = i;
  while (end < text.size() && word_char(text[end])) ++end;
  const std::string first = upper(text.substr(i, end - i));
  return first == "GRANT" || first == "REVOKE" || first == "CREATE" || first == "DROP" ||
         first == "ALTER";
}

std::variant<ChangeStatement, SqlError> parse_change_statement(std::string_view text) {
  auto tokens = tokenize(text);
  if (auto* error = std::get_if<SqlError>(&tokens)) return *error;
  try {
    return Parser(std::get<std::vector<Token>>(std::move(tokens))).statement();
  } catch (const ParseFailure& failure) {
    return failure.error;
  }
}

std::optional<SqlError> apply_change(FakeAccount& account, const ChangeStatement& statement,
                                     const ApplyOptions& options) {
  // Each statement makes all its checks before its first change.
  return std::visit([&](const auto& s) { return apply(account, s, options); }, statement);
}

std::string display_identifier(std::string_view name) {
  const bool plain =
      !name.empty() && (std::isupper(static_cast<unsigned char>(name[0])) != 0 || name[0] == '_') &&
      std::all_of(name.begin(), name.end(), [](char c) {
        return std::isupper(static_cast<unsigned char>(c)) != 0 ||
               std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
      });
  if (plain) return std::string(name);
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string listed_privilege(std::string_view privilege) {
  return privilege == "REFERENCE_USAGE" ? std::string("REFERENCE USAGE") : std::string(privilege);
}

}  // namespace corbel::test::fake_sql
