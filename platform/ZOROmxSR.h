// Smart references on platform components.
//
// ZOROmxSR<T> holds one pointer to a T (null allowed) and one counted
// reference on it. What each operation does to the counts:
//
//   ZOROmxSR<T> a;               // null, nothing counted
//   ZOROmxSR<T> b(p);            // p->AddRef(): b shares p with its maker
//   auto c = ZOROmxSR<T>::Adopt(q); // no AddRef: c takes over q's reference
//   ZOROmxSR<T> d(b);            // p->AddRef(): one more holder
//   ZOROmxSR<T> e(std::move(b)); // no count change; b is now null
//   d = r;                       // r->AddRef(), then p->Release()
//   d = d;                       // safe: AddRef before Release
//   T* raw = d.Detach();         // no count change; d is null and the
//                                // caller owns raw's reference
//   }                            // each holder's destructor: Release()
//
// Assignment always takes the new reference before it drops the old one, so
// self-assignment is safe, and so is assigning over the last reference of
// an object that owns the new pointee.
#pragma once

#include <cstddef>
#include <utility>

#include "ZORPlatformExport.h"

namespace ZOROmx {
namespace Internals {

/// Reports a dereferenced null smart reference as a fatal error. Never
/// returns.
[[noreturn]] ZORPLATFORM_API void NullPointerAssertion();

/// Stores `pointer` in `slot`: takes a reference on `pointer` (if not null),
/// then releases the old content of `slot` (if not null).
template <class T> void SetComPtr(T *&slot, T *pointer) {
  if (pointer)
    pointer->AddRef();
  T *old = slot;
  slot = pointer;
  if (old)
    old->Release();
}

} // namespace Internals
} // namespace ZOROmx

/// A counted reference on a platform component (see the file comment for
/// what each operation does to the count). Use a raw pointer to pass a
/// component for the length of a call, a ZOROmxSR to keep it.
template <class T> class ZOROmxSR {
public:
  ZOROmxSR() = default;
  ZOROmxSR(std::nullptr_t) {}
  /// Shares `pointer`: takes one reference.
  ZOROmxSR(T *pointer) : _p(pointer) {
    if (_p)
      _p->AddRef();
  }
  ZOROmxSR(const ZOROmxSR &other) : ZOROmxSR(other._p) {}
  ZOROmxSR(ZOROmxSR &&other) noexcept : _p(other._p) { other._p = nullptr; }
  ~ZOROmxSR() {
    if (_p)
      _p->Release();
  }

  /// Takes over a reference the caller owns, without adding one: for the
  /// result of a factory or of a function that adds a reference.
  static ZOROmxSR Adopt(T *owned) {
    ZOROmxSR result;
    result._p = owned;
    return result;
  }

  ZOROmxSR &operator=(T *pointer) {
    ZOROmx::Internals::SetComPtr(_p, pointer);
    return *this;
  }
  ZOROmxSR &operator=(const ZOROmxSR &other) { return *this = other._p; }
  /// Takes over `other`'s reference, then drops the old one; self-move is a
  /// no-op.
  ZOROmxSR &operator=(ZOROmxSR &&other) noexcept {
    ZOROmxSR taken(std::move(other));
    std::swap(_p, taken._p);
    return *this;
  }

  T *operator->() const {
    if (!_p)
      ZOROmx::Internals::NullPointerAssertion();
    return _p;
  }
  T &operator*() const {
    if (!_p)
      ZOROmx::Internals::NullPointerAssertion();
    return *_p;
  }
  /// The pointer, without a reference for the caller.
  T *get() const { return _p; }
  explicit operator bool() const { return _p != nullptr; }

  /// Hands the held reference to the caller and becomes null.
  T *Detach() {
    T *owned = _p;
    _p = nullptr;
    return owned;
  }

private:
  T *_p = nullptr;
};
