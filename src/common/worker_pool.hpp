#pragma once
// A fixed set of worker threads kept for the length of one piece of work (a whole fetch, say),
// so that its steps share the threads instead of starting their own.
//
//   corbel::concurrency::WorkerPool pool(49);
//   auto lists = pool.run_all(9, std::move(list_fetches));        // at most 9 at once
//   auto built = pool.map_all(4, chunks, build_chunk);            // also from inside a task
//
// run_all and map_all behave as run_all_bounded and map_all_bounded (concurrency.hpp): every task
// runs whatever the others do, at most `limit` of one call's tasks run at once, and each task's
// outcome comes back in input order. The calling thread takes part in its own call, so a call
// made from inside a task never waits for a free worker (with every worker busy it runs its tasks
// itself), and calls from several threads share the workers. A call returns only once none of its
// tasks is running. The threads start in the constructor and are all joined in the destructor; no
// thread outlives the pool. Tasks run on several threads at once, so whatever they share must be
// immutable or guarded.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/concurrency.hpp"

namespace corbel::concurrency {

class WorkerPool {
 public:
  // Starts `threads` workers (none: every call runs on its caller alone). Throws when a thread
  // cannot be started, after joining the ones that were.
  explicit WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    try {
      for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
      stop();
      throw;
    }
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() { stop(); }

  std::size_t size() const { return threads_.size(); }

  // Runs every task with at most `limit` in flight (the caller's thread included) and returns each
  // one's outcome in input order.
  template <class T>
  std::vector<Outcome<T>> run_all(std::size_t limit, std::vector<std::function<T()>> tasks) {
    return collect<T>(limit, tasks.size(), [&](std::size_t i) { return tasks[i](); });
  }
  // As above for tasks without a result (a separate overload, so that a list of lambdas converts).
  std::vector<Outcome<void>> run_all(std::size_t limit, std::vector<std::function<void()>> tasks) {
    return run_all<void>(limit, std::move(tasks));
  }

  // Calls `f` on every input with at most `limit` calls in flight and returns each call's outcome
  // in input order. `f` may return void.
  template <class Input, class F>
  auto map_all(std::size_t limit, const std::vector<Input>& inputs, F&& f)
      -> std::vector<Outcome<std::invoke_result_t<F&, const Input&>>> {
    using T = std::invoke_result_t<F&, const Input&>;
    return collect<T>(limit, inputs.size(), [&](std::size_t i) { return f(inputs[i]); });
  }

 private:
  // The tasks of one call. Workers and the caller take indices until none is left; a worker that
  // comes to a batch whose indices are all taken leaves it untouched, so a batch may outlive its
  // call (the queue and late workers hold it) without its body being called after the call ends.
  struct Batch {
    Batch(const std::function<void(std::size_t)>& body, std::size_t count)
        : body(body), count(count) {}

    // Runs tasks until every index has been taken.
    void drain() {
      for (;;) {
        std::size_t index = 0;
        {
          std::lock_guard lock(mutex);
          if (next >= count) return;
          index = next++;
          ++running;
        }
        body(index);  // never throws: the collecting body keeps each exception in its slot
        std::lock_guard lock(mutex);
        if (--running == 0 && next >= count) done.notify_all();
      }
    }

    void wait() {
      std::unique_lock lock(mutex);
      done.wait(lock, [this] { return next >= count && running == 0; });
    }

    const std::function<void(std::size_t)>& body;
    const std::size_t count;
    std::mutex mutex;
    std::condition_variable done;
    std::size_t next = 0;
    std::size_t running = 0;
  };

  template <class T, class Call>
  std::vector<Outcome<T>> collect(std::size_t limit, std::size_t count, Call call) {
    return detail::collect_outcomes<T>(count, call, [&](auto& body) {
      const std::function<void(std::size_t)> task = body;
      run_indices(limit, count, task);
    });
  }

  void run_indices(std::size_t limit, std::size_t count,
                   const std::function<void(std::size_t)>& body) {
    if (count == 0) return;
    const auto batch = std::make_shared<Batch>(body, count);
    // The caller is one of the `limit`; the others are places in the queue that free workers take.
    const std::size_t helpers =
        std::min({std::max<std::size_t>(limit, 1), count, threads_.size() + 1}) - 1;
    if (helpers > 0) {
      {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < helpers; ++i) queue_.push_back(batch);
      }
      if (helpers == 1) {
        wake_.notify_one();
      } else {
        wake_.notify_all();
      }
    }
    batch->drain();
    batch->wait();
    if (helpers > 0) {
      // The places no worker took would only find the batch empty.
      std::lock_guard lock(mutex_);
      std::erase(queue_, batch);
    }
  }

  void work() {
    for (;;) {
      std::shared_ptr<Batch> batch;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        batch = std::move(queue_.front());
        queue_.pop_front();
      }
      batch->drain();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Batch>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace corbel::concurrency
