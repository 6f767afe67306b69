#pragma once
// What the fakes' servers share: starting on a free port of 127.0.0.1 and counting the requests
// in flight.

#include <atomic>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace corbel::test {

// Binds `server` to a free port of 127.0.0.1, runs it on `thread` and returns the port once it
// accepts connections (its stop() only takes effect from then on). The server library's listen
// backlog is small (5), so a burst of new connections would overflow it and the kernel would delay
// the surplus by a second: the backlog is widened to 1024. Throws, naming `fake`, when no port can
// be bound or the server ends at once.
int serve_on_loopback(httplib::Server& server, std::thread& thread, const std::string& fake);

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
