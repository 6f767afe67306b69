/*
 * Matches a raw request target against routes kept in registration order and turns the outcome
 * into a response. Routes are cut into segments once, when registered; each request path is cut
 * the same way and compared segment by segment. The method check comes first, then an exact match,
 * then the redirect probe, and the fallback last. Handling a request changes no router state.
 */
#include "explore/server/router.hpp"

#include "common/error.hpp"
#include "common/panic.hpp"
#include "common/text/percent_encoding.hpp"
#include "common/text/split.hpp"

namespace corbel::explore {

namespace {

// The segments of a path after its leading "/": "/a/b/" gives ["a", "b", ""].
std::vector<std::string> segments_of(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return text::split(path, '/');
}

// Joins a nesting prefix and a relative route path without doubling the slash between them.
std::string join_path(std::string_view prefix, std::string_view path) {
  std::string out(prefix);
  while (!out.empty() && out.back() == '/') out.pop_back();
  // An empty `path` still gains a slash: "/api" and "" give "/api/".
  if (path.empty() || path.front() != '/') out.push_back('/');
  out.append(path);
  return out;
}

// A lone ":" has no name and so counts as literal text.
bool is_param(const std::string& segment) { return segment.size() > 1 && segment[0] == ':'; }

HttpResponse run_handler(const RouteHandler& handler, const RouteRequest& request) {
  try {
    // A broken invariant inside the handler ends this request only.
    RequestPanicScope scope;
    // The response is built while `scope` is still alive, so the whole handler call is covered.
    return handler(request);
  } catch (const std::exception& e) {
    return text_response(500, error_text(e));
  } catch (...) {
    return text_response(500, "unknown error");
  }
}

}  // namespace

HttpResponse text_response(int status, std::string body) {
  return HttpResponse{.status = status, .content_type = kTextContentType, .body = std::move(body)};
}

HttpResponse json_response(std::string body) {
  return HttpResponse{.status = 200, .content_type = kJsonContentType, .body = std::move(body)};
}

const std::string& RouteRequest::param(std::string_view name) const {
  auto it = params.find(name);
  if (it == params.end()) panic("route has no parameter " + std::string(name));
  return it->second;
}

Router& Router::get(std::string_view path, RouteHandler handler) {
  routes_.push_back(Route{std::string(path), segments_of(path), std::move(handler)});
  return *this;
}

Router& Router::nest(std::string_view prefix, Router child) {
  // Going through `get` cuts the joined path into segments afresh, prefix included. The child's
  // fallback is not carried over.
  for (Route& route : child.routes_) get(join_path(prefix, route.path), std::move(route.handler));
  return *this;
}

Router& Router::fallback(RouteHandler handler) {
  fallback_ = std::move(handler);
  return *this;
}

std::vector<std::string> Router::paths() const {
  std::vector<std::string> out;
  for (const Route& route : routes_) out.push_back(route.path);
  return out;
}

const Router::Route* Router::match(std::string_view path, RouteRequest& request) const {
  const std::vector<std::string> segments = segments_of(path);
  // The first match wins: with "/n/:id" registered before "/n/all", a request for "/n/all" reaches
  // the former with id "all".
  for (const Route& route : routes_) {
    // A trailing slash adds an empty segment, so "/a" (1) and "/a/" (2) never match each other
    // here.
    if (route.segments.size() != segments.size()) continue;
    std::map<std::string, std::string, std::less<>> params;
    bool matched = true;
    for (std::size_t i = 0; i < segments.size() && matched; ++i) {
      const std::string& pattern = route.segments[i];
      if (is_param(pattern)) {
        if (segments[i].empty())
          matched = false;
        else
          params.emplace(pattern.substr(1), text::percent_decode(segments[i]));
      } else {
        // Literal segments are compared with the undecoded request text.
        matched = pattern == segments[i];
      }
    }
    if (matched) {
      // Set only on a full match, so values captured by a route that failed later never reach the
      // handler.
      request.params = std::move(params);
      return &route;
    }
  }
  return nullptr;
}

HttpResponse Router::handle(std::string_view method, std::string_view target) const {
  if (method != "GET" && method != "HEAD") {
    HttpResponse refused{.status = 405};
    refused.headers.emplace_back("Allow", "GET,HEAD");
    return refused;
  }
  RouteRequest request;
  const std::size_t question = target.find('?');
  // `path` and `query` are views into `target`, valid only while the caller's text lives. Without
  // a "?", `question` is npos and the whole target is taken.
  request.path = target.substr(0, question);
  if (question != std::string_view::npos) {
    request.has_query = true;
    request.query = target.substr(question + 1);
  }
  if (const Route* route = match(request.path, request))
    return run_handler(route->handler, request);

  // One trailing "/" too many or one missing: redirect to the path the route answers.
  std::string other(request.path);
  // The size check keeps "/" from being cut to an empty path.
  if (other.size() > 1 && other.back() == '/') {
    other.pop_back();
  } else {
    other.push_back('/');
  }
  // A separate request takes the probe's parameters, leaving `request` without any for the
  // fallback.
  RouteRequest probe;
  if (match(other, probe) != nullptr) {
    // Testing `has_query` rather than the text keeps a bare "?": "/a/?" redirects to "/a?".
    if (request.has_query) other += "?" + std::string(request.query);
    HttpResponse redirect{.status = 308};
    redirect.headers.emplace_back("Location", std::move(other));
    return redirect;
  }
  if (fallback_) return run_handler(fallback_, request);
  return HttpResponse{.status = 404};
}

}  // namespace corbel::explore
