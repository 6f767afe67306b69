#include "common/http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http/url_parts.hpp"
#include "common/logging.hpp"
#include "common/text/ascii.hpp"

namespace corbel::http {

// The bytes of the answers that a client and its copies are receiving at the moment.
struct AnswersInFlight {
  std::atomic<std::size_t> bytes{0};
  std::size_t max_bytes = 0;
};

namespace {

// libcurl's global set-up must run once before any handle exists; it is never undone, since
// handles may live until the process ends.
void ensure_curl_global() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw Error("failed to initialise libcurl");
    }
  });
}

// Idle easy handles kept for reuse; beyond this many, finished handles are closed.
constexpr std::size_t kMaxIdleHandles = 64;

TransportErrorKind classify(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return TransportErrorKind::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return TransportErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportErrorKind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return TransportErrorKind::Tls;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return TransportErrorKind::Incomplete;
    default:
      return TransportErrorKind::Other;
  }
}

std::string_view trim_header_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Collects the decoded body up to the size cap and takes its bytes from the client's budget of
// bytes in flight, giving them back when the exchange ends. Past either cap it takes nothing
// more, which makes libcurl end the transfer with a write error.
struct BodySink {
  std::string& body;
  std::size_t max_bytes;
  AnswersInFlight& in_flight;
  bool too_large = false;
  bool too_much_in_flight = false;
  std::size_t taken = 0;  // from the budget, given back at the end

  BodySink(std::string& body_, std::size_t max_bytes_, AnswersInFlight& in_flight_)
      : body(body_), max_bytes(max_bytes_), in_flight(in_flight_) {}
  BodySink(const BodySink&) = delete;
  BodySink& operator=(const BodySink&) = delete;
  ~BodySink() { in_flight.bytes.fetch_sub(taken); }
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  if (bytes > sink->max_bytes - sink->body.size()) {
    sink->too_large = true;
    return 0;
  }
  const std::size_t before = sink->in_flight.bytes.fetch_add(bytes);
  if (before + bytes > sink->in_flight.max_bytes || before + bytes < before) {
    sink->in_flight.bytes.fetch_sub(bytes);
    sink->too_much_in_flight = true;
    return 0;
  }
  sink->taken += bytes;
  sink->body.append(data, bytes);
  return bytes;
}

// Watches the byte counts libcurl reports (often while data moves, about once a second while it
// does not) and ends the transfer once neither count has moved for the stall limit.
struct StallWatch {
  std::chrono::milliseconds limit;
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  bool stalled = false;
};

int watch_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* watch = static_cast<StallWatch*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (down != watch->last_down || up != watch->last_up) {
    watch->last_down = down;
    watch->last_up = up;
    watch->last_progress = now;
    return 0;
  }
  if (now - watch->last_progress >= watch->limit) {
    watch->stalled = true;
    return 1;
  }
  return 0;
}

size_t write_header(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<Headers*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new status line starts a new header block (after an interim 1xx answer, for example);
    // only the final answer's fields are kept.
    headers->clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    headers->emplace_back(std::string(trim_header_space(line.substr(0, colon))),
                          std::string(trim_header_space(line.substr(colon + 1))));
  }
  return size * count;
}

// The body of a request that may not be sent twice, handed to libcurl piece by piece. libcurl
// sends a request again on a fresh connection when a reused one closes before any answer, which
// for a POST means running it twice; it does so only after rewinding the body, and this body
// refuses to rewind, so the exchange fails instead and the caller's retry policy decides.
struct OnceBody {
  std::string_view rest;
};

size_t read_once_body(char* buffer, size_t size, size_t count, void* user) {
  auto* body = static_cast<OnceBody*>(user);
  const std::size_t bytes = std::min(size * count, body->rest.size());
  std::copy_n(body->rest.data(), bytes, buffer);
  body->rest.remove_prefix(bytes);
  return bytes;
}

int refuse_rewind(void*, curl_off_t, int) { return CURL_SEEKFUNC_FAIL; }

// Whether a request is one that may not run twice: a POST or PATCH not marked safe to repeat.
bool sent_once_only(const Request& request) {
  return !request.safe_to_repeat &&
         (request.method == Method::Post || request.method == Method::Patch);
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) throw Error("out of memory while building request headers");
    list = next;
  }
};

}  // namespace

