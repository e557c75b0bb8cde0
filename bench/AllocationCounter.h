// The peak of the bytes in use on the heap during a piece of work, counted
// by the benchmark program's own malloc (see AllocationCounter.cpp).
#pragma once

#include <cstddef>

namespace zorbench {

/// Whether this program counts its allocations (not in sanitizer builds,
/// which bring their own allocator).
bool AllocationsCounted();
/// Starts counting the bytes allocated and freed from now on (counting
/// slows every allocation down, so timed runs leave it off).
void StartCounting();
/// The bytes in use now, above those in use when counting started (while
/// counting).
long long BytesInUse();
/// Stops counting; returns the peak of the bytes in use, above those in use
/// when counting started.
std::size_t StopCounting();

} // namespace zorbench
