#include "explore/server/http_engine.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/text/ascii.hpp"

namespace corbel::explore {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices of this length, so that a stopping server is noticed soon.
constexpr std::chrono::milliseconds kWaitSlice{50};
// While another connection waits for a thread, an idle connection keeps its own only this long.
constexpr std::chrono::milliseconds kIdleWhileBusy{250};

void address_text(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
    port = ntohs(v4.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text));
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

// A connection's socket as the library's stream: reads come from a buffer that holds the
// request head once it is complete, and every read of a request must finish by its deadline.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, const ConnectionLimits& limits,
                 const std::atomic<socket_t>& listener)
      : sock_(sock), limits_(limits), listener_(listener) {}

  bool is_readable() const override { return pos_ < in_.size() || wait(POLLIN, deadline_); }
  bool is_writable() const override { return wait(POLLOUT, Clock::now() + limits_.write_timeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == in_.size() && !fill(deadline_)) return -1;
    const std::size_t n = std::min(size, in_.size() - pos_);
    std::memcpy(ptr, in_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      address_text(addr, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      address_text(addr, ip, port);
  }
  socket_t socket() const override { return sock_; }

  // Waits for the first byte of the next request, for at most the idle time, or less when
  // `give_up` (asked with the time waited so far) says so. False when none is coming.
  template <class GiveUp>
  bool await_request(GiveUp give_up) {
    if (pos_ < in_.size()) return true;  // the next request has come with the last one
    const auto start = Clock::now();
    const auto until = start + limits_.idle;
    for (auto now = start; now < until; now = Clock::now()) {
      if (give_up(now - start)) return false;
      const int ready = poll_once(POLLIN, std::min<Clock::duration>(until - now, kWaitSlice));
      if (ready < 0) return false;
      if (ready > 0) return true;
    }
    return false;
  }

  // Reads the rest of the request head, by the request's deadline, and takes its Range lines
  // out. False when the head is not complete in time, is too long, or the peer has gone.
  bool read_head() {
    deadline_ = Clock::now() + limits_.request_deadline;
    in_.erase(0, pos_);
    pos_ = 0;
    std::size_t searched = 0;
    for (;;) {
      const std::size_t end = in_.find("\r\n\r\n", searched);
      if (end != std::string::npos) {
        const std::size_t head_end = end + 4;
        in_ =
            without_range_headers(std::string_view(in_).substr(0, head_end)) + in_.substr(head_end);
        return true;
      }
      if (in_.size() > limits_.max_head_bytes) return false;
      searched = in_.size() < 3 ? 0 : in_.size() - 3;
      if (!fill(deadline_)) return false;
    }
  }

 private:
  // 1 when `events` are ready (or the peer hung up), 0 on time-out, -1 on failure or when the
  // server is stopping.
  int poll_once(short events, Clock::duration wait_for) const {
    if (listener_.load() == INVALID_SOCKET) return -1;
    pollfd p{.fd = sock_, .events = events, .revents = 0};
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait_for).count();
    const int n = ::poll(&p, 1, static_cast<int>(std::max<long>(0, ms)));
    if (n < 0) return errno == EINTR ? 0 : -1;
    if (n == 0) return 0;
    if ((p.revents & events) != 0) return 1;
    // Hung up or failed: a read then sees the end, a write fails.
    return events == POLLIN && (p.revents & POLLHUP) != 0 ? 1 : -1;
  }

  bool wait(short events, Clock::time_point until) const {
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
      const int ready = poll_once(events, std::min<Clock::duration>(until - now, kWaitSlice));
      if (ready != 0) return ready > 0;
    }
    return false;
  }

  // Appends what the socket has, waiting until `until` for it; false at the end of the stream,
  // on failure or time-out.
  bool fill(Clock::time_point until) {
    if (!wait(POLLIN, until)) return false;
    char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = ::recv(sock_, buffer, sizeof(buffer), 0);
      if (n > 0) {
        if (pos_ == in_.size()) {
          in_.clear();
          pos_ = 0;
        }
        in_.append(buffer, static_cast<std::size_t>(n));
        return true;
      }
      if (n == 0 || errno != EINTR) return false;
    }
  }

  socket_t sock_;
  const ConnectionLimits& limits_;
  const std::atomic<socket_t>& listener_;
  std::string in_;
  std::size_t pos_ = 0;
  Clock::time_point deadline_ = Clock::now();
};

}  // namespace

std::string without_range_headers(std::string_view head) {
  std::string out;
  out.reserve(head.size());
  bool first = true;
  while (!head.empty()) {
    const std::size_t eol = head.find("\r\n");
    const std::size_t len = eol == std::string_view::npos ? head.size() : eol + 2;
    const std::string_view line = head.substr(0, len);
    head.remove_prefix(len);
    const std::size_t colon = line.find(':');
    const bool range = !first && colon != std::string_view::npos &&
                       text::ascii_lowercase(line.substr(0, colon)) == "range";
    if (!range) out.append(line);
    first = false;
  }
  return out;
}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (jobs_.size() > idle_ + starting_ && threads_.size() < max_threads_) {
    ++starting_;
    threads_.emplace_back([this] { run(); });
  }
  wake_.notify_one();
}

void ConnectionPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& t : threads) t.join();
}

bool ConnectionPool::backlog() const {
  std::lock_guard lock(mutex_);
  return jobs_.size() > idle_ + starting_;
}

void ConnectionPool::run() {
  std::unique_lock lock(mutex_);
  --starting_;
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping, with nothing left to do
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

ExploreHttpEngine::ExploreHttpEngine(ConnectionLimits limits) : limits_(limits) {
  // The engine announces these in its Keep-Alive header.
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.idle).count());
  set_keep_alive_max_count(limits_.requests_per_connection);
  new_task_queue = [this] {
    auto* pool = new ConnectionPool(limits_.threads);
    pool_ = pool;
    return pool;
  };
}

bool ExploreHttpEngine::process_and_close_socket(socket_t sock) {
  DeadlineStream stream(sock, limits_, svr_sock_);
  ConnectionPool* pool = pool_.load();
  auto give_up = [pool](Clock::duration idle_for) {
    return idle_for >= kIdleWhileBusy && pool != nullptr && pool->backlog();
  };
  bool ok = true;
  for (std::size_t served = 0; served < limits_.requests_per_connection; ++served) {
    if (!stream.await_request(give_up) || !stream.read_head()) break;
    bool closed = false;
    const bool last = served + 1 == limits_.requests_per_connection;
    ok = process_request(stream, last, closed, nullptr);
    if (!ok || closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace corbel::explore
