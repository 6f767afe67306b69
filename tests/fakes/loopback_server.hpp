#pragma once
// What the fakes' servers share: starting on a free port of 127.0.0.1 and counting the requests
// in flight.

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace corbel::test {

// Binds `server` to a free port of 127.0.0.1, runs it on `thread` and returns the port once it
// accepts connections (its stop() only takes effect from then on). The server library's listen
// backlog is small (5), so a burst of new connections would overflow it and the kernel would delay
// the surplus by a second: the backlog is widened to 1024. Throws, naming `fake`, when no port can
// be bound or the server ends at once.
int serve_on_loopback(httplib::Server& server, std::thread& thread, const std::string& fake);

// Ends the connection `request` came on without sending a byte of answer, as a connection that
// closes between the request and its answer: the server's socket of that connection (found by its
// ports; the server library keeps its sockets to itself) is shut down, so the answer the handler
// then writes goes nowhere.
void close_without_answer(const httplib::Request& request);

// Tells the requests that come on a connection which has carried one before (a kept-alive
// connection the client reuses), by the client's port.
class ConnectionReuse {
 public:
  // Whether a request came from this client port before; counts this one.
  bool reused(const httplib::Request& request);

 private:
  std::mutex mutex_;
  std::set<int> seen_;
};

// The number of requests being answered and its peak since the last reset.
class InFlightCount {
 public:
  // Counts one request while it lives.
  class Entered {
   public:
    explicit Entered(InFlightCount& count);
    ~Entered() { --count_.now_; }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;
    // The requests in flight when this one arrived, itself included.
    int in_flight() const { return in_flight_; }

   private:
    InFlightCount& count_;
    int in_flight_;
  };

  int peak() const { return peak_.load(); }
  void reset_peak() { peak_ = 0; }

 private:
  std::atomic<int> now_{0};
  std::atomic<int> peak_{0};
};

}  // namespace corbel::test
