/*
 * Stores the path by moving it, which leaves the reference counts as they are, and describes the
 * class through a metaclass that is looked up once and then kept in a static.
 */
#include "ZOROmbObjectInContext.h"

#include "ZORMetaClass.h"

ZOROmbObjectInContext::ZOROmbObjectInContext(std::vector<ZOROmxSR<ZORBaseUnknown>> path)
    : _Path(std::move(path)) {}

ZOROmbObjectInContext::~ZOROmbObjectInContext() = default;

ZORMetaClass *ZOROmbObjectInContext::GetMetaObject() const { return MetaObject(); }

ZORMetaClass *ZOROmbObjectInContext::MetaObject() {
  static ZORMetaClass *const meta =
      fct_RetrieveMetaObject("ZOROmbObjectInContext", ZORTypeOfClass_Implementation,
                             ZORBaseUnknown::MetaObject(), "ZORnull", "ZORPlatform",
                             sizeof(ZOROmbObjectInContext));
  return meta;
}
