// The platform's object in context.
#pragma once

#include <vector>

#include "ZORBaseUnknown.h"
#include "ZOROmxSR.h"

/// One object reached along a path of objects from a root: the same object
/// stands in as many contexts as there are paths to it. The tree library
/// treats it as opaque and only hands it on; clients make it from the
/// components of their own object model, root first.
class ZORPLATFORM_API ZOROmbObjectInContext : public ZORBaseUnknown {
public:
  /// Takes one reference on each component of `path` (root first, the object
  /// itself last).
  explicit ZOROmbObjectInContext(std::vector<ZOROmxSR<ZORBaseUnknown>> path);
  ~ZOROmbObjectInContext() override;

  /// The path, root first; the last element is the object itself.
  const std::vector<ZOROmxSR<ZORBaseUnknown>> &GetPath() const { return _Path; }

  ZORMetaClass *GetMetaObject() const override;
  static ZORMetaClass *MetaObject();

private:
  std::vector<ZOROmxSR<ZORBaseUnknown>> _Path;
};
