/*
 * Applies changes list by list, sending each list with bounded concurrency and starting the next
 * only once the current one has ended. Workers report to `progress` as they run and append their
 * endings under a mutex; the counts and the outcome callbacks follow after the whole list.
 */
#include "core/connectors/staged_apply.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <mutex>
#include <numeric>

#include "common/concurrency.hpp"
#include "common/error.hpp"

namespace corbel::core::connectors {

namespace {

// A null `error` means the change succeeded.
struct StagedEnding {
  std::size_t index = 0;
  std::exception_ptr error;
};

}  // namespace

ApplyResult StagedApplyCounts::result(std::string_view changes) const {
  return {.summary =
              fmt::format("{} successful {}\n{} failed {}", successful, changes, failed, changes),
          .failed = failed};
}

StagedApplyCounts run_staged_apply(const std::vector<std::size_t>& list_sizes,
                                   const StagedApply& apply, ApplyProgress& progress) {
  // The sizes of all lists are announced before the first change starts.
  for (const std::size_t size : list_sizes) progress.add_planned(size);
  StagedApplyCounts counts;
  for (std::size_t list = 0; list < list_sizes.size(); ++list) {
    if (list_sizes[list] == 0) continue;
    // A later list relies on the earlier ones having run to their end.
    if (progress.stop_requested()) break;
    // Withheld changes count as failed. With sizes {2, 3}, only_after_success_from 1 and one
    // failure in the first list, the counts end at 1 successful and 4 failed.
    if (list >= apply.only_after_success_from && counts.failed > 0) {
      for (std::size_t index = 0; index < list_sizes[list]; ++index) {
        const StagedChange at{.list = list, .index = index};
        ++counts.failed;
        progress.not_sent(apply.name(at));
        if (apply.withheld) apply.withheld(at);
      }
      continue;
    }
    std::vector<std::size_t> indices(list_sizes[list]);
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    std::mutex mutex;
    std::vector<StagedEnding> endings;
    endings.reserve(indices.size());
    concurrency::for_each_bounded(apply.in_flight, indices, [&](std::size_t index) {
      const StagedChange at{.list = list, .index = index};
      const auto change = progress.start_named(apply.name(at));
      // Without a started change nothing is sent and no ending is recorded, so it counts as
      // neither successful nor failed.
      if (!change) return;
      std::exception_ptr error;
      try {
        apply.send(at, *change);
        progress.succeeded(*change);
      } catch (...) {
        // Caught here so that one failure ends only its own change and the rest of the list goes
        // on.
        error = std::current_exception();
        progress.failed(*change, fmt::to_string(fmt::join(error_chain(error), ": ")));
      }
      std::lock_guard lock(mutex);
      endings.push_back({.index = index, .error = error});
    });
    // Endings arrive in the order the changes finish; sorting by index makes the callbacks follow
    // the list instead.
    if (apply.failure_order == FailureOrder::Listed) {
      std::sort(endings.begin(), endings.end(),
                [](const StagedEnding& a, const StagedEnding& b) { return a.index < b.index; });
    }
    for (const auto& ending : endings) {
      const StagedChange at{.list = list, .index = ending.index};
      if (ending.error) {
        ++counts.failed;
        if (apply.failed) apply.failed(at, ending.error);
      } else {
        ++counts.successful;
        if (apply.succeeded) apply.succeeded(at);
      }
    }
  }
  return counts;
}

}  // namespace corbel::core::connectors
