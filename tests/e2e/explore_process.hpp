#pragma once
// `corbel explore` as a background process of an end-to-end test: started in a project with its
// own home (and a browser that does nothing), and the port it serves on once it says so.

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/background_process.hpp"
#include "support/test_support.hpp"

namespace corbel::test {

inline std::unique_ptr<BackgroundProcess> start_explore(const std::filesystem::path& project,
                                                        const std::filesystem::path& home,
                                                        std::vector<std::string> args = {}) {
  RunOptions options;
  options.cwd = project;
  options.env = {{"HOME", home.string()}, {"BROWSER", "true"}};
  args.insert(args.begin(), "explore");
  return std::make_unique<BackgroundProcess>(CORBEL_BINARY, args, options);
}

// The port of the "Serving" line, once the server has printed it; 0 if it never does.
inline int explore_serving_port(BackgroundProcess& process) {
  using namespace std::chrono_literals;
  static const std::regex serving(
      R"(corbel_explore: Serving Corbel explore on http://127\.0\.0\.1:(\d+))");
  int port = 0;
  eventually(
      [&] {
        std::smatch m;
        const std::string err = process.err();
        if (std::regex_search(err, m, serving)) port = std::stoi(m[1].str());
        return port != 0 || !process.running();
      },
      60s);
  return port;
}

}  // namespace corbel::test
