// Bytes in use on the heap, and their peak, counted by the benchmark
// program's own malloc (see AllocationCounter.cpp).
#pragma once

#include <cstddef>

namespace zorbench {

/// Whether this program counts its allocations (not under sanitizers, which
/// bring their own allocator).
bool AllocationsCounted();
std::size_t BytesInUse();
/// The highest BytesInUse since the last ResetPeakBytes.
std::size_t PeakBytes();
void ResetPeakBytes();

} // namespace zorbench