struct Client::Shared {
  ClientOptions options;
  CURLSH* share = nullptr;
  // One mutex per kind of shared data (DNS cache, TLS sessions, ...).
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex idle_mutex;
  std::vector<CURL*> idle;
  AnswersInFlight in_flight;

  explicit Shared(ClientOptions options_) : options(std::move(options_)) {
    in_flight.max_bytes = options.max_answer_bytes_in_flight;
    ensure_curl_global();
    share = curl_share_init();
    if (!share) throw Error("failed to create the HTTP client");
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~Shared() {
    for (CURL* handle : idle) curl_easy_cleanup(handle);
    curl_share_cleanup(share);
  }

  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }

  // An easy handle for one exchange. Handles are pooled: a handle keeps its open connections
  // after curl_easy_reset, so taking a pooled one reuses a kept-alive connection. (Sharing the
  // connection cache itself through the share handle is not safe across concurrent threads.)
  CURL* acquire() {
    {
      std::lock_guard guard(idle_mutex);
      if (!idle.empty()) {
        CURL* handle = idle.back();
        idle.pop_back();
        return handle;
      }
    }
    CURL* handle = curl_easy_init();
    if (!handle) throw Error("failed to create an HTTP request handle");
    return handle;
  }

  void release(CURL* handle) {
    curl_easy_reset(handle);
    std::lock_guard guard(idle_mutex);
    if (idle.size() < kMaxIdleHandles) {
      idle.push_back(handle);
    } else {
      curl_easy_cleanup(handle);
    }
  }
};

Client::Client(ClientOptions options) : shared_(std::make_shared<Shared>(std::move(options))) {}

const ClientOptions& Client::options() const { return shared_->options; }

Response Client::send(const Request& request) const {
  const auto& retry = shared_->options.retry;
  if (!retry) return send_once(request);
  const auto started = retry->current_time();
  // The time left of the deadline; none without one.
  const auto time_left = [&]() -> std::optional<std::chrono::milliseconds> {
    if (!retry->deadline) return std::nullopt;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(retry->current_time() - started);
    return *retry->deadline - spent;
  };
  std::uint32_t connect_retries = 0;
  for (std::uint32_t retries = 0;; ++retries) {
    std::string cause;
    std::optional<Response> answer;
    std::exception_ptr failure;
    std::optional<std::chrono::milliseconds> connect_wait;
    try {
      Response response = perform(request, time_left());
      if (retries >= retry->max_retries || !retry->may_retry(request, response)) {
        return response;
      }
      cause = StatusError(response.status, response.url).what();
      answer = std::move(response);
    } catch (const TransportError& error) {
      if (retries >= retry->max_retries || !retry->may_retry(request, error)) throw;
      if (error.kind() == TransportErrorKind::Connect) {
        connect_wait = retry->connect_retry_wait_for(retries, connect_retries);
        if (!connect_wait) throw;
      }
      cause = error.what();
      failure = std::current_exception();
    }
    const auto wait =
        connect_wait ? *connect_wait : retry->wait_for(retries, answer ? &*answer : nullptr);
    if (const auto left = time_left(); left && wait >= *left) {
      // No time for another attempt: a transient answer is passed on as after the last retry.
      if (answer) return std::move(*answer);
      try {
        std::rethrow_exception(failure);
      } catch (const TransportError&) {
        std::throw_with_nested(DeadlineError(*retry->deadline, retries + 1, cause));
      }
    }
    retry->wait_before_retry(retries, wait, cause);
  }
}

Response Client::send_once(const Request& request) const { return perform(request, std::nullopt); }

