#include "ZORBaseUnknown.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ZORMetaClass.h"

namespace {

// Components made minus components destroyed, counted per thread: a tally is
// written by the one thread that holds it, with no locked instruction, and
// threads making components do not fight over one cache line. A tally's
// count stays in the sum after its thread ends; the next thread to start
// counting carries on with it.
struct alignas(64) LiveTally {
  constexpr explicit LiveTally(bool isShared = false) : shared(isShared) {}

  void Add(long delta) {
    if (shared)
      count.fetch_add(delta, std::memory_order_relaxed);
    else
      count.store(count.load(std::memory_order_relaxed) + delta,
                  std::memory_order_relaxed);
  }

  std::atomic<long> count{0};
  // Written by any thread that has none of its own: locked adds.
  const bool shared;
  bool held = false; // guarded by tallyMutex
};

LiveTally ownTallies[63];
// For threads beyond the others, and for a thread destroying components
// after it gave its own tally back, at its end.
LiveTally sharedTally(true);
std::mutex tallyMutex;

// This thread's tally; null until it makes or destroys its first component.
#if defined(__ELF__)
// Without this, every access from the shared library calls the TLS resolver.
__attribute__((tls_model("initial-exec")))
#endif
thread_local LiveTally *threadTally = nullptr;

// Gives the thread's tally back when the thread ends.
struct TallyReturn {
  ~TallyReturn() {
    const std::lock_guard<std::mutex> lock(tallyMutex);
    threadTally->held = false;
    threadTally = &sharedTally;
  }
};

LiveTally *TakeTally() {
  LiveTally *taken = &sharedTally;
  {
    const std::lock_guard<std::mutex> lock(tallyMutex);
    for (LiveTally &tally : ownTallies)
      if (!tally.held) {
        tally.held = true;
        taken = &tally;
        break;
      }
  }
  threadTally = taken;
  if (taken != &sharedTally) {
    // Made once per thread: its destruction at the thread's end gives the
    // tally back.
    static thread_local TallyReturn giveBack;
    (void)giveBack;
  }
  return taken;
}

void CountLive(long delta) {
  LiveTally *tally = threadTally;
  if (!tally)
    tally = TakeTally();
  tally->Add(delta);
}

// Number of allocations still allowed before they fail; negative: no limit.
std::atomic<long> allocationsBeforeFailure{-1};

std::atomic<ZORComponentAllocationFilter> allocationFilter{nullptr};

bool AllocationAllowed(std::size_t size) {
  const ZORComponentAllocationFilter filter = allocationFilter.load();
  if (filter && !filter(size))
    return false;
  long remaining = allocationsBeforeFailure.load();
  while (remaining >= 0) {
    if (remaining == 0)
      return false;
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
  CountLive(1);
}

ZORBaseUnknown::ZORBaseUnknown(const ZORBaseUnknown & /*other*/) : ZORBaseUnknown() {}

ZORBaseUnknown &ZORBaseUnknown::operator=(const ZORBaseUnknown & /*other*/) {
  return *this;
}

ZORBaseUnknown::~ZORBaseUnknown() { CountLive(-1); }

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
  static ZORMetaClass *const meta =
      fct_RetrieveMetaObject("ZORBaseUnknown", ZORTypeOfClass_Implementation, nullptr,
                             "ZORnull", "ZORPlatform", sizeof(ZORBaseUnknown));
  return meta;
}

void *ZORBaseUnknown::operator new(std::size_t size) noexcept {
  return AllocationAllowed(size) ? std::malloc(size) : nullptr;
}

void ZORBaseUnknown::operator delete(void *block) noexcept { std::free(block); }

int ZORComCmp(IUnknown *a, IUnknown *b) {
  if (!a || !b)
    return a == b;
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

std::size_t ZORCountLiveComponents() {
  long live = 0;
  {
    const std::lock_guard<std::mutex> lock(tallyMutex);
    for (const LiveTally &tally : ownTallies)
      live += tally.count.load(std::memory_order_relaxed);
    live += sharedTally.count.load(std::memory_order_relaxed);
  }
  // Negative only in a sum taken while other threads count.
  return live > 0 ? static_cast<std::size_t>(live) : 0;
}

void ZORFailComponentAllocationsAfter(long count) {
  allocationsBeforeFailure.store(count < 0 ? -1 : count);
}

void ZORSetComponentAllocationFilter(ZORComponentAllocationFilter filter) {
  allocationFilter.store(filter);
}
