/*
 * Turns the dereference of a null smart reference into a fatal error; the reported position is
 * this function's, not the caller's.
 */
#include "ZOROmxSR.h"

#include "ZORFatalError.h"

namespace ZOROmx {
namespace Internals {

[[noreturn]] void NullPointerAssertion() {
  ZORFatalError("AssertionFailed:null smart reference dereferenced", nullptr, nullptr,
                nullptr, __FILE__, __LINE__);
}

} // namespace Internals
} // namespace ZOROmx
