// Counts the allocations of a stretch of code, heap and component alike, and
// fails the one of a given number: a heap allocation by throwing
// std::bad_alloc, as operator new does, a component allocation by yielding
// null, as the platform's allocator does. A program that links this file
// has its global operator new replaced.
#pragma once

#include <cstddef>

namespace zorsweep {

/// Which allocations of an ArmedHeap fail: the one of its number alone, or
/// that one and every one after it (so that what cleans up after a failure
/// is tried without memory too).
enum class Failing { Once, FromThenOn };
/// Sets how the next ArmedHeaps fail (Once at first).
void SetFailing(Failing failing);

/// While it lives, allocations are counted from 1, and the one numbered
/// `failAt` fails, as SetFailing says (0: none fails). Only one lives at a
/// time.
class ArmedHeap {
public:
  explicit ArmedHeap(std::size_t failAt);
  ~ArmedHeap();
  ArmedHeap(const ArmedHeap &) = delete;
  ArmedHeap &operator=(const ArmedHeap &) = delete;
};

/// Allocations counted by the last (or current) ArmedHeap.
std::size_t CountedAllocations();
/// Whether the last (or current) ArmedHeap failed an allocation.
bool AllocationFailed();
/// Heap blocks from the global operator new not yet deleted.
long LiveHeapBlocks();

} // namespace zorsweep
