#include "fakes/loopback_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace corbel::test {

namespace {

// Listens again, with a wide backlog, on this process's IPv4 listening socket bound to `port`
// (found by its port); nothing happens when there is none. The server library keeps its socket to
// itself, hence the search.
void widen_listen_backlog(int port) {
  for (int fd = 0; fd < 4096; ++fd) {
    int accepting = 0;
    socklen_t len = sizeof(accepting);
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0 || !accepting) continue;
    sockaddr_in addr{};
    socklen_t addr_len = sizeof(addr);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addr_len) != 0) continue;
    if (addr.sin_family == AF_INET && ntohs(addr.sin_port) == port) {
      ::listen(fd, 1024);
      return;
    }
  }
}

}  // namespace

int serve_on_loopback(httplib::Server& server, std::thread& thread, const std::string& fake) {
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error(fake + " could not bind 127.0.0.1");
  widen_listen_backlog(port);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread = std::thread([&server, ended] {
    server.listen_after_bind();
    *ended = true;
  });
  while (!server.is_running()) {
    if (*ended) {
      thread.join();
      throw std::runtime_error(fake + " could not listen on 127.0.0.1");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port;
}

void close_without_answer(const httplib::Request& request) {
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in local{};
    socklen_t local_len = sizeof(local);
    sockaddr_in peer{};
    socklen_t peer_len = sizeof(peer);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    if (local.sin_family != AF_INET || peer.sin_family != AF_INET) continue;
    // The server's end of the connection: its own port local, the client's as the peer.
    if (ntohs(local.sin_port) == request.local_port &&
        ntohs(peer.sin_port) == request.remote_port) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

bool ConnectionReuse::reused(const httplib::Request& request) {
  std::lock_guard lock(mutex_);
  return !seen_.insert(request.remote_port).second;
}

InFlightCount::Entered::Entered(InFlightCount& count) : count_(count), in_flight_(++count.now_) {
  int seen = count_.peak_.load();
  while (in_flight_ > seen && !count_.peak_.compare_exchange_weak(seen, in_flight_)) {
  }
}

}  // namespace corbel::test