Response Client::perform(const Request& request,
                         std::optional<std::chrono::milliseconds> time_left) const {
  Shared& shared = *shared_;
  const ClientOptions& options = shared.options;

  struct Lease {
    Shared& shared;
    CURL* handle;
    ~Lease() { shared.release(handle); }
  } lease{shared, shared.acquire()};
  CURL* h = lease.handle;

  Response response;
  response.url = request.url;
  char error_buffer[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_SHARE, shared.share);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // An address without a scheme is taken as HTTPS, never guessed to be plain HTTP: what it carries
  // (a bearer token, a password) is not sent in clear text to a host that was named without one.
  curl_easy_setopt(h, CURLOPT_DEFAULT_PROTOCOL, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  BodySink sink(response.body, request.max_answer_bytes.value_or(options.max_answer_bytes),
                shared.in_flight);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  StallWatch watch{.limit = request.stall_limit.value_or(options.stall_limit)};
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &watch_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &write_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);

  const auto connect_timeout = request.connect_timeout.value_or(options.connect_timeout);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  // The exchange's own limit, cut to what is left of a retry deadline (at least 1 ms: libcurl
  // reads 0 as no limit).
  auto timeout = request.timeout ? request.timeout : options.timeout;
  if (time_left) {
    const auto cut = std::max(*time_left, std::chrono::milliseconds(1));
    timeout = timeout ? std::min(*timeout, cut) : cut;
  }
  if (timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout->count()));
  if (options.ca_bundle) {
    curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_bundle->c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }

  const bool has_body = !request.body.empty();
  OnceBody once_body{request.body};
  switch (request.method) {
    case Method::Get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Head:
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      break;
    case Method::Post:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      break;
    case Method::Put:
    case Method::Patch:
    case Method::Delete:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str());
      break;
  }
  // A body is sent as given; POST, PUT and PATCH send an empty one (Content-Length: 0) when there
  // is none.
  const bool sends_body = has_body || request.method == Method::Post ||
                          request.method == Method::Put || request.method == Method::Patch;
  if (sends_body) {
    if (request.method == Method::Get && has_body) {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
    }
    if (sent_once_only(request)) {
      // A POST's body from the read function (a PATCH keeps its own method name).
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_READFUNCTION, &read_once_body);
      curl_easy_setopt(h, CURLOPT_READDATA, &once_body);
      curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &refuse_rewind);
    } else {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  HeaderList headers;
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (text::equals_ignore_ascii_case(name, "Content-Type")) has_content_type = true;
    // "Name;" sends a header with an empty value ("Name:" would remove it).
    headers.add(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would label a body as a form and wait for "100 Continue" on large bodies; neither
  // is wanted, so both are switched off unless the caller set them.
  if (sends_body && !has_content_type) headers.add("Content-Type:");
  if (!request.header_value("Expect")) headers.add("Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

  watch.last_progress = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(h);
  if (sink.too_large) {
    logging::debug(logging::kHttpClientTarget, "{} {} failed: answer larger than {} bytes",
                   method_name(request.method), request.url, sink.max_bytes);
    throw TransportError(TransportErrorKind::TooLarge,
                         "the answer from " + host_of(request.url) + " is larger than " +
                             std::to_string(sink.max_bytes) + " bytes");
  }
  if (sink.too_much_in_flight) {
    logging::debug(logging::kHttpClientTarget,
                   "{} {} failed: answers in flight larger than {} bytes together",
                   method_name(request.method), request.url, shared.in_flight.max_bytes);
    throw TransportError(TransportErrorKind::TooLarge,
                         "the answers being received from " + host_of(request.url) +
                             " and others at the same time are larger than " +
                             std::to_string(shared.in_flight.max_bytes) + " bytes");
  }
  if (watch.stalled) {
    const std::string detail = "no data received for " + describe_limit(watch.limit);
    logging::debug(logging::kHttpClientTarget, "{} {} failed: {}", method_name(request.method),
                   request.url, detail);
    throw TransportError(TransportErrorKind::Timeout,
                         "error sending request for url (" + request.url + "): " + detail);
  }
  if (code == CURLE_SEND_FAIL_REWIND) {
    // A reused connection closed after the request went out and before any answer: it may have
    // run. Only the retry policy may send it again (a statement with its de-duplication key).
    constexpr const char* detail =
        "the connection closed before any answer came; the request may have taken effect";
    logging::debug(logging::kHttpClientTarget, "{} {} failed: {}", method_name(request.method),
                   request.url, detail);
    throw TransportError(TransportErrorKind::Incomplete,
                         "error sending request for url (" + request.url + "): " + detail);
  }
  if (code != CURLE_OK) {
    std::string detail = error_buffer[0] ? std::string(error_buffer) : curl_easy_strerror(code);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    logging::debug(logging::kHttpClientTarget, "{} {} failed: {}", method_name(request.method),
                   request.url, detail);
    throw TransportError(classify(code),
                         "error sending request for url (" + request.url + "): " + detail);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.status = status;
  logging::debug(logging::kHttpClientTarget, "{} {} answered {}", method_name(request.method),
                 request.url, status);
  return response;
}

}  // namespace corbel::http
