// A base for the small values some tests write for themselves, beside the
// shared test client: it answers the calls those tests do not look at.
#pragma once

#include "TestHierarchy.h"

namespace zortest {

/// A value that may be a root, has no connections, offers no interface and
/// computes no object in context; the derived class answers the rest (sons,
/// identity, name, hash).
class PlainValue : public ZORMatTreeValue {
public:
  unsigned char IsValidRoot() override { return 1; }
  HRESULT GetMatConnections(const ZORUnicodeString &, ConnectionVector &,
                            PathList &) override {
    return S_OK;
  }
  HRESULT QueryValueInterface(const GUID &, void **) override { return E_NOINTERFACE; }
  ZOROmbObjectInContext *ComputeCOIC(ZORMatTreeStructure *) override { return nullptr; }
};

} // namespace zortest
