// The REST client against the loopback HTTPS fake: sign-in, the request builders, the path
// lookup, the CA bundle seam and what never leaks into messages.
#include "tableau/client/rest_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "common/http/events.hpp"
#include "support/captured_output.hpp"
#include "support/error_messages.hpp"
#include "tableau/tableau_events.hpp"
#include "tableau/tableau_fake_site.hpp"

namespace corbel::tableau::client {
namespace {

using fixtures::WithTableauFake;
using json = nlohmann::json;

// Signs a client in to a local fake server, then compares the requests the fake recorded, the
// requests the builders return and the error chains of failing exchanges. Sign-in comes first in
// most tests because it supplies the token and site id that the builders put into headers and
// URLs. Canned answers set with control() stay in force across requests, so loops over several
// answers clear them before each case. The tests at the end cover the JSON path lookup, path
// escaping, the certificate options and redirects.
class RestClient : public WithTableauFake {};

TEST_F(RestClient, SignInWithATokenSendsItsBodyAndKeepsTokenAndSiteId) {
  const auto client = signed_in();
  EXPECT_TRUE(client.has_token());
  // The site id is taken from the sign-in answer; the credentials hold only the site name, here
  // "sales".
  EXPECT_EQ(client.site_id(), std::optional<std::string>("site-1"));
  const auto sign_ins = fake_.requests_to("auth/signin");
  ASSERT_EQ(sign_ins.size(), 1u);
  EXPECT_EQ(sign_ins[0].method, "POST");
  EXPECT_EQ(sign_ins[0].target, "/api/3.16/auth/signin");
  EXPECT_EQ(sign_ins[0].header("Accept"), std::optional<std::string>("application/json"));
  // Both sides are parsed before comparing, so key order and spacing do not matter, while an extra
  // or missing member still fails.
  EXPECT_EQ(json::parse(sign_ins[0].body),
            json::parse(R"({"credentials": {"personalAccessTokenName": "ci-token",
                            "personalAccessTokenSecret": "pat-secret-Zx81",
                            "site": {"contentUrl": "sales"}}})"));
}

TEST_F(RestClient, SignInWithAPasswordSendsNameAndPassword) {
  const auto client = TableauRestClient::connect(password_credentials());
  EXPECT_TRUE(client.has_token());
  const auto sign_ins = fake_.requests_to("auth/signin");
  ASSERT_EQ(sign_ins.size(), 1u);
  EXPECT_EQ(json::parse(sign_ins[0].body),
            json::parse(R"({"credentials": {"name": "svc", "password": "pw-secret-Qm42",
                            "site": {"contentUrl": "sales"}}})"));
}

TEST_F(RestClient, AnEmptySiteNameIsSentAsAnEmptyContentUrl) {
  // The fake's site is renamed before connecting, so that the sign-in finds a site whose name is
  // empty and gets that site's id back.
  fake_.set_site("", "default-site");
  auto credentials = token_credentials();
  credentials.site_name = "";
  const auto client = TableauRestClient::connect(credentials);
  EXPECT_EQ(client.site_id(), std::optional<std::string>("default-site"));
  EXPECT_EQ(json::parse(fake_.requests_to("auth/signin").at(0).body)["credentials"]["site"],
            json::parse(R"({"contentUrl": ""})"));
}

// Sign-in answers that fail, and a part of the error each must show.
TEST_F(RestClient, SignInFailures) {
  // With exact set, the whole chain must equal expected. Otherwise only expected[0] is used, as a
  // text to find somewhere in the outermost message, since the rest holds details such as the
  // server's address.
  struct Case {
    const char* label;
    int status;
    const char* body;
    std::vector<std::string> expected;  // exact messages of the chain, or a part of the first
    bool exact;
  } cases[] = {
      {"token is a number",
       200,
       R"({"credentials": {"token": 5, "site": {"id": "s"}}})",
       {"unable to get token from response"},
       true},
      {"site id is a number",
       200,
       R"({"credentials": {"token": "t", "site": {"id": 7}}})",
       {"unable to get token from response"},
       true},
      {"no credentials",
       200,
       R"({"other": 1})",
       {"unable to parse json - no such path exists: Object.credentials\n{\"other\":1}"},
       true},
      {"not json", 200, "<html>", {"error decoding response body"}, false},
      {"server error",
       503,
       "maintenance",
       {"HTTP status server error (503 Service Unavailable) for url (https://"},
       false},
  };
  for (const auto& c : cases) {
    // Removes the answer of the previous case, so that the sign-in below meets only its own.
    fake_.clear_controls();
    fake_.control({.method = "POST", .route = "auth/signin", .status = c.status, .body = c.body});
    auto chain = test::error_messages([&] { (void)signed_in(); });
    ASSERT_FALSE(chain.empty()) << c.label;
    if (c.exact) {
      EXPECT_EQ(chain, c.expected) << c.label;
    } else {
      EXPECT_NE(chain[0].find(c.expected[0]), std::string::npos) << c.label << ": " << chain[0];
    }
  }
}

