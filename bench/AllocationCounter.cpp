#include "AllocationCounter.h"

// Components are allocated with malloc, containers with operator new (which
// ends in malloc): counting at malloc sees every byte of the library, of the
// client and of the platform. The program defines the allocation functions
// itself and forwards them to the C library's own entry points.
#ifndef ZORBENCH_COUNT_ALLOCATIONS
#define ZORBENCH_COUNT_ALLOCATIONS 1
#endif

namespace {

// The benchmarks run on one thread; the counters need no atomics. Blocks
// allocated before counting started may be freed while counting: the
// balance can go below zero.
bool counting = false;
long long bytesInUse = 0;
long long peakBytes = 0;

} // namespace

namespace zorbench {

bool AllocationsCounted() { return ZORBENCH_COUNT_ALLOCATIONS != 0; }

void StartCounting() {
  bytesInUse = 0;
  peakBytes = 0;
  counting = true;
}

long long BytesInUse() { return bytesInUse; }

std::size_t StopCounting() {
  counting = false;
  return static_cast<std::size_t>(peakBytes);
}

} // namespace zorbench

#if ZORBENCH_COUNT_ALLOCATIONS

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *block);
std::size_t malloc_usable_size(void *block) noexcept;
}

namespace {

void *Counted(void *block) {
  if (counting && block) {
    bytesInUse += static_cast<long long>(malloc_usable_size(block));
    if (bytesInUse > peakBytes)
      peakBytes = bytesInUse;
  }
  return block;
}

void Uncount(void *block) {
  if (counting && block)
    bytesInUse -= static_cast<long long>(malloc_usable_size(block));
}

} // namespace

extern "C" {

void *malloc(std::size_t size) noexcept { return Counted(__libc_malloc(size)); }

void *calloc(std::size_t count, std::size_t size) noexcept {
  return Counted(__libc_calloc(count, size));
}

void *realloc(void *block, std::size_t size) noexcept {
  Uncount(block);
  void *moved = __libc_realloc(block, size);
  // A failed realloc leaves the old block in place.
  return Counted(moved || size == 0 ? moved : block);
}

void free(void *block) noexcept {
  Uncount(block);
  __libc_free(block);
}

void *memalign(std::size_t alignment, std::size_t size) noexcept {
  return Counted(__libc_memalign(alignment, size));
}

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return memalign(alignment, size);
}

int posix_memalign(void **block, std::size_t alignment, std::size_t size) noexcept {
  *block = memalign(alignment, size);
  return *block ? 0 : 12; // ENOMEM
}

} // extern "C"

#endif
