// The paged fetch against the fake: how many requests a list takes, what comes back, and the
// events and errors of each failure.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/http/events.hpp"
#include "support/error_messages.hpp"
#include "tableau/client/rest_client.hpp"
#include "tableau/tableau_events.hpp"
#include "tableau/tableau_fake_site.hpp"

namespace corbel::tableau::client {
namespace {

using fixtures::tableau_events;
using json = nlohmann::json;
using Path = std::vector<std::string>;

class PaginatedFetch : public fixtures::WithTableauFake {
 protected:
  void SetUp() override { client_.emplace(signed_in(said_)); }

  void add_users(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      fake_.site()->users.push_back(
          test::tableau_user_item("u" + std::to_string(i), "user" + std::to_string(i), "Viewer"));
    }
  }
  http::Request users_request() const {
    return client_->build_request("users", std::nullopt, http::Method::Get);
  }
  json fetch_users(std::optional<Path> path = Path{"users", "user"}) const {
    return client_->fetch_json_response(users_request(), std::move(path));
  }
  std::string users_url() const {
    return "https://" + fake_.server_name() + "/api/3.16/sites/site-1/users?pageSize=1000";
  }

  // What the client says; declared before the client, which holds on to it.
  test::RecordingSink said_;
  std::optional<TableauRestClient> client_;
};

TEST_F(PaginatedFetch, PagesAreRequestedOneAfterAnotherAndJoinedInOrder) {
  struct Case {
    std::size_t users;
    std::vector<std::optional<std::string>> page_numbers;  // of the requests, in order
  } cases[] = {
      {0, {std::nullopt}},
      {1, {std::nullopt}},
      {1000, {std::nullopt}},
      {1001, {std::nullopt, "2"}},
      {2500, {std::nullopt, "2", "3"}},
  };
  for (const auto& c : cases) {
    fake_.site()->users.clear();
    add_users(c.users);
    fake_.reset_records();
    const json items = fetch_users();
    ASSERT_TRUE(items.is_array());
    ASSERT_EQ(items.size(), c.users);
    for (std::size_t i = 0; i < c.users; ++i) {
      ASSERT_EQ(items[i]["id"], "u" + std::to_string(i)) << c.users;
    }
    const auto requests = fake_.requests_to("users");
    ASSERT_EQ(requests.size(), c.page_numbers.size()) << c.users;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].query("pageSize"), std::optional<std::string>("1000"));
      EXPECT_EQ(requests[i].query("pageNumber"), c.page_numbers[i]) << c.users;
      EXPECT_EQ(requests[i].header("X-Tableau-Auth"), std::optional<std::string>(fake_.token()));
    }
    // pageNumber comes after the query the request already has.
    if (requests.size() > 1) {
      EXPECT_EQ(requests[1].target, "/api/3.16/sites/site-1/users?pageSize=1000&pageNumber=2");
    }
    EXPECT_EQ(fake_.peak_in_flight(), 1);
  }
}

TEST_F(PaginatedFetch, AnswersWithoutPaginationComeBackUnchangedEvenWithAPath) {
  fake_.site()->workbooks = {test::tableau_workbook_item("w1", "Sales", "p1")};
  const json graphql = client_->fetch_json_response(
      client_->build_graphql_request("query workbooks { workbooks { luid } }"), Path{"x"});
  EXPECT_EQ(graphql["data"]["workbooks"][0]["luid"], "w1");
  for (const char* body : {R"([1, 2])", R"("bare")", R"({"permissions": {}})"}) {
    fake_.clear_controls();
    fake_.control({.route = "users", .status = 200, .body = body});
    EXPECT_EQ(fetch_users(), json::parse(body)) << body;
  }
}

TEST_F(PaginatedFetch, NoItemsGivesAnEmptyArrayWithoutPathAndWhateverThePageSize) {
  fake_.set_reported_page_size("0");
  EXPECT_EQ(fetch_users(std::nullopt), json::array());
  EXPECT_EQ(fake_.requests_to("users").size(), 1u);
}

TEST_F(PaginatedFetch, ThePagesEndOnceTheStatedTotalHasBeenRead) {
  add_users(12);
  fake_.set_reported_page_size("+5");
  const json items = fetch_users();
  // Page 1 held all 12 (the fake pages by the size asked for), so no page 2 or 3 is asked for,
  // whatever the reported page size would allow.
  EXPECT_EQ(items.size(), 12u);
  EXPECT_EQ(fake_.requests_to("users").size(), 1u);
}

