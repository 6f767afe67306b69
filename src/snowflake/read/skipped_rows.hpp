#pragma once
// Counts of the rows a fetch leaves out, by kind (an object kind the graph does not hold, a
// grantee kind other than an account role), gathered by concurrent reads and said once per kind
// when the fetch is done.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/diagnostics.hpp"

namespace corbel::snowflake::read {

class SkippedRows {
 public:
  void add(const std::string& kind, std::size_t count = 1) {
    std::lock_guard lock(mutex_);
    counts_[kind] += count;
  }
  // The counts by kind, in kind order.
  std::map<std::string, std::size_t> counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t> counts_;
};

using SkippedRowsHandle = std::shared_ptr<SkippedRows>;

// Says one events::ObjectsOfKindSkipped per object kind that the fetch skipped, in kind order.
void report_skipped_object_kinds(const SkippedRows& skipped, diagnostics::Sink& sink);

}  // namespace corbel::snowflake::read
