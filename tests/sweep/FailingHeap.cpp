/*
 * Routes the global operator new and delete through malloc and free, asking one shared gate first
 * whether an allocation may succeed. Component allocations reach the same gate through a filter
 * installed while an ArmedHeap lives, so both kinds share one numbering. The state is global and
 * atomic, and the counter and failure flag stay readable after disarming, until the next ArmedHeap
 * resets them.
 */
#include "FailingHeap.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "ZORBaseUnknown.h"

namespace zorsweep {
namespace {

std::atomic<bool> armed{false};
std::atomic<std::size_t> counted{0};
std::atomic<std::size_t> failingAllocation{0};
std::atomic<bool> failed{false};
std::atomic<Failing> failing{Failing::Once};
// Kept whether armed or not, so a block made before arming and deleted during it still balances.
std::atomic<long> liveBlocks{0};

// Counts one allocation; false when it is the one to fail.
bool Allowed() {
  if (!armed.load(std::memory_order_relaxed))
    return true;
  const std::size_t number = ++counted;
  const std::size_t failAt = failingAllocation.load();
  // With failAt 3, numbers 1 and 2 pass and 3 fails; 4 passes under Once but fails under
  // FromThenOn.
  if (failAt == 0 || number < failAt || (number > failAt && failing == Failing::Once))
    return true;
  failed = true;
  return false;
}

bool AllowComponent(std::size_t) { return Allowed(); }

void *Allocate(std::size_t size) noexcept {
  // malloc(0) may return null, which AllocateOrThrow would take for exhausted memory, so one byte
  // is requested instead.
  void *block = std::malloc(size ? size : 1);
  if (block)
    ++liveBlocks;
  return block;
}

void Free(void *block) noexcept {
  if (!block)
    return;
  --liveBlocks;
  std::free(block);
}

void *AllocateOrThrow(std::size_t size) {
  void *block = Allowed() ? Allocate(size) : nullptr;
  if (!block)
    throw std::bad_alloc();
  return block;
}

void *AllocateOrNull(std::size_t size) noexcept {
  return Allowed() ? Allocate(size) : nullptr;
}

} // namespace

ArmedHeap::ArmedHeap(std::size_t failAt) {
  counted = 0;
  failed = false;
  failingAllocation = failAt;
  ZORSetComponentAllocationFilter(AllowComponent);
  // Armed last, so that counting starts only once the counter, failure number and filter are set.
  armed = true;
}

ArmedHeap::~ArmedHeap() {
  armed = false;
  ZORSetComponentAllocationFilter(nullptr);
}

void SetFailing(Failing how) { failing = how; }

std::size_t CountedAllocations() { return counted.load(); }
bool AllocationFailed() { return failed.load(); }
long LiveHeapBlocks() { return liveBlocks.load(); }

} // namespace zorsweep

void *operator new(std::size_t size) { return zorsweep::AllocateOrThrow(size); }
void *operator new[](std::size_t size) { return zorsweep::AllocateOrThrow(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return zorsweep::AllocateOrNull(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return zorsweep::AllocateOrNull(size);
}
void operator delete(void *block) noexcept { zorsweep::Free(block); }
void operator delete[](void *block) noexcept { zorsweep::Free(block); }
void operator delete(void *block, std::size_t) noexcept { zorsweep::Free(block); }
void operator delete[](void *block, std::size_t) noexcept { zorsweep::Free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept {
  zorsweep::Free(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
  zorsweep::Free(block);
}
