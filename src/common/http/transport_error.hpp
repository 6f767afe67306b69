#pragma once
// Failures of the exchange itself (no usable answer), classified so a retry policy can tell
// passing trouble from permanent trouble.

#include <chrono>
#include <cstdint>
#include <string>

#include "common/error.hpp"

namespace corbel::http {

enum class TransportErrorKind {
  InvalidUrl,  // the address cannot be used (malformed, unsupported scheme)
  Connect,     // name resolution failed or no connection could be made
  Timeout,     // a connect or overall time limit ran out
  Tls,         // the TLS handshake or certificate check failed
  Incomplete,  // the connection broke before a whole answer arrived
  TooLarge,    // the answer grew past the size accepted
  Other,
};

class TransportError : public Error {
 public:
  TransportError(TransportErrorKind kind, const std::string& message)
      : Error(message), kind_(kind) {}
  TransportErrorKind kind() const { return kind_; }
  // True for failures that may go away on another attempt: time-outs (stalls included), failed
  // connections and answers cut off in the middle.
  bool is_transient() const {
    return kind_ == TransportErrorKind::Connect || kind_ == TransportErrorKind::Timeout ||
           kind_ == TransportErrorKind::Incomplete;
  }

 private:
  TransportErrorKind kind_;
};

// A send whose attempts all failed without an answer before the retry deadline ran out:
//   no answer within 75 seconds over 2 attempts: <the last attempt's failure>
// It is nested over the last attempt's failure.
class DeadlineError : public TransportError {
 public:
  DeadlineError(std::chrono::milliseconds limit, std::uint32_t attempts, std::string cause);
  std::chrono::milliseconds limit() const { return limit_; }
  std::uint32_t attempts() const { return attempts_; }
  // The last attempt's failure.
  const std::string& cause() const { return cause_; }

 private:
  std::chrono::milliseconds limit_;
  std::uint32_t attempts_;
  std::string cause_;
};

// "75 seconds", "1 second", or milliseconds for limits that are not whole seconds.
std::string describe_limit(std::chrono::milliseconds limit);

}  // namespace corbel::http
