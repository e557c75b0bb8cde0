// The two root interfaces of every platform component.
#pragma once

#include "ZORTypes.h"

/// Identity and reference counting. A component made with `new` starts with
/// one reference, owned by its maker; it destroys itself when `Release`
/// brings the count to zero.
class IUnknown {
public:
  /// Stores in `*ppv` the interface `iid` of this component with one added
  /// reference, or null with E_NOINTERFACE.
  virtual HRESULT QueryInterface(const GUID &iid, void **ppv) = 0;
  /// Adds one reference; returns the new count.
  virtual unsigned long AddRef() = 0;
  /// Drops one reference, destroying the component at zero; returns the new
  /// count.
  virtual unsigned long Release() = 0;

protected:
  // Components are destroyed through Release, never through an interface.
  ~IUnknown() = default;
};

/// Late-bound calls. The platform's components answer E_NOTIMPL: nothing in
/// this platform is scripted.
class IDispatch : public IUnknown {
public:
  virtual HRESULT GetTypeInfoCount(unsigned int *count) = 0;
  virtual HRESULT GetTypeInfo(unsigned int index, unsigned long locale,
                              void **typeInfo) = 0;
  virtual HRESULT GetIDsOfNames(const GUID &iid, wchar_t **names, unsigned int count,
                                unsigned long locale, long *dispIds) = 0;
  virtual HRESULT Invoke(long dispId, const GUID &iid, unsigned long locale,
                         unsigned short flags, void *params, void *result,
                         void *exception, unsigned int *argError) = 0;

protected:
  ~IDispatch() = default;
};
