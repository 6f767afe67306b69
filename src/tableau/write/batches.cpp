#include "tableau/write/batches.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/logging.hpp"
#include "core/connectors/staged_apply.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/write/plan_text.hpp"
#include "tableau/write/write_requests.hpp"

namespace corbel::tableau::write {
namespace {

template <class T>
void append_batch(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The error's message as printed: the whole chain, outermost first.
std::string printed_write_error(const std::exception_ptr& error) {
  return fmt::to_string(fmt::join(error_chain(error), ": "));
}

// The log line of a failed write: what it sent, when it sent something, and why it failed.
std::string write_failure_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FailedRequest& failed) {
    return "failed request: " + failed.request_line() + " -- error: " + printed_write_error(error);
  } catch (...) {
    return printed_write_error(error);
  }
}

}  // namespace

void RequestBatches::extend(RequestBatches other) {
  append_batch(first, other.first);
  append_batch(second, other.second);
  append_batch(third, other.third);
}

void FutureBatches::extend(FutureBatches other) {
  append_batch(first, other.first);
  append_batch(second, other.second);
  append_batch(third, other.third);
}

core::connectors::ApplyResult run_future_batches(FutureBatches batches) {
  core::connectors::ApplyProgress progress;
  return run_future_batches(std::move(batches), progress);
}

core::connectors::ApplyResult run_future_batches(FutureBatches batches,
                                                 core::connectors::ApplyProgress& progress) {
  const std::vector<const std::vector<FutureRequest>*> lists = {&batches.first, &batches.second,
                                                                &batches.third};
  const core::connectors::StagedApply apply{
      .in_flight = kApplyRequestsInFlight,
      .failure_order = core::connectors::FailureOrder::Finished,
      // Named by the request it sends, once it has built it.
      .name = [](core::connectors::StagedChange) { return std::string("a request not built yet"); },
      .send =
          [&](core::connectors::StagedChange at, std::size_t change) {
            const SentRequestObserver sent(
                [&](const std::string& line) { progress.rename(change, line); });
            (*lists[at.list])[at.index]();
          },
      .failed =
          [](core::connectors::StagedChange, const std::exception_ptr& error) {
            logging::error(log_targets::kTableau, "{}", write_failure_text(error));
          },
  };
  return core::connectors::run_staged_apply({lists[0]->size(), lists[1]->size(), lists[2]->size()},
                                            apply, progress)
      .result("requests");
}

std::vector<std::string> plan_lines(const RequestBatches& batches) {
  std::vector<std::string> lines;
  for (const auto* list : {&batches.first, &batches.second, &batches.third}) {
    for (const auto& request : *list) lines.push_back(request_plan_text(request, PlanUrl::Full));
  }
  return lines;
}

}  // namespace corbel::tableau::write
