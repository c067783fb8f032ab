// The worker threads of the package's steps: one operating-system thread per
// task (2 MiB stack, no pool), all started before any is waited for, and every
// one ended before the step goes on. Results are taken in task order only, so
// they never depend on timing.
//
//   auto slots = run_scoped<std::expected<PackageFile, FabError>>(tasks);
//   auto files = collect_job_results(std::move(slots));   // the first error in task order
//
// An error is a value; an exception is not: it is caught on its thread and
// thrown again on the step's thread when its slot is taken. An exception in a
// slot that an earlier error left untaken becomes "a scoped thread panicked".
// A thread that can't start throws "failed to spawn thread: {reason}" once the
// started ones have ended.
#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kv_fab {

inline constexpr std::size_t WORKER_STACK_BYTES = 2 * 1024 * 1024;

// What one task left: its value, or the exception that ended it.
template <class R>
struct WorkerSlot {
  std::optional<R> value;
  std::exception_ptr exception;
};

// Runs body(0) ... body(count - 1), each on a thread of its own, all started
// before any is waited for; returns once every started thread has ended.
// Throws when a thread can't be started, after waiting for those that were.
void run_threads(std::size_t count, const std::function<void(std::size_t)>& body);

// Every task on its own thread; the slots in task order.
template <class R>
std::vector<WorkerSlot<R>> run_scoped(const std::vector<std::function<R()>>& tasks) {
  std::vector<WorkerSlot<R>> slots(tasks.size());
  run_threads(tasks.size(), [&](std::size_t i) {
    try {
      slots[i].value.emplace(tasks[i]());
    } catch (...) {
      slots[i].exception = std::current_exception();
    }
  });
  return slots;
}

// A slot's value, or its exception thrown again.
template <class R>
R take_slot(WorkerSlot<R>& slot) {
  if (slot.exception) std::rethrow_exception(slot.exception);
  return std::move(*slot.value);
}

// The values in task order, or the first error in task order (whichever task
// failed first in time). Untaken slots after that error are left alone,
// unless one of them holds an exception: then "a scoped thread panicked".
template <class T, class E>
std::expected<std::vector<T>, E> collect_job_results(std::vector<WorkerSlot<std::expected<T, E>>> slots) {
  std::vector<T> values;
  values.reserve(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::expected<T, E> result = take_slot(slots[i]);
    if (!result) {
      for (std::size_t j = i + 1; j < slots.size(); ++j)
        if (slots[j].exception) throw std::runtime_error("a scoped thread panicked");
      return std::unexpected(std::move(result.error()));
    }
    values.push_back(std::move(*result));
  }
  return values;
}

// The verification's checks side by side: the net check's thread started
// first, then one per file; the per-file results taken in file order, then
// the net check's. An exception of any reaches the caller once all have ended.
template <class R>
std::pair<std::vector<R>, R> run_checks_with_nets(std::size_t files, const std::function<R(std::size_t)>& check_file,
                                                  const std::function<R()>& check_nets) {
  std::vector<std::function<R()>> tasks;
  tasks.reserve(files + 1);
  tasks.push_back(check_nets);
  for (std::size_t i = 0; i < files; ++i) tasks.push_back([&check_file, i] { return check_file(i); });
  auto slots = run_scoped(tasks);
  std::vector<R> per_file;
  per_file.reserve(files);
  for (std::size_t i = 1; i < slots.size(); ++i) per_file.push_back(take_slot(slots[i]));
  R nets = take_slot(slots[0]);
  return {std::move(per_file), std::move(nets)};
}

}  // namespace kv_fab
