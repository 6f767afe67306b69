// Requests to explore: the request head as the HTTP engine trims it, and the method and target
// as the router and the API's handlers answer them over a small graph. Every request gets an
// answer; none ends the server.

#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "explore/api/app.hpp"
#include "explore/server/http_engine.hpp"
#include "fuzz_support.hpp"

namespace {

const corbel::explore::Router& app() {
  using namespace corbel::core;
  static const corbel::explore::Router router = [] {
    graph::AccessGraph graph;
    const auto alice = model::NodeName::user("alice");
    graph::build::GraphEditor(graph).store().add_node(
        model::UserAttributes::new_user(alice, {}, {}, std::string("sf")));
    return corbel::explore::explore_app(
        std::make_shared<const graph::AccessGraph>(std::move(graph)));
  }();
  return router;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel;
  const auto [which, text] = fuzz::select(fuzz::text_of(data, size), 3);
  if (which == 0) {
    (void)explore::without_range_headers(text);
    return 0;
  }
  const auto space = text.find(' ');
  const std::string_view method = space == std::string_view::npos ? "GET" : text.substr(0, space);
  const std::string_view target = space == std::string_view::npos ? text : text.substr(space + 1);
  const auto response = app().handle(method, target);
  if (response.status < 100 || response.status > 599) fuzz::finding("an answer without a status");
  return 0;
}
