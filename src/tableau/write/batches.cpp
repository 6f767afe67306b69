#include "tableau/write/batches.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "core/connectors/staged_apply.hpp"
#include "tableau/model/events.hpp"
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

// The event of a failed write: what it sent, when it sent something, and why it failed.
events::WriteFailed write_failure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FailedRequest& failed) {
    return {.request_line = failed.request_line(), .error = printed_write_error(error)};
  } catch (...) {
    return {.request_line = std::nullopt, .error = printed_write_error(error)};
  }
}

}  // namespace

void RequestBatches::extend(RequestBatches other) {
  append_batch(first, other.first);
  append_batch(second, other.second);
  append_batch(third, other.third);
  append_batch(last, other.last);
}

void FutureBatches::extend(FutureBatches other) {
  append_batch(first, other.first);
  append_batch(second, other.second);
  append_batch(third, other.third);
  append_batch(last, other.last);
}

core::connectors::ApplyResult run_future_batches(FutureBatches batches, diagnostics::Sink& sink) {
  core::connectors::ApplyProgress progress;
  return run_future_batches(std::move(batches), progress, sink);
}

std::string capability_key(std::string_view target, std::string_view grantee_kind,
                           std::string_view grantee, std::string_view capability) {
  // Each part is written with its length, so no text of one part can pass for another.
  return fmt::format("{}:{}{}:{}{}:{}{}:{}", target.size(), target, grantee_kind.size(),
                     grantee_kind, grantee.size(), grantee, capability.size(), capability);
}

std::vector<std::vector<const FutureRequest*>> apply_stages(const FutureBatches& batches) {
  std::vector<std::vector<const FutureRequest*>> stages;
  for (const auto* list : {&batches.first, &batches.second, &batches.third, &batches.last}) {
    if (list->empty()) continue;
    stages.emplace_back();
    // The capabilities the writes of the current stage remove.
    std::set<std::string_view> removed;
    for (const auto& write : *list) {
      const bool waits = std::any_of(write.adds.begin(), write.adds.end(),
                                     [&](const std::string& key) { return removed.contains(key); });
      if (waits) {
        stages.emplace_back();
        removed.clear();
      }
      stages.back().push_back(&write);
      removed.insert(write.removes.begin(), write.removes.end());
    }
  }
  return stages;
}

core::connectors::ApplyResult run_future_batches(FutureBatches batches,
                                                 core::connectors::ApplyProgress& progress,
                                                 diagnostics::Sink& sink) {
  const auto stages = apply_stages(batches);
  // The deletions are the one stage of the last list: no write of it adds a capability.
  const std::size_t deletions = batches.last.empty() ? stages.size() : stages.size() - 1;
  std::vector<std::size_t> sizes;
  sizes.reserve(stages.size());
  for (const auto& stage : stages) sizes.push_back(stage.size());
  const auto shown = [&](core::connectors::StagedChange at) {
    const std::string& text = stages[at.list][at.index]->shown;
    return text.empty() ? std::string("a request not built yet") : text;
  };
  const core::connectors::StagedApply apply{
      .in_flight = kApplyRequestsInFlight,
      .failure_order = core::connectors::FailureOrder::Finished,
      // Named by the request it sends, once it has built it.
      .name = shown,
      .send =
          [&](core::connectors::StagedChange at, std::size_t change) {
            // Named by its request line, recorded as the plan shows it.
            const SentRequestObserver sent([&](const http::Request& request) {
              progress.rename(change, request_line(request));
              progress.describe(change, request_plan_text(request, PlanUrl::Full));
            });
            (*stages[at.list][at.index])();
          },
      .failed = [&sink](
                    core::connectors::StagedChange,
                    const std::exception_ptr& error) { events::emit(sink, write_failure(error)); },
      .only_after_success_from = deletions,
      .withheld =
          [&](core::connectors::StagedChange at) {
            events::emit(sink, events::WriteWithheld{.shown = shown(at)});
          },
  };
  return core::connectors::run_staged_apply(sizes, apply, progress).result("requests");
}

std::vector<std::string> plan_lines(const RequestBatches& batches) {
  std::vector<std::string> lines;
  for (const auto* list : {&batches.first, &batches.second, &batches.third, &batches.last}) {
    for (const auto& request : *list) lines.push_back(request_plan_text(request, PlanUrl::Full));
  }
  return lines;
}

}  // namespace corbel::tableau::write
