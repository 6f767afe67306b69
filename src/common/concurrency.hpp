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
//
// The run-all forms run every task whatever the others do and hand back one outcome per task, in
// input order: its result, or the exception it threw.
//
//   for (const auto& outcome : corbel::concurrency::run_all_bounded(20, std::move(reads))) {
//     if (!outcome.ok()) log(outcome.error);
//   }
//   auto outcomes = corbel::concurrency::map_all_bounded(5, statements, run_statement);
//
// They throw only when a worker thread cannot be started; a task's exception never escapes.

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

// What one task of a run-all call ended with: its result, or the exception it threw (exactly one
// of the two is set).
template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;

  bool ok() const { return !error; }
  // The result; rethrows the task's exception when it failed.
  T& get() & {
    if (error) std::rethrow_exception(error);
    return *value;
  }
  const T& get() const& {
    if (error) std::rethrow_exception(error);
    return *value;
  }
};

// The outcome of a task without a result: the exception it threw, or none.
template <>
struct Outcome<void> {
  std::exception_ptr error;

  bool ok() const { return !error; }
  // Rethrows the task's exception when it failed.
  void get() const {
    if (error) std::rethrow_exception(error);
  }
};

namespace detail {

// Puts call(i) into outcomes[i] for every index, catching each exception into its slot, so that
// no task stops the others; `run(body)` calls the body once for every index of `count`, on
// whatever threads it chooses, and returns when all have ended.
template <class T, class Call, class Run>
std::vector<Outcome<T>> collect_outcomes(std::size_t count, Call& call, Run&& run) {
  std::vector<Outcome<T>> outcomes(count);
  auto body = [&](std::size_t i) {
    try {
      if constexpr (std::is_void_v<T>) {
        call(i);
      } else {
        outcomes[i].value.emplace(call(i));
      }
    } catch (...) {
      outcomes[i].error = std::current_exception();
    }
  };
  std::forward<Run>(run)(body);
  return outcomes;
}

// The outcomes of call(i) for every index, with at most `limit` calls in flight.
template <class T, class Call>
std::vector<Outcome<T>> collect_indices(std::size_t limit, std::size_t count, Call& call) {
  return collect_outcomes<T>(count, call, [&](auto& body) { run_indices(limit, count, body); });
}

}  // namespace detail

// Runs every task with at most `limit` in flight and returns each one's outcome in input order.
template <class T>
std::vector<Outcome<T>> run_all_bounded(std::size_t limit, std::vector<std::function<T()>> tasks) {
  auto call = [&](std::size_t i) { return tasks[i](); };
  return detail::collect_indices<T>(limit, tasks.size(), call);
}

// As above for tasks without a result (a separate overload, so that a list of lambdas converts).
inline std::vector<Outcome<void>> run_all_bounded(std::size_t limit,
                                                  std::vector<std::function<void()>> tasks) {
  return run_all_bounded<void>(limit, std::move(tasks));
}

// Calls `f` on every input with at most `limit` calls in flight and returns each call's outcome in
// input order. `f` may return void.
template <class Input, class F>
auto map_all_bounded(std::size_t limit, const std::vector<Input>& inputs, F&& f)
    -> std::vector<Outcome<std::invoke_result_t<F&, const Input&>>> {
  using T = std::invoke_result_t<F&, const Input&>;
  auto call = [&](std::size_t i) { return f(inputs[i]); };
  return detail::collect_indices<T>(limit, inputs.size(), call);
}

}  // namespace corbel::concurrency
