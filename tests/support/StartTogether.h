// Runs one task on several threads released at the same moment, for tests of
// concurrent first use.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace zortest {

/// Starts `count` threads that each wait until all are started, then run
/// `task`; returns what each returned, by thread.
template <class Task> auto StartTogether(int count, Task task) {
  std::vector<decltype(task())> results(count);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int index = 0; index < count; ++index)
    threads.emplace_back([&go, &results, &task, index] {
      while (!go.load())
        std::this_thread::yield();
      results[index] = task();
    });
  go.store(true);
  for (std::thread &thread : threads)
    thread.join();
  return results;
}

} // namespace zortest