// A list that ends before its stated total (real servers overstate it) ends at its first short or
// empty page, said once with the list, the page, the items read and the total stated; a server
// that overstates its total is never asked for the pages the total would allow.
TEST_F(PaginatedFetch, AListThatEndsBeforeItsStatedTotalEndsAtItsFirstShortPageAndSaysSo) {
  struct Case {
    const char* label;
    std::size_t users;
    std::uint64_t total;  // the "totalAvailable" the fake states
    std::size_t requests;
    std::uint64_t last_page;
    std::uint64_t on_last_page;
  } cases[] = {
      {"overstated total, empty page", 1000, 1000000000, 2, 2, 0},
      {"short page", 1500, 2500, 2, 2, 500},
      {"short first page", 1, 20, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake_.site()->users.clear();
    add_users(c.users);
    fake_.set_reported_total(std::to_string(c.total));
    fake_.reset_records();
    said_.events.clear();
    const json items = fetch_users();
    ASSERT_EQ(items.size(), c.users);
    EXPECT_EQ(items.back()["id"], "u" + std::to_string(c.users - 1));
    EXPECT_EQ(fake_.requests_to("users").size(), c.requests);
    EXPECT_EQ(tableau_events(said_),
              (fixtures::Events{events::ListEndedShort{.list = "users.user",
                                                       .request = "GET " + users_url(),
                                                       .page = c.last_page,
                                                       .items_on_page = c.on_last_page,
                                                       .page_size = 1000,
                                                       .items_read = c.users,
                                                       .total = c.total}}));
  }
  fake_.set_reported_total(std::nullopt);
}

// A list that grows past its stated total, or past the cap on pages, fails naming the list and the
// request, after no more pages than it takes to see it.
TEST_F(PaginatedFetch, AListThatGoesPastItsStatedTotalFailsAtThePageThatShowsIt) {
  const std::string endless_page =
      R"({"pagination": {"pageNumber": "1", "pageSize": "2", "totalAvailable": "1000000000"},
          "users": {"user": [{"id": "a"}, {"id": "b"}]}})";
  struct Case {
    const char* label;
    std::size_t users;
    std::optional<std::string> total;  // the "totalAvailable" the fake states
    std::optional<std::string> body;   // replaces every page
    std::size_t requests;
    std::string error;  // after "the list users.user of GET <url> "
  } cases[] = {
      {"understated total", 2500, "1500", std::nullopt, 2,
       "holds more items than the 1500 the server stated: 2000 read by page 2"},
      {"first page past the total", 5, "3", std::nullopt, 1,
       "holds more items than the 3 the server stated: 5 read by page 1"},
      {"lying total, full pages without end", 0, std::nullopt, endless_page, kMaxPages,
       "still had items missing after 1000 pages (2000 of the 1000000000 stated); no more than "
       "1000 pages are read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake_.site()->users.clear();
    add_users(c.users);
    fake_.clear_controls();
    fake_.set_reported_total(c.total);
    if (c.body) fake_.control({.route = "users", .status = 200, .body = *c.body});
    fake_.reset_records();
    const auto chain = test::error_messages([&] { (void)fetch_users(); });
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0], "the list users.user of GET " + users_url() + " " + c.error);
    EXPECT_EQ(fake_.requests_to("users").size(), c.requests);
  }
  fake_.set_reported_total(std::nullopt);
}

TEST_F(PaginatedFetch, FaultsOfThePagingBlockAndOfThePath) {
  add_users(3);
  struct Case {
    const char* label;
    std::optional<std::string> page_size;
    std::optional<std::string> body;  // replaces the answer
    std::optional<Path> path;
    std::vector<std::string> chain;
  } cases[] = {
      {"page size 0 with items",
       "0",
       std::nullopt,
       Path{"users", "user"},
       {"invalid pagination: pageSize 0 with 3 items available"}},
      {"negative page size",
       "-1",
       std::nullopt,
       Path{"users", "user"},
       {"invalid count \"-1\": not an unsigned decimal number"}},
      {"empty page size",
       "",
       std::nullopt,
       Path{"users", "user"},
       {"invalid count \"\": no digits"}},
      {"page size beyond 64 bits",
       "18446744073709551616",
       std::nullopt,
       Path{"users", "user"},
       {"invalid count \"18446744073709551616\": too large for 64 bits"}},
      {"no path",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"cannot use paginated results without path_to_paginated_iterable"}},
      {"missing key",
       std::nullopt,
       std::nullopt,
       Path{"users", "member"},
       {"getting target json object"}},
      {"not an array", std::nullopt, std::nullopt, Path{"users"}, {"Unable to find target array"}},
      {"numbers instead of texts",
       std::nullopt,
       R"({"pagination": {"pageSize": 100, "totalAvailable": 3}})",
       Path{"x"},
       {"parsing pagination information"}},
  };
  for (const auto& c : cases) {
    fake_.clear_controls();
    fake_.set_reported_page_size(c.page_size);
    if (c.body) fake_.control({.route = "users", .status = 200, .body = *c.body});
    auto chain = test::error_messages([&] { (void)fetch_users(c.path); });
    ASSERT_GE(chain.size(), c.chain.size()) << c.label;
    chain.resize(c.chain.size());
    EXPECT_EQ(chain, c.chain) << c.label;
  }
}

