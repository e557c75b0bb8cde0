/*
 * Implements the life cycle, identity and default answers of platform components. Allocation
 * passes through two optional test limits before reaching malloc, construction and destruction
 * keep a global count of live objects, and Release deletes an object when its last reference goes.
 * Both QueryInterface forms hand out the same IUnknown pointer with one reference added, and
 * ZORComCmp relies on this to tell whether two pointers mean one component. Class names and kinds
 * are answered through the virtual GetMetaObject.
 */
#include "ZORBaseUnknown.h"

#include <cstdlib>
#include <cstring>

#include "ZORMetaClass.h"

namespace {

std::atomic<std::size_t> liveComponents{0};

// Number of allocations still allowed before they fail; negative: no limit.
std::atomic<long> allocationsBeforeFailure{-1};

std::atomic<ZORComponentAllocationFilter> allocationFilter{nullptr};

bool AllocationAllowed(std::size_t size) {
  // Asked first, so an allocation that the filter refuses does not use up one of the counted
  // allowances.
  const ZORComponentAllocationFilter filter = allocationFilter.load();
  if (filter && !filter(size))
    return false;
  long remaining = allocationsBeforeFailure.load();
  while (remaining >= 0) {
    if (remaining == 0)
      return false;
    // A failed exchange reloads `remaining` and the loop tests it again, so two threads cannot
    // both take the last allowance. Starting from 2, the count goes to 1, then 0, and the third
    // allocation is refused.
    if (allocationsBeforeFailure.compare_exchange_weak(remaining, remaining - 1))
      return true;
  }
  return true;
}

HRESULT StoreSelf(ZORBaseUnknown *self, void **ppv) {
  self->AddRef();
  *ppv = static_cast<IUnknown *>(self);
  return S_OK;
}

} // namespace

ZORBaseUnknown::ZORBaseUnknown() : _RefCount(1), _State(ZORComponentState_Active) {
  ++liveComponents;
}

// Delegating to the default constructor also counts the copy as live and starts it in the active
// state, whatever the state of the source.
ZORBaseUnknown::ZORBaseUnknown(const ZORBaseUnknown & /*other*/) : ZORBaseUnknown() {}

ZORBaseUnknown &ZORBaseUnknown::operator=(const ZORBaseUnknown & /*other*/) {
  return *this;
}

// Runs after the destructors of derived classes, so the count drops only once their parts are
// gone.
ZORBaseUnknown::~ZORBaseUnknown() { --liveComponents; }

HRESULT ZORBaseUnknown::QueryInterface(const GUID &iid, void **ppv) {
  if (!ppv)
    return E_INVALIDARG;
  *ppv = nullptr;
  if (iid == IID_IUnknown || iid == IID_IDispatch)
    return StoreSelf(this, ppv);
  return E_NOINTERFACE;
}

unsigned long ZORBaseUnknown::AddRef() { return ++_RefCount; }

unsigned long ZORBaseUnknown::Release() {
  // Kept in a local because the member no longer exists after the delete.
  unsigned long remaining = --_RefCount;
  if (remaining == 0)
    delete this;
  return remaining;
}

HRESULT ZORBaseUnknown::GetTypeInfoCount(unsigned int *count) {
  if (count)
    *count = 0;
  return E_NOTIMPL;
}

HRESULT ZORBaseUnknown::GetTypeInfo(unsigned int, unsigned long, void **typeInfo) {
  if (typeInfo)
    *typeInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT ZORBaseUnknown::GetIDsOfNames(const GUID &, wchar_t **, unsigned int,
                                      unsigned long, long *) {
  return E_NOTIMPL;
}

HRESULT ZORBaseUnknown::Invoke(long, const GUID &, unsigned long, unsigned short, void *,
                               void *, void *, unsigned int *) {
  return E_NOTIMPL;
}

HRESULT ZORBaseUnknown::QueryInterface(const char *interfaceName, void **ppv) {
  if (!ppv)
    return E_INVALIDARG;
  *ppv = nullptr;
  if (!interfaceName)
    return E_NOINTERFACE;
  if (std::strcmp(interfaceName, "IUnknown") == 0 ||
      std::strcmp(interfaceName, "IDispatch") == 0 || IsAKindOf(interfaceName))
    return StoreSelf(this, ppv);
  return E_NOINTERFACE;
}

ZORMetaClass *ZORBaseUnknown::GetMetaObject() const { return MetaObject(); }

// The call is virtual, so a derived class that overrides GetMetaObject gets its own name here.
const char *ZORBaseUnknown::IsA() const { return GetMetaObject()->GetClassName(); }

int ZORBaseUnknown::IsAKindOf(const char *name) const {
  return GetMetaObject()->IsAKindOf(name);
}

ZORBaseUnknown *ZORBaseUnknown::GetImpl() { return this; }

HRESULT ZORBaseUnknown::SetImpl(ZORBaseUnknown *) { return E_NOTIMPL; }

unsigned char ZORBaseUnknown::IsNull() const { return 0; }

unsigned char ZORBaseUnknown::IsEqual(ZORBaseUnknown *other) {
  return ZORComCmp(this, other) ? 1 : 0;
}

HRESULT ZORBaseUnknown::ChangeComponentState(ENUMComponentState state) {
  if (_State == state)
    return S_FALSE;
  _State = state;
  return S_OK;
}

ENUMComponentState ZORBaseUnknown::GetComponentState() const { return _State; }

ZORMetaClass *ZORBaseUnknown::MetaObject() {
  // Being a local static, it is retrieved once, on first use, even when several threads arrive
  // together.
  static ZORMetaClass *const meta =
      fct_RetrieveMetaObject("ZORBaseUnknown", ZORTypeOfClass_Implementation, nullptr,
                             "ZORnull", "ZORPlatform", sizeof(ZORBaseUnknown));
  return meta;
}

void *ZORBaseUnknown::operator new(std::size_t size) noexcept {
  // As this operator is noexcept, a null result makes the `new` expression skip the constructor
  // and yield null, so the live count stays unchanged.
  return AllocationAllowed(size) ? std::malloc(size) : nullptr;
}

void ZORBaseUnknown::operator delete(void *block) noexcept { std::free(block); }

int ZORComCmp(IUnknown *a, IUnknown *b) {
  if (!a || !b)
    return a == b;
  // Each successful query adds a reference, which is given back below once the addresses have been
  // compared.
  void *identityA = nullptr;
  void *identityB = nullptr;
  a->QueryInterface(IID_IUnknown, &identityA);
  b->QueryInterface(IID_IUnknown, &identityB);
  const int same = identityA == identityB;
  if (identityA)
    static_cast<IUnknown *>(identityA)->Release();
  if (identityB)
    static_cast<IUnknown *>(identityB)->Release();
  return same;
}

std::size_t ZORCountLiveComponents() { return liveComponents.load(); }

void ZORFailComponentAllocationsAfter(long count) {
  // Every negative count is stored as -1, meaning no limit; 0 makes the very next allocation fail.
  allocationsBeforeFailure.store(count < 0 ? -1 : count);
}

void ZORSetComponentAllocationFilter(ZORComponentAllocationFilter filter) {
  allocationFilter.store(filter);
}
