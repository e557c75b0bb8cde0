// The base class of every platform component.
#pragma once

#include <atomic>
#include <cstddef>

#include "ZORIUnknown.h"
#include "ZORPlatformExport.h"

class ZORMetaClass;

/// States a component can be put in through ChangeComponentState.
enum ENUMComponentState : int {
  ZORComponentState_Active = 0,
  ZORComponentState_Frozen = 1,
};

/// Base of every component: an atomic reference count, identity, metaclass
/// access and class-level allocation.
///
/// A component made with `new` carries one reference, owned by the code that
/// made it. `Release` destroys the component when the count reaches zero.
/// Every live instance is counted (ZORCountLiveComponents), so tests can
/// prove that nothing is left behind.
///
/// The seventeen virtual operations come in this slot order: the three of
/// IUnknown, the four of IDispatch, then QueryInterface by name, the
/// destructor, GetMetaObject, IsA, IsAKindOf, GetImpl, SetImpl, IsNull,
/// IsEqual and ChangeComponentState.
class ZORPLATFORM_API ZORBaseUnknown : public IDispatch {
public:
  /// A plain component with one reference for its maker.
  ZORBaseUnknown();
  /// A new component with its own count of one; nothing is shared with
  /// `other`.
  ZORBaseUnknown(const ZORBaseUnknown &other);
  /// Leaves the reference count and the state alone: they belong to the
  /// object, not to its value.
  ZORBaseUnknown &operator=(const ZORBaseUnknown &other);

  // IUnknown. Answers IID_IUnknown and IID_IDispatch.
  HRESULT QueryInterface(const GUID &iid, void **ppv) override;
  unsigned long AddRef() override;
  unsigned long Release() override;

  // IDispatch: all E_NOTIMPL.
  HRESULT GetTypeInfoCount(unsigned int *count) override;
  HRESULT GetTypeInfo(unsigned int index, unsigned long locale, void **typeInfo) override;
  HRESULT GetIDsOfNames(const GUID &iid, wchar_t **names, unsigned int count,
                        unsigned long locale, long *dispIds) override;
  HRESULT Invoke(long dispId, const GUID &iid, unsigned long locale, unsigned short flags,
                 void *params, void *result, void *exception,
                 unsigned int *argError) override;

  /// Stores this component with one added reference when `interfaceName`
  /// names its class or a base of it ("IUnknown", "IDispatch" included);
  /// otherwise null and E_NOINTERFACE.
  virtual HRESULT QueryInterface(const char *interfaceName, void **ppv);
  virtual ~ZORBaseUnknown();

  /// The metaclass of the object's most derived class (no reference: a
  /// metaclass lives as long as the process).
  virtual ZORMetaClass *GetMetaObject() const;
  /// The name of the object's class.
  virtual const char *IsA() const;
  /// Nonzero when the object's class is `name` or derives from it.
  virtual int IsAKindOf(const char *name) const;
  /// The object that implements this component: the component itself in
  /// this platform, which has no delegation. No reference is added.
  virtual ZORBaseUnknown *GetImpl();
  /// Delegation is not supported: E_NOTIMPL, and nothing changes.
  virtual HRESULT SetImpl(ZORBaseUnknown *impl);
  /// 0: a live component is never the null object.
  virtual unsigned char IsNull() const;
  /// 1 when `other` is this same component (see ZORComCmp).
  virtual unsigned char IsEqual(ZORBaseUnknown *other);
  /// Records the new state; a frozen component stays usable, the state is
  /// informative. Returns S_FALSE when the state was already `state`.
  virtual HRESULT ChangeComponentState(ENUMComponentState state);

  /// The metaclass of ZORBaseUnknown itself.
  static ZORMetaClass *MetaObject();

  /// Class-level allocation of every component. Returns null instead of
  /// throwing when memory cannot be had, so that factories can report it.
  static void *operator new(std::size_t size) noexcept;
  static void operator delete(void *block) noexcept;

  /// The component's current state.
  ENUMComponentState GetComponentState() const;

private:
  std::atomic<unsigned long> _RefCount;
  ENUMComponentState _State;
};

/// Nonzero when `a` and `b` denote the same component (their IUnknown
/// identities are equal). Two null pointers are the same; null and a
/// component are not. No reference is kept.
ZORPLATFORM_API int ZORComCmp(IUnknown *a, IUnknown *b);

/// The number of ZORBaseUnknown objects constructed and not yet destroyed.
ZORPLATFORM_API std::size_t ZORCountLiveComponents();

/// Fault injection for tests: the next `count` component allocations succeed
/// and every one after them yields null, until this is called with a
/// negative count (the default: no failures).
ZORPLATFORM_API void ZORFailComponentAllocationsAfter(long count);

/// Asked, while set, before every component allocation, with its size: false
/// makes the allocation yield null. The allocator calls malloc directly, so a
/// test that fails heap allocations one at a time needs this to reach it.
using ZORComponentAllocationFilter = bool (*)(std::size_t size);
/// Sets the filter (null: none, the default). It applies together with
/// ZORFailComponentAllocationsAfter: an allocation needs both to allow it.
ZORPLATFORM_API void ZORSetComponentAllocationFilter(ZORComponentAllocationFilter filter);
