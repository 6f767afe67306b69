#pragma once
// The network faults of a platform that does not answer, on 127.0.0.1:
//
//   corbel::test::SilentServer silent;        // accepts connections, never sends a byte
//   credentials["url"] = silent.url("/api/v2/statements");
//   ... silent.connections()                  // how many were accepted
//
//   int port = corbel::test::closed_loopback_port();   // nothing listens there

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corbel::test {

class SilentServer {
 public:
  // Listens on a free port of 127.0.0.1 and accepts every connection on its own thread; the
  // connections stay open, unread and unanswered, until the server is destroyed.
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>".
  std::string url(const std::string& path) const;
  // "127.0.0.1:<port>".
  std::string server_name() const;
  int connections() const { return connections_.load(); }

 private:
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<int> accepted_;
  std::thread thread_;
};

// A port of 127.0.0.1 on which nothing listens: bound once to learn a free one, then closed.
int closed_loopback_port();

}  // namespace corbel::test