TEST_F(RestClient, AStatusErrorNamesStatusAndUrlFollowedByTheBody) {
  auto credentials = token_credentials();
  // The fake knows the right secret, so changing it in the copy is enough to get a genuine 401
  // with the fake's own body, without a canned answer.
  std::get<PersonalAccessToken>(credentials.login_method).secret = "wrong";
  const auto chain = test::error_messages([&] { (void)TableauRestClient::connect(credentials); });
  ASSERT_EQ(chain.size(), 1u);
  const std::string url = "https://" + fake_.server_name() + "/api/3.16/auth/signin";
  // The trailing "): " matters: it shows that the URL ends there and that the quoted body follows
  // it.
  EXPECT_TRUE(
      chain[0].starts_with("HTTP status client error (401 Unauthorized) for url (" + url + "): "))
      << chain[0];
  EXPECT_NE(chain[0].find("The personal access token you provided is invalid."), std::string::npos);
}

// A server that echoes the request in a long answer: the error quotes the start of the answer
// only, and never the password.
TEST_F(RestClient, AFailedSignInQuotesABoundedAnswerWithoutTheSecret) {
  // The password stands within the first hundred characters and the padding after it. Cutting the
  // answer short would therefore still quote the password, so the test needs both the masking and
  // the length limit to work.
  const std::string echoed = R"({"error": {"summary": "Signin Error", "request": {"name": "svc", )"
                             R"("password": "pw-secret-Qm42"}, "padding": ")" +
                             std::string(200000, 'p') + "\"}}";
  fake_.control({.method = "POST", .route = "auth/signin", .status = 401, .body = echoed});
  const auto chain =
      test::error_messages([&] { (void)TableauRestClient::connect(password_credentials()); });
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_LT(chain[0].size(), 500u) << chain[0];
  EXPECT_EQ(chain[0].find("pw-secret-Qm42"), std::string::npos) << chain[0];
  // The key stays visible with its value masked, which shows that the password was replaced and
  // not merely cut off with the rest.
  EXPECT_NE(chain[0].find("\"password\": \"***\""), std::string::npos) << chain[0];
  EXPECT_NE(chain[0].find("Signin Error"), std::string::npos) << chain[0];
  EXPECT_TRUE(chain[0].ends_with("...")) << chain[0];
}

TEST_F(RestClient, AMissingSiteIdNamesThePathButNotTheAnswerThatHoldsTheToken) {
  // The answer has a token but no site, so the lookup fails while the document in hand holds a
  // secret. A failed lookup can append the document to its message, as the "no credentials"
  // sign-in case shows; the exact comparison below proves that it is left out here.
  fake_.control({.method = "POST",
                 .route = "auth/signin",
                 .status = 200,
                 .body = R"({"credentials": {"token": "leaky-token-123"}})"});
  const auto chain = test::error_messages([&] { (void)signed_in(); });
  EXPECT_EQ(chain, std::vector<std::string>{
                       "unable to parse json - no such path exists: Object.credentials.site"});
}

TEST_F(RestClient, SiteScopedRequestsCarryTokenAcceptAndPageSizeWhateverTheMethod) {
  const auto client = signed_in();
  const std::string base = "https://" + fake_.server_name() + "/api/3.16/sites/site-1/";
  // The page size is added for DELETE and POST too, and without a JSON argument even the POST has
  // an empty body.
  for (auto method : {http::Method::Get, http::Method::Delete, http::Method::Post}) {
    const auto request = client.build_request("groups/g1/users", std::nullopt, method);
    EXPECT_EQ(request.method, method);
    EXPECT_EQ(request.url, base + "groups/g1/users?pageSize=1000");
    EXPECT_EQ(request.header_value("X-Tableau-Auth"), std::optional<std::string>(fake_.token()));
    EXPECT_EQ(request.header_value("Accept"), std::optional<std::string>("application/json"));
    EXPECT_TRUE(request.body.empty());
  }
  // A JSON argument is written without spaces and brings the Content-Type header with it.
  const auto with_body =
      client.build_request("groups", json{{"group", {{"name", "g"}}}}, http::Method::Post);
  EXPECT_EQ(with_body.body, R"({"group":{"name":"g"}})");
  EXPECT_EQ(with_body.header_value("Content-Type"), std::optional<std::string>("application/json"));
}

