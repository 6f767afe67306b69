#pragma once
// The staged apply runner shared by the connectors: lists of changes run one after another (a
// later list relies on the earlier ones having run to their end), a bounded number of the changes
// of a list in flight, every change run whatever the others do.
//
//   StagedApply apply{.in_flight = 5, .failure_order = FailureOrder::Listed,
//                     .name = [&](StagedChange at) { return sql(at); },
//                     .send = [&](StagedChange at, std::size_t) { execute(sql(at)); },
//                     .failed = [&](StagedChange at, const std::exception_ptr& e) { log(...); }};
//   StagedApplyCounts counts = run_staged_apply({first.size(), second.size()}, apply, progress);
//
// Each change is counted in `progress` under its name as it starts and as it ends. Once a list
// has ended, its outcomes are handed to `succeeded` and `failed` in the order `failure_order`
// names; the counts are taken in the same pass. Once `progress` asks to stop, no further change
// starts and no further list runs; a change that a stop kept from starting has no outcome.
// The callbacks `name` and `send` run on several threads at once.

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/connectors/apply_result.hpp"

namespace corbel::core::connectors {

// The order in which the outcomes of a list are gone through once the list has ended.
enum class FailureOrder {
  // The order of the changes in the list, whatever order they ended in.
  Listed,
  // The order the changes ended in.
  Finished,
};

// One change: its list and its place in that list.
struct StagedChange {
  std::size_t list = 0;
  std::size_t index = 0;
};

struct StagedApply {
  // Changes of one list in flight at most.
  std::size_t in_flight = 1;
  FailureOrder failure_order = FailureOrder::Listed;
  // The name the change is counted under when it starts.
  std::function<std::string(StagedChange)> name;
  // Sends the change, counted in the progress under the number given; throws when it fails.
  std::function<void(StagedChange, std::size_t)> send;
  // Called for each change that succeeded (may be empty).
  std::function<void(StagedChange)> succeeded = {};
  // Called for each change that failed, with its error (may be empty).
  std::function<void(StagedChange, const std::exception_ptr&)> failed = {};
  // The lists from this one on run only when every change before them succeeded: what they do
  // cannot be undone and relies on the earlier changes (a role is dropped only once its members
  // hold what replaces it). When one failed, their changes are not sent and count as failed,
  // each handed to `withheld` (may be empty).
  std::size_t only_after_success_from = static_cast<std::size_t>(-1);
  std::function<void(StagedChange)> withheld = {};
};

struct StagedApplyCounts {
  std::size_t successful = 0;
  std::size_t failed = 0;

  // The result of the apply, its summary counting the changes as `changes` ("queries"):
  // "<n> successful <changes>\n<m> failed <changes>".
  ApplyResult result(std::string_view changes) const;
};

// Runs the lists, of the sizes given, in turn.
StagedApplyCounts run_staged_apply(const std::vector<std::size_t>& list_sizes,
                                   const StagedApply& apply, ApplyProgress& progress);

}  // namespace corbel::core::connectors
