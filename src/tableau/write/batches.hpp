#pragma once
// The four ordered batches of an apply: the built requests a plan prints, the pending writes an
// apply runs, and the runner that sends them (a list at a time, a bounded number in flight).
//
//   RequestBatches plan = build_plan_requests(client, environment, diffs);   // write_requests.hpp
//   std::vector<std::string> lines = plan_lines(plan);
//   ApplyResult result = run_future_batches(build_apply_requests(...), progress);

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/http/request.hpp"
#include "core/connectors/apply_result.hpp"

namespace corbel::tableau::write {

// Write requests of one batch in flight during an apply.
inline constexpr std::size_t kApplyRequestsInFlight = 50;

// Four ordered lists of built write requests; each list is handled completely before the next.
// The last holds the group deletions, sent only once every request before them succeeded: a
// deleted group takes its members' access with it, so a renamed group's members keep the old
// group until the new one holds them and its permissions.
struct RequestBatches {
  std::vector<http::Request> first{};
  std::vector<http::Request> second{};
  std::vector<http::Request> third{};
  std::vector<http::Request> last{};
  // Appends the other's lists to these, list by list, keeping the order within each.
  void extend(RequestBatches other);
  bool operator==(const RequestBatches&) const = default;
};

// One pending write: sends its request when run and throws when it fails. A write whose request
// was sent (or whose sending failed) throws FailedRequest.
//
// A permission write also names the capabilities it adds and removes, each as a key of one
// capability of one grantee on one target (`capability_key`). Tableau ignores an add of a
// capability the grantee already holds in either mode, so a write that adds a capability which an
// earlier write of its list removes starts only once the writes before it have ended.
struct FutureRequest {
  FutureRequest() = default;
  // Not explicit: a plain write is given as its callable.
  template <class Send>
  requires(std::is_invocable_v<Send&> && !std::is_same_v<std::decay_t<Send>, FutureRequest>)
      FutureRequest(Send send_)  // NOLINT(google-explicit-constructor)
      : send(std::move(send_)) {}

  void operator()() const { send(); }

  std::function<void()> send;
  std::vector<std::string> adds{};
  std::vector<std::string> removes{};
  // What the write is shown as before it has built its request (a write that is not sent is
  // shown so): its plan text, when it is known ahead.
  std::string shown{};
};

// The key of one capability (its name, whatever the mode) of one grantee ("user" or "group", id
// or group name) on one target (an asset's or a default's path).
std::string capability_key(std::string_view target, std::string_view grantee_kind,
                           std::string_view grantee, std::string_view capability);

// The error of a write whose request went out: its message is the failure's own, and it names the
// request by its request line ("POST /api/3.16/sites/s1/groups").
class FailedRequest : public Error {
 public:
  FailedRequest(std::string request_line, const std::string& message)
      : Error(message), request_line_(std::move(request_line)) {}
  const std::string& request_line() const { return request_line_; }

 private:
  std::string request_line_;
};

// Four ordered lists of pending writes, in the same order as RequestBatches.
struct FutureBatches {
  std::vector<FutureRequest> first{};
  std::vector<FutureRequest> second{};
  std::vector<FutureRequest> third{};
  std::vector<FutureRequest> last{};
  void extend(FutureBatches other);
};

// The lists of an apply in the order they run: each of the four lists, cut before every write
// that adds a capability which a write of the same cut removes, so that the removal has ended
// before the add is sent. The writes keep their order.
std::vector<std::vector<const FutureRequest*>> apply_stages(const FutureBatches& batches);

// Runs the four lists one after another (each in the stages of apply_stages), at most 50 writes
// of a stage at once. When a stage has finished, its results are gone through in the order the
// writes finished: a success is counted, a failure is said to `sink` (events::WriteFailed, with
// the request line of a request that went out and the error's chain) and counted; no failure
// stops the first three lists. The last list runs only when every write before it succeeded;
// otherwise each of its writes is said to `sink` (events::WriteWithheld), counted as failed and
// not sent. Once `progress` asks to stop, no further write starts and no further stage runs. The
// result's summary is "<n> successful requests\n<m> failed requests".
core::connectors::ApplyResult run_future_batches(FutureBatches batches,
                                                 core::connectors::ApplyProgress& progress,
                                                 diagnostics::Sink& sink);
core::connectors::ApplyResult run_future_batches(FutureBatches batches,
                                                 diagnostics::Sink& sink = diagnostics::silent());

// The plan lines of the four lists, list 1 first, one text per request, each naming its request
// by its whole URL.
std::vector<std::string> plan_lines(const RequestBatches& batches);

}  // namespace corbel::tableau::write