TEST_F(RestClient, MetadataAndUnversionedRequests) {
  const auto client = signed_in();
  // The GraphQL address has neither an API version nor a site id, so of the sign-in's results this
  // request uses just the token.
  const auto graphql = client.build_graphql_request("query q { workbooks { luid } }");
  EXPECT_EQ(graphql.method, http::Method::Post);
  EXPECT_EQ(graphql.url, "https://" + fake_.server_name() + "/api/metadata/graphql");
  // The text is compared as it is, so the empty variables object has to be sent even when the
  // query takes none.
  EXPECT_EQ(graphql.body, R"({"query":"query q { workbooks { luid } }","variables":{}})");
  EXPECT_EQ(graphql.header_value("X-Tableau-Auth"), std::optional<std::string>(fake_.token()));
  EXPECT_EQ(graphql.header_value("Content-Type"), std::optional<std::string>("application/json"));

  // A "-" stands where the version would be, and neither the site id nor the page size is added.
  const auto lenses =
      client.build_unversioned_request("askdata/lenses", std::nullopt, http::Method::Get);
  EXPECT_EQ(lenses.url, "https://" + fake_.server_name() + "/api/-/askdata/lenses");
  EXPECT_EQ(lenses.header_value("Accept"), std::optional<std::string>("application/json"));
  EXPECT_EQ(lenses.header_value("X-Tableau-Auth"), std::optional<std::string>(fake_.token()));
}

TEST_F(RestClient, BuildersBeforeSignInFailWithTheirContexts) {
  // Constructing the client does not sign it in, unlike connect(), so both the site id and the
  // token are still absent.
  const TableauRestClient client(token_credentials());
  // Both values are missing, but the site id is looked up first, so its message is the one that
  // appears.
  EXPECT_EQ(test::error_messages(
                [&] { (void)client.build_request("users", std::nullopt, http::Method::Get); }),
            std::vector<std::string>{"unable to find site_id"});
  // The chain runs from the outermost context to the cause. Calling add_auth_header directly, as
  // the last check does, gives the same chain without "adding auth header", which the builders put
  // around it.
  const std::vector<std::string> no_token = {"adding auth header", "getting token",
                                             "unable to find token"};
  EXPECT_EQ(test::error_messages([&] {
              (void)client.build_unversioned_request("x", std::nullopt, http::Method::Get);
            }),
            no_token);
  EXPECT_EQ(test::error_messages([&] { (void)client.build_graphql_request("q"); }), no_token);
  EXPECT_EQ(test::error_messages([&] { (void)client.add_auth_header(http::Request::get("u")); }),
            (std::vector<std::string>{"getting token", "unable to find token"}));
}

TEST_F(RestClient, TheCualPrefixComesFromTheCredentialsEvenWhenSignInFails) {
  auto credentials = token_credentials();
  std::get<PersonalAccessToken>(credentials.login_method).secret = "wrong";
  // Constructed directly because connect() would throw on the wrong secret and leave no object to
  // ask. The prefix is read before and after the failed sign_in() to show that it depends on
  // neither its success nor its failure.
  TableauRestClient client(credentials);
  EXPECT_EQ(client.cual_prefix().text(), "tableau://" + fake_.server_name() + "@sales");
  EXPECT_THROW(client.sign_in(), Error);
  EXPECT_EQ(client.cual_prefix().text(), "tableau://" + fake_.server_name() + "@sales");
}

