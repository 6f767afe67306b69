#pragma once
// The port a `corbel explore` started by a test serves on, read from its "Serving" line.

#include <chrono>
#include <regex>
#include <string>

#include "support/background_process.hpp"

namespace corbel::test {

// The port of the "Serving" line, once the server has printed it; 0 if it never does (within a
// minute, or before it ends).
inline int explore_serving_port(BackgroundProcess& process) {
  static const std::regex serving(
      R"(corbel_explore: Serving Corbel explore on http://127\.0\.0\.1:(\d+))");
  int port = 0;
  eventually(
      [&] {
        std::smatch m;
        const std::string out = process.out();
        if (std::regex_search(out, m, serving)) port = std::stoi(m[1].str());
        return port != 0 || !process.running();
      },
      std::chrono::seconds(60));
  return port;
}

}  // namespace corbel::test
