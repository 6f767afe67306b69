#include <gtest/gtest.h>

#include "cli/render/event_lines.hpp"
#include "common/log_targets.hpp"
#include "event_rows.hpp"
#include "explore/server/log_targets.hpp"

namespace corbel::cli::render {
namespace {

using namespace test_rows;  // NOLINT: the rows' vocabulary
TEST(EventLines, ExploreServer) {
  namespace events = explore::events;
  using explore::log_targets::kExplore;
  check_event_rows<events::Event>(
      event_line,
      {
          {"binding", events::BindingTo{.bind = "127.0.0.1:0"},
           info(kExplore, "Binding to 127.0.0.1:0")},
          {"not loopback", events::NotLoopback{.bind = "0.0.0.0:8080"},
           warn(kExplore,
                "0.0.0.0:8080 is not a loopback address: anyone who can reach it over the network "
                "can "
                "read the access graph")},
          {"serving", events::Serving{.address = "[::1]:3000"},
           info(kExplore, "Serving Corbel explore on http://[::1]:3000")},
          {"browser",
           events::BrowserNotOpened{.url = "http://127.0.0.1:3000", .reason = "no browser"},
           error(kExplore,
                 "An error occurred when opening the browser to 'http://127.0.0.1:3000': no "
                 "browser")},
          {"failed response",
           events::ResponseFailed{
               .method = "GET", .target = "/api/nodes?q=x", .status = 500, .body = "boom"},
           error(logging::kHttpServerTarget,
                 "response failed: GET /api/nodes?q=x: status 500: boom")},
      });
}

}  // namespace
}  // namespace corbel::cli::render
