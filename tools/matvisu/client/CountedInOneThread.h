// A reference count without atomic operations, for the client's components.
#pragma once

#include <cstdint>

#include "ZORBaseUnknown.h"

namespace matvisu {

/// `Component` (a platform component) counted by a plain integer: a tree,
/// its values and its connections are used by one thread at a time (the
/// library's rule), and a build counts a dozen references per occurrence,
/// each an atomic operation in the platform's count. That count stays at
/// the maker's one; this one counts them all, from the same one.
template <class Component> class CountedInOneThread : public Component {
public:
  using Component::Component;

  unsigned long AddRef() override { return ++_References; }
  unsigned long Release() override {
    const unsigned long left = --_References;
    if (left == 0)
      delete this;
    return left;
  }

private:
  std::uint32_t _References = 1;
};

} // namespace matvisu
