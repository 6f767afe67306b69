#include "common/http/transport_error.hpp"

#include <utility>

namespace corbel::http {

std::string describe_limit(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) {
    const auto seconds = limit.count() / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  }
  return std::to_string(limit.count()) + " ms";
}

DeadlineError::DeadlineError(std::chrono::milliseconds limit, std::uint32_t attempts,
                             std::string cause)
    : TransportError(TransportErrorKind::Timeout,
                     "no answer within " + describe_limit(limit) + " over " +
                         std::to_string(attempts) + (attempts == 1 ? " attempt: " : " attempts: ") +
                         cause),
      limit_(limit),
      attempts_(attempts),
      cause_(std::move(cause)) {}

}  // namespace corbel::http
