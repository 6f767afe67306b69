#pragma once
// The HTTP engine under the explore server: the library's server with connection handling of
// our own, so that connections which have not sent a request never hold back those which have.
//
// - Every accepted connection runs on a thread of its own from a pool that grows on demand up to
//   `ConnectionLimits::threads`; past that, new connections wait in line, and an idle connection
//   then gives its thread up at once instead of waiting for its next request.
// - A request must arrive whole (request line, headers and any small body) within
//   `ConnectionLimits::request_deadline` of its first byte; a connection that trickles its
//   headers is closed when that passes. An idle keep-alive connection is closed after
//   `ConnectionLimits::idle`.
// - Range headers are taken out of each request head before the library reads it: every answer
//   is whole, with the status its handler gave.
//
//   ExploreHttpEngine http(ConnectionLimits{});
//   http.set_pre_routing_handler(...);   // the library's own interface from here on

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corbel::explore {

struct ConnectionLimits {
  std::size_t threads = 128;
  std::chrono::milliseconds request_deadline{2000};
  std::chrono::milliseconds idle{5000};
  std::chrono::milliseconds write_timeout{5000};
  std::size_t max_head_bytes = 64 * 1024;
  std::size_t requests_per_connection = 100;
};

// A pool of threads started as connections need them, up to a cap; `backlog` tells whether a
// connection waits for a thread that no thread is free to give.
class ConnectionPool : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(std::size_t max_threads) : max_threads_(max_threads) {}
  ~ConnectionPool() override;
  void enqueue(std::function<void()> job) override;
  void shutdown() override;
  bool backlog() const;

 private:
  void run();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  // Threads waiting for a job, and threads started that have not yet looked for one.
  std::size_t idle_ = 0;
  std::size_t starting_ = 0;
  bool stopping_ = false;
};

// The head of an HTTP request without its Range header lines; `head` ends with the blank line.
std::string without_range_headers(std::string_view head);

class ExploreHttpEngine : public httplib::Server {
 public:
  explicit ExploreHttpEngine(ConnectionLimits limits);

 private:
  bool process_and_close_socket(socket_t sock) override;

  ConnectionLimits limits_;
  // The pool of the running accept loop; set before the loop takes its first connection.
  std::atomic<ConnectionPool*> pool_{nullptr};
};

}  // namespace corbel::explore
