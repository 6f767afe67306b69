#pragma once
// Bounded concurrency: run a list of tasks on a fixed number of worker threads.
//
//   auto rows = corbel::concurrency::run_bounded<Rows>(20, std::move(queries));
//   corbel::concurrency::for_each_bounded(5, statements, [&](const auto& s) { apply(s); });
//
// Workers pull the next task index from a shared counter, so at most `limit` tasks are in flight
// and a slow task never holds back the others. Results come back in input order. When a task
// throws, no further tasks are started; the tasks already running finish, every worker is joined
// and then the first exception (the first one thrown, in time) is rethrown. No thread outlives the
// call. The calling thread is one of the `limit` workers. Tasks (and `f`) run on several threads
// at once, so whatever they share must be immutable or guarded.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace corbel::concurrency {

namespace detail {

// Runs body(i) for every i in [0, count) on min(limit, count) threads (limit 0 counts as 1) and
// rethrows the first exception after all threads have been joined.
template <class Body>
void run_indices(std::size_t limit, std::size_t count, Body& body) {
  if (count == 0) return;
  const std::size_t workers = std::min(std::max<std::size_t>(limit, 1), count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_mutex;
  std::exception_ptr first_error;

  auto work = [&] {
    for (;;) {
      if (failed.load(std::memory_order_acquire)) return;
      const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
      if (index >= count) return;
      try {
        body(index);
      } catch (...) {
        std::lock_guard lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
        failed.store(true, std::memory_order_release);
        return;
      }
    }
  };

  {
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    try {
      for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
    } catch (...) {
      // Could not start another thread: stop the ones already running, then report it.
      failed.store(true, std::memory_order_release);
      throw;
    }
    // The calling thread is one of the workers.
    work();
  }  // jthread joins every worker here.

  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace detail

// Runs every task with at most `limit` in flight and returns their results in input order.
template <class T>
std::vector<T> run_bounded(std::size_t limit, std::vector<std::function<T()>> tasks) {
  static_assert(!std::is_void_v<T>, "use for_each_bounded for tasks without a result");
  std::vector<std::optional<T>> slots(tasks.size());
  auto body = [&](std::size_t i) { slots[i].emplace(tasks[i]()); };
  detail::run_indices(limit, tasks.size(), body);
  std::vector<T> results;
  results.reserve(slots.size());
  for (auto& slot : slots) results.push_back(std::move(*slot));
  return results;
}

// Runs every task with at most `limit` in flight.
inline void run_bounded(std::size_t limit, std::vector<std::function<void()>> tasks) {
  auto body = [&](std::size_t i) { tasks[i](); };
  detail::run_indices(limit, tasks.size(), body);
}

// Calls `f` on every input with at most `limit` calls in flight and returns the results in input
// order.
template <class Input, class F>
auto map_bounded(std::size_t limit, const std::vector<Input>& inputs, F&& f)
    -> std::vector<std::invoke_result_t<F&, const Input&>> {
  using T = std::invoke_result_t<F&, const Input&>;
  static_assert(!std::is_void_v<T>, "use for_each_bounded for calls without a result");
  std::vector<std::optional<T>> slots(inputs.size());
  auto body = [&](std::size_t i) { slots[i].emplace(f(inputs[i])); };
  detail::run_indices(limit, inputs.size(), body);
  std::vector<T> results;
  results.reserve(slots.size());
  for (auto& slot : slots) results.push_back(std::move(*slot));
  return results;
}

// Calls `f` on every input with at most `limit` calls in flight.
template <class Input, class F>
void for_each_bounded(std::size_t limit, const std::vector<Input>& inputs, F&& f) {
  auto body = [&](std::size_t i) { f(inputs[i]); };
  detail::run_indices(limit, inputs.size(), body);
}

}  // namespace corbel::concurrency
