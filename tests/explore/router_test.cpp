// The router's own rules: methods, trailing slashes, parameters, nesting, the fallback and
// failing handlers.

#include "explore/server/router.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/panic.hpp"

namespace corbel::explore {
namespace {

// Answers with the route's name and its parameters, so that a test sees which route ran.
RouteHandler named(std::string name) {
  // The handler captures its own copy of `name`, because it is stored in a router and called long
  // after this function has returned.
  return [name](const RouteRequest& r) {
    std::string body = name;
    for (const auto& [k, v] : r.params) body += " " + k + "=" + v;
    // `has_query` rather than an empty `query` decides this, so a target ending in a bare "?" can
    // be told from one without it.
    if (r.has_query) body += " ?" + std::string(r.query);
    return text_response(200, body);
  };
}

// Registration order matters here, because the test of `paths()` compares the whole list in
// sequence.
Router app() {
  Router api;
  api.get("/nodes", named("nodes"));
  Router users;
  users.get("/:user_name/assets", named("assets"));
  Router app;
  // The prefix ends with a slash and the nested path begins with one; joined they must give
  // "/api/nodes", not "/api//nodes".
  app.nest("/api/", std::move(api));
  app.nest("/api/user/", std::move(users));
  app.get("/api/last_fetch", named("last_fetch"));
  // The return type has to be spelled out: a body that only throws would deduce void, which does
  // not fit a handler that returns a response.
  app.get("/api/throws", [](const RouteRequest&) -> HttpResponse {
    throw std::runtime_error("cannot build the answer");
  });
  app.get("/api/panics", [](const RouteRequest&) -> HttpResponse { panic("broken invariant"); });
  app.fallback(named("fallback"));
  return app;
}

// Gives the first value whose name equals `key` exactly, case included. "(none)" stands for an
// absent header, so a table row can demand absence and an empty value would still differ from it.
std::string header(const HttpResponse& r, const std::string& key) {
  for (const auto& [k, v] : r.headers) {
    if (k == key) return v;
  }
  return "(none)";
}

TEST(Router, NestingJoinsPrefixAndPathWithOneSlash) {
  // The fallback has no path of its own and must not appear in the list.
  EXPECT_EQ(app().paths(),
            (std::vector<std::string>{"/api/nodes", "/api/user/:user_name/assets",
                                      "/api/last_fetch", "/api/throws", "/api/panics"}));
}

TEST(Router, AnswersByMethodPathAndSlash) {
  struct Case {
    const char* label;
    const char* method;
    const char* target;
    int status;
    const char* body;
    const char* location;
  };
  // One trailing slash is redirected only if the path without it is a route: "/api/nodes//" would
  // leave "/api/nodes/", which is none, so the fallback answers. The method is judged first, so
  // DELETE on "/api/nodes/" gives 405 and not 308. For HEAD the router still returns the body.
  const Case cases[] = {
      {"route", "GET", "/api/nodes", 200, "nodes", "(none)"},
      {"head is served like get", "HEAD", "/api/nodes", 200, "nodes", "(none)"},
      {"query reaches the handler", "GET", "/api/nodes?a=1&b", 200, "nodes ?a=1&b", "(none)"},
      {"parameter", "GET", "/api/user/abc/assets", 200, "assets user_name=abc", "(none)"},
      {"parameter is decoded", "GET", "/api/user/a%20b/assets", 200, "assets user_name=a b",
       "(none)"},
      {"one slash too many", "GET", "/api/nodes/", 308, "", "/api/nodes"},
      {"slash too many keeps the query", "GET", "/api/nodes/?x=1", 308, "", "/api/nodes?x=1"},
      {"slash after a parameter route", "GET", "/api/user/abc/assets/", 308, "",
       "/api/user/abc/assets"},
      {"empty query is kept", "HEAD", "/api/last_fetch/?", 308, "", "/api/last_fetch?"},
      {"two slashes too many", "GET", "/api/nodes//", 200, "fallback", "(none)"},
      {"an empty parameter matches nothing", "GET", "/api/user//assets", 200, "fallback", "(none)"},
      {"unknown api path", "GET", "/api/other", 200, "fallback", "(none)"},
      {"case matters", "GET", "/API/nodes", 200, "fallback", "(none)"},
      {"root", "GET", "/", 200, "fallback", "(none)"},
      {"post on a route", "POST", "/api/nodes", 405, "", "(none)"},
      {"put on the fallback", "PUT", "/index.html", 405, "", "(none)"},
      {"delete with a slash", "DELETE", "/api/nodes/", 405, "", "(none)"},
      {"options", "OPTIONS", "/api/nodes", 405, "", "(none)"},
      {"patch", "PATCH", "/api/user/abc/assets", 405, "", "(none)"},
  };
  const Router router = app();
  for (const Case& c : cases) {
    HttpResponse r = router.handle(c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.label;
    EXPECT_EQ(r.body, c.body) << c.label;
    EXPECT_EQ(header(r, "Location"), c.location) << c.label;
    if (c.status == 405) {
      EXPECT_EQ(header(r, "Allow"), "GET,HEAD") << c.label;
    }
  }
}

TEST(Router, AFailingHandlerAnswers500AndTheRouterGoesOn) {
  // One router takes all three requests, so the last one shows that neither failure left it
  // unusable.
  const Router router = app();
  HttpResponse thrown = router.handle("GET", "/api/throws");
  EXPECT_EQ(thrown.status, 500);
  EXPECT_EQ(thrown.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(thrown.body, "cannot build the answer");

  // A broken invariant ends the request, not the process.
  HttpResponse panicked = router.handle("GET", "/api/panics");
  EXPECT_EQ(panicked.status, 500);
  EXPECT_EQ(panicked.body, "broken invariant");

  EXPECT_EQ(router.handle("GET", "/api/nodes").status, 200);
}

TEST(Router, WithoutAFallbackAnUnknownPathIsNotFound) {
  Router router;
  router.get("/a", named("a"));
  EXPECT_EQ(router.handle("GET", "/b").status, 404);
  // The slash redirect depends on the route "/a" alone and works without a fallback.
  EXPECT_EQ(router.handle("GET", "/a/").status, 308);
}

}  // namespace
}  // namespace corbel::explore