TEST_F(RestClient, NoSecretInTheDebugFormTheLogTheEventsOrTheErrors) {
  // Declared outside the captured block because the errors are searched for secrets after the log
  // capture has ended.
  std::vector<std::string> chain;
  test::RecordingSink said;
  const std::string log = test::captured_log([&] {
    const auto client = signed_in(said);
    const auto text = debug_text(client);
    EXPECT_EQ(text, "TableauRestClient { server_name: \"" + fake_.server_name() +
                        "\", site_name: \"sales\", token: <redacted>, site_id: \"site-1\", "
                        "api_version: \"3.16\" }");
    // Set after the sign-in and limited to the users route, so the client already holds a real
    // token when the request fails.
    fake_.control({.method = "GET", .route = "users", .status = 500, .body = "{}"});
    const auto request = client.build_request("users", std::nullopt, http::Method::Get);
    chain = test::error_messages([&] { (void)client.fetch_json_response(request, std::nullopt); });
  });
  // The failed request was said, naming the request but none of its headers, after its retries.
  const auto refused = fixtures::tableau_events<events::RequestRefused>(said);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].request,
            "GET https://" + fake_.server_name() + "/api/3.16/sites/site-1/users?pageSize=1000");
  EXPECT_TRUE(refused[0].error.starts_with("HTTP status server error")) << refused[0].error;
  const auto retries = said.layer_events_of<http::events::RetryScheduled, http::events::Event>();
  // Without this check the loop over the retries further down could run zero times and prove
  // nothing.
  EXPECT_FALSE(retries.empty());
  // A second failure, this time of a password sign-in, so that a rejected password is searched for
  // as well as the session token and the token secret.
  auto wrong = password_credentials();
  std::get<UsernameAndPassword>(wrong.login_method).password = "wrong-pw-Kp7";
  const auto sign_in = test::error_messages([&] { (void)TableauRestClient::connect(wrong); });
  for (const std::string& secret :
       {fake_.token(), std::string(fixtures::kTokenSecret), std::string("wrong-pw-Kp7")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
    EXPECT_EQ((refused[0].request + refused[0].error).find(secret), std::string::npos);
    for (const auto& retry : retries) EXPECT_EQ(retry.cause.find(secret), std::string::npos);
    for (const auto& message : chain) EXPECT_EQ(message.find(secret), std::string::npos);
    for (const auto& message : sign_in) EXPECT_EQ(message.find(secret), std::string::npos);
  }
  // An empty chain would have passed the searches above, so the sign-in must really have failed
  // and kept the server's reason.
  ASSERT_FALSE(sign_in.empty());
  EXPECT_NE(sign_in[0].find("Signin Error"), std::string::npos);
}

TEST(GetJsonFromPath, FindsMembersAndNamesTheMissingOne) {
  const json document = json::parse(R"({"a": {"b": [1, 2]}, "s": "x"})");
  // An empty path takes no step and gives the whole document back.
  EXPECT_EQ(get_json_from_path(document, {}), document);
  EXPECT_EQ(get_json_from_path(document, {"a", "b"}), json::parse("[1, 2]"));
  // The message gives the full path asked for, not the step that failed. Path parts are member
  // names only: "x" cannot be looked up inside the string "x", and "0" does not index into the
  // array [1].
  struct Case {
    json document;
    std::vector<std::string> path;
    std::string message;
  } cases[] = {
      {document,
       {"a", "c"},
       "unable to parse json - no such path exists: Object.a.c\n{\"a\":{\"b\":[1,2]},\"s\":\"x\"}"},
      {document,
       {"s", "x"},
       "unable to parse json - no such path exists: Object.s.x\n{\"a\":{\"b\":[1,2]},\"s\":\"x\"}"},
      {json::parse("[1]"), {"0"}, "unable to parse json - no such path exists: Object.0\n[1]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::error_messages([&] { (void)get_json_from_path(c.document, c.path); }),
              std::vector<std::string>{c.message});
  }
  // Passing false leaves out the line break and the document, which is the form needed when the
  // document may hold a secret.
  EXPECT_EQ(test::error_messages([&] { (void)get_json_from_path(document, {"zz"}, false); }),
            std::vector<std::string>{"unable to parse json - no such path exists: Object.zz"});
}

TEST(PathSegment, EscapesEverythingThatCouldChangeThePath) {
  EXPECT_EQ(path_segment("9f2c-aa_b.c~d"), "9f2c-aa_b.c~d");
  EXPECT_EQ(path_segment("a/b"), "a%2Fb");
  // The dots stay as they are, but with the slash escaped "../x" is a single segment and cannot
  // climb to the parent path.
  EXPECT_EQ(path_segment("../x?y#z"), "..%2Fx%3Fy%23z");
  // Escaping works on UTF-8 bytes, so the accented letter becomes two escapes, C3 and A9. The
  // percent sign is escaped too, or it could be read as the start of an escape.
  EXPECT_EQ(path_segment("é %"), "%C3%A9%20%25");
}

// Without SSL_CERT_FILE the system store is used, which does not trust the fake's certificate:
// verification is never switched off.
TEST(CaBundle, WithoutTheBundleTheFakesCertificateIsRefused) {
  test::TableauFake fake;
  // The fake would accept these credentials, which leaves the certificate as the reason for the
  // sign-in to fail.
  fake.accept_token("n", "s");
  test::ScopedEnv unset("SSL_CERT_FILE", "");
  EXPECT_FALSE(tableau_client_options().ca_bundle.has_value());
  const auto credentials = make_credentials(PersonalAccessToken{.token_name = "n", .secret = "s"},
                                            fake.server_name(), "sales");
  try {
    (void)TableauRestClient::connect(credentials);
    ADD_FAILURE() << "the fake's certificate was trusted without the bundle";
  } catch (const http::TransportError& e) {
    // The kind tells a refused certificate from other transport failures, such as a port where
    // nothing listens; checking the exception type alone would not.
    EXPECT_EQ(e.kind(), http::TransportErrorKind::Tls) << e.what();
  }
}

