#pragma once
// The explore server's router: GET routes with path parameters, nested under prefixes, and a
// fallback, on top of any HTTP engine. It applies the server's request rules itself:
//
// - only GET and HEAD are served; any other method, on any path, is answered 405;
// - a path that differs from a route only by one trailing "/" (one too many or one missing) is
//   redirected with 308 to the route's own path, the query string kept;
// - every other path goes to the fallback;
// - a handler that throws answers 500 with the error's text, and a broken invariant inside a
//   handler ends only that request.
//
//   Router api;
//   api.get("/nodes", nodes_handler);
//   Router app;
//   app.nest("/api/", std::move(api)).fallback(static_handler);
//   HttpResponse r = app.handle("GET", "/api/nodes?x=1");
//
// A segment that begins with ":" is a parameter named by the rest of the segment; it matches
// one whole, non-empty segment, whose percent-decoded text the handler reads by name.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corbel::explore {

struct HttpResponse {
  int status = 200;
  // The Content-Type header; none when empty.
  std::string content_type{};
  std::string body{};
  // A body borrowed from data that outlives the answer: the embedded files, or an answer cached
  // for the life of the server and kept alive by `body_owner`; when it is not empty it is sent
  // instead of `body`.
  std::string_view borrowed_body{};
  std::shared_ptr<const void> body_owner{};
  // The borrowed body compressed with gzip, when the server keeps such a form: sent instead,
  // with "Content-Encoding: gzip", to a client that accepts gzip.
  std::string_view gzip_body{};
  // Further headers, such as Location.
  std::vector<std::pair<std::string, std::string>> headers{};

  // The bytes of the body, wherever they are kept.
  std::string_view payload() const { return borrowed_body.empty() ? body : borrowed_body; }

  bool operator==(const HttpResponse&) const = default;
};

inline constexpr const char* kJsonContentType = "application/json";
inline constexpr const char* kTextContentType = "text/plain; charset=utf-8";

HttpResponse text_response(int status, std::string body);
HttpResponse json_response(std::string body);

// What a handler gets: the path parameters of its route, and the request's raw target.
struct RouteRequest {
  std::map<std::string, std::string, std::less<>> params;
  std::string_view path;   // undecoded, without the query
  std::string_view query;  // after "?", undecoded
  bool has_query = false;  // a "?" was present, even with nothing after it

  // The parameter's decoded text; a programming error when the route has no such parameter.
  const std::string& param(std::string_view name) const;
};

using RouteHandler = std::function<HttpResponse(const RouteRequest&)>;

class Router {
 public:
  // Registers `handler` for GET (and so HEAD) on `path`.
  Router& get(std::string_view path, RouteHandler handler);
  // Adds every route of `child` under `prefix`; "/api/" and "/nodes" give "/api/nodes".
  Router& nest(std::string_view prefix, Router child);
  // The handler of every GET or HEAD request that no route matches (nor a 308 redirect).
  Router& fallback(RouteHandler handler);

  // Answers a request given its method and raw target (path and query). Never throws.
  HttpResponse handle(std::string_view method, std::string_view target) const;

  // The registered paths in registration order, as written (":name" for parameters).
  std::vector<std::string> paths() const;

 private:
  struct Route {
    std::string path;
    std::vector<std::string> segments;
    RouteHandler handler;
  };
  const Route* match(std::string_view path, RouteRequest& request) const;

  std::vector<Route> routes_;
  RouteHandler fallback_;
};

}  // namespace corbel::explore