TEST_F(PaginatedFetch, AFailedPageFailsTheWholeFetchAndItsEventNamesTheFirstRequest) {
  add_users(4500);  // five pages
  fake_.control({.route = "users", .page = 3, .status = 401, .body = "{}"});
  const auto chain = test::error_messages([&] { (void)fetch_users(); });
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0], "HTTP status client error (401 Unauthorized) for url (" + users_url() +
                          "&pageNumber=3)");
  EXPECT_EQ(tableau_events(said_), (fixtures::Events{events::PageRequestRefused{
                                       .request = "GET " + users_url(), .error = chain[0]}}));
  EXPECT_EQ(fake_.requests_to("users").size(), 3u);  // nothing after the failed page
}

TEST_F(PaginatedFetch, BadJsonOnTheFirstAnswerIsSaidOnAPageItIsNot) {
  add_users(1500);
  struct Case {
    std::optional<int> page;
    bool said;
  } cases[] = {{1, true}, {2, false}};
  for (const auto& c : cases) {
    fake_.clear_controls();
    fake_.control({.route = "users", .page = c.page, .bad_json = true});
    said_.events.clear();
    const auto chain = test::error_messages([&] { (void)fetch_users(); });
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain[0], "parsing json response");
    const auto not_json = tableau_events<events::AnswerNotJson>(said_);
    ASSERT_EQ(not_json.size(), c.said ? 1u : 0u);
    if (c.said) {
      EXPECT_EQ(not_json[0].request, "GET " + users_url());
      EXPECT_FALSE(not_json[0].error.empty());
    }
    EXPECT_EQ(tableau_events(said_).size(), not_json.size());
  }
}

TEST_F(PaginatedFetch, AFirstStatusErrorIsSaidAndReturned) {
  fake_.control({.route = "users", .status = 404, .body = "{}"});
  const auto chain = test::error_messages([&] { (void)fetch_users(); });
  EXPECT_EQ(chain, std::vector<std::string>{"HTTP status client error (404 Not Found) for url (" +
                                            users_url() + ")"});
  EXPECT_EQ(tableau_events(said_), (fixtures::Events{events::RequestRefused{
                                       .request = "GET " + users_url(), .error = chain.at(0)}}));
}

// A first answer that says the resource is absent, for a fetch that expects it may be, is thrown
// without an event: the caller says it in its own words.
TEST_F(PaginatedFetch, AnAbsentResourceThatMayBeAbsentIsNotSaid) {
  fake_.control({.route = "users", .status = 404, .body = "{}"});
  const auto chain = test::error_messages([&] {
    (void)client_->fetch_json_response(users_request(), Path{"users", "user"}, MayBeAbsent::Yes);
  });
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_TRUE(chain[0].starts_with("HTTP status client error (404 Not Found)")) << chain[0];
  EXPECT_TRUE(said_.events.empty());
}

// The read of an item that may have been deleted since its list was read: a 404 is the caller's
// to count, any other refusal is said as usual.
TEST_F(PaginatedFetch, OnlyA404IsNotSaidForAnItemThatMayHaveBeenDeleted) {
  for (const long status : {404L, 403L, 410L}) {
    SCOPED_TRACE(status);
    said_.events.clear();
    fake_.clear_controls();
    fake_.control({.route = "users", .status = static_cast<int>(status), .body = "{}"});
    const auto chain = test::error_messages([&] {
      (void)client_->fetch_json_response(users_request(), Path{"users", "user"},
                                         MayBeAbsent::IfDeleted);
    });
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(tableau_events<events::RequestRefused>(said_).size(), status == 404 ? 0u : 1u);
  }
}

TEST(PaginatedFetchTransport, AClosedPortIsSaidAndReturnedAsMakingRequest) {
  // The fake is started to learn a free port and stopped again, so nothing listens there.
  std::string server;
  {
    test::TableauFake gone;
    server = gone.server_name();
  }
  test::RecordingSink said;
  TableauRestClient client(
      make_credentials(PersonalAccessToken{.token_name = "n", .secret = "s"}, server, "sales"),
      tableau_client_options(), said);
  const http::Request request = http::Request::get("https://" + server + "/api/3.16/x");
  const auto chain = test::error_messages([&] { (void)client.fetch_json_response(request, {}); });
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], "making request");
  const auto not_sent = tableau_events<events::RequestNotSent>(said);
  ASSERT_EQ(not_sent.size(), 1u);
  EXPECT_EQ(not_sent[0].request, "GET https://" + server + "/api/3.16/x");
  EXPECT_EQ(not_sent[0].error, chain[1]);
  // The retry before it was said to the client's sink as well.
  EXPECT_FALSE((said.layer_events_of<http::events::RetryScheduled, http::events::Event>().empty()));
}

}  // namespace
}  // namespace corbel::tableau::client
