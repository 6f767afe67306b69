#pragma once
// A list of rows shared by concurrent reads: each read appends its rows as one block under a
// lock held only for the append.

#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace corbel::snowflake::read {

template <class T>
class SharedRows {
 public:
  void append(std::vector<T>&& rows) {
    std::lock_guard lock(mutex_);
    // Grows geometrically: an exact reserve per block would copy the whole list at every append.
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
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