TEST(CaBundle, TheOptionsTakeTheBundleAndAConnectTimeOut) {
  // The options only carry the path, so the file need not exist for this test.
  test::ScopedEnv bundle("SSL_CERT_FILE", "/some/bundle.pem");
  const auto options = tableau_client_options();
  EXPECT_EQ(options.ca_bundle, std::optional<std::filesystem::path>("/some/bundle.pem"));
  EXPECT_EQ(options.connect_timeout, kConnectTimeout);
  // No time limit is set for the whole request here; the deadline in the retry settings is checked
  // below instead.
  EXPECT_FALSE(options.timeout.has_value());
  // Every request is retried within one deadline, honouring Retry-After; a POST only unsent.
  ASSERT_TRUE(options.retry.has_value());
  EXPECT_EQ(options.retry->deadline, kRequestDeadline);
  EXPECT_TRUE(options.retry->honour_retry_after);
  EXPECT_TRUE(options.retry->retry_unsafe_only_unsent);
}

// A redirect is not followed, so the token never reaches the other host, and it fails the
// exchange with a message naming the host it points to, wherever it comes: the sign-in, the first
// page of a list, a later page, or a request sent as it is (the write requests).
TEST_F(RestClient, ARedirectIsNotFollowedAndFailsNamingTheOtherHost) {
  httplib::Server other;
  // Atomic because the handler counts on the other server's thread while the test reads the value
  // on its own.
  std::atomic<int> reached{0};
  other.Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
    ++reached;
    res.set_content("{}", "application/json");
  });
  // Binding first makes the port known before the thread starts. Listening blocks until stop() is
  // called, so it needs a thread of its own.
  const int port = other.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { other.listen_after_bind(); });
  while (!other.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string elsewhere = "127.0.0.1:" + std::to_string(port);
  const std::string base = "https://" + fake_.server_name() + "/api/3.16/";
  const std::string users = base + "sites/site-1/users?pageSize=1000";

  // At 1000 users a page, 1500 make two pages, so the case that redirects page 2 gets that far.
  for (int i = 0; i < 1500; ++i) {
    fake_.site()->users.push_back(test::tableau_user_item("u" + std::to_string(i), "n", "Viewer"));
  }
  struct Case {
    const char* label;
    std::string route;
    std::optional<int> page;
    std::string url;  // of the answer that redirects
  } cases[] = {
      {"sign-in", "auth/signin", std::nullopt, base + "auth/signin"},
      {"first page", "users", 1, users},
      {"later page", "users", 2, users + "&pageNumber=2"},
      {"sent as it is", "users", 1, users},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The redirect of the previous case has to go before signed_in() runs, or the sign-in case
    // would make the sign-in of the next one fail.
    fake_.clear_controls();
    std::optional<TableauRestClient> client;
    // Left empty for the sign-in case, where signing in is the exchange under test. The others
    // sign in before their redirect is set.
    if (c.route != "auth/signin") client.emplace(signed_in());
    fake_.control({.route = c.route,
                   .page = c.page,
                   .status = 302,
                   .headers = {{"Location", "http://" + elsewhere + "/x"}}});
    // Picks the exchange by case: a sign-in without a client, a plain send(), or a paged fetch.
    // The plain send() must refuse the redirect by itself, without the fetch around it.
    const auto chain = test::error_messages([&] {
      if (!client) {
        (void)signed_in();
      } else if (std::string_view(c.label) == "sent as it is") {
        (void)client->send(client->build_request("users", std::nullopt, http::Method::Get));
      } else {
        (void)client->fetch_json_response(
            client->build_request("users", std::nullopt, http::Method::Get), {{"users", "user"}});
      }
    });
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0], "the server answered 302 Found with a redirect to another host (" +
                            elsewhere + "), which was not followed (url: " + c.url + ")");
  }
  // stop() makes the listening call return, without which join() would wait forever. The counter
  // is read after the join, when the server can no longer change it.
  other.stop();
  thread.join();
  EXPECT_EQ(reached.load(), 0);
}

}  // namespace
}  // namespace corbel::tableau::client
