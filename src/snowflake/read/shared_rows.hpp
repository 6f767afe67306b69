#pragma once
// A list of rows shared by concurrent reads: each read appends its rows as one block under a
// lock held only for the append.

#include <memory>
#include <mutex>
#include <vector>

namespace corbel::snowflake::read {

template <class T>
class SharedRows {
 public:
  void append(std::vector<T>&& rows) {
    std::lock_guard lock(mutex_);
    rows_.reserve(rows_.size() + rows.size());
    for (auto& row : rows) rows_.push_back(std::move(row));
  }
  std::vector<T> take() {
    std::lock_guard lock(mutex_);
    return std::move(rows_);
  }

 private:
  std::mutex mutex_;
  std::vector<T> rows_;
};

template <class T>
using SharedRowsHandle = std::shared_ptr<SharedRows<T>>;

}  // namespace corbel::snowflake::read
