#include "fakes/silent_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace corbel::test {

namespace {

// A TCP socket bound to a free port of 127.0.0.1; gives the port through `port`.
int bind_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("cannot create a socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind 127.0.0.1");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

SilentServer::SilentServer() {
  listen_fd_ = bind_loopback(port_);
  if (::listen(listen_fd_, 128) != 0 || ::pipe(stop_pipe_) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("the silent server cannot listen on 127.0.0.1");
  }
  thread_ = std::thread([this] {
    while (true) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(mutex_);
      accepted_.push_back(client);
      ++connections_;
    }
  });
}

SilentServer::~SilentServer() {
  const char stop = 'x';
  (void)!::write(stop_pipe_[1], &stop, 1);
  thread_.join();
  for (const int fd : accepted_) ::close(fd);
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string SilentServer::url(const std::string& path) const {
  return "http://" + server_name() + path;
}

std::string SilentServer::server_name() const { return "127.0.0.1:" + std::to_string(port_); }

int closed_loopback_port() {
  int port = 0;
  ::close(bind_loopback(port));
  return port;
}

}  // namespace corbel::test
