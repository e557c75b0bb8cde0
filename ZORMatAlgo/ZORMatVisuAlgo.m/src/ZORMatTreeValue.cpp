/*
 * Implements a tree value that carries a type tag, plus the runtime class queries on it. The tag
 * starts untyped and SetType fixes it once. Class id, name and kind queries all go through
 * MetaObject, which registers the class on first use and caches the result.
 */
#include "ZORMatTreeValue.h"

std::atomic<ZORMetaClass *> ZORMatTreeValue::meta_object{nullptr};

ZORMatTreeValue::ZORMatTreeValue() : _Type(ZORMatTreeValueType_Untyped) {}

ZORMatTreeValue::ZORMatTreeValue(const ZORMatTreeValue &other)
    : ZORBaseUnknown(other), _Type(other._Type) {}

// Copies the tag without SetType's check, so a typed value can change type here or become untyped
// again.
ZORMatTreeValue &ZORMatTreeValue::operator=(const ZORMatTreeValue &other) {
  ZORBaseUnknown::operator=(other);
  _Type = other._Type;
  return *this;
}

ZORMatTreeValue::~ZORMatTreeValue() = default;

ZORMetaClass *ZORMatTreeValue::MetaObject() {
  ZORMetaClass *meta = meta_object.load(std::memory_order_acquire);
  if (!meta) {
    // Every thread that gets here receives the same registered object, so
    // concurrent stores all write the same pointer.
    meta = fct_RetrieveMetaObject("ZORMatTreeValue", ZORTypeOfClass_Implementation,
                                  ZORBaseUnknown::MetaObject(), "ZORnull", "ZORMatAlgo",
                                  sizeof(ZORMatTreeValue));
    // Pairs with the acquire load above: a thread that sees the pointer also sees the registered
    // object's contents.
    meta_object.store(meta, std::memory_order_release);
  }
  return meta;
}

ZORMetaClass *ZORMatTreeValue::GetMetaObject() const { return MetaObject(); }

const GUID &ZORMatTreeValue::ClassId() { return MetaObject()->GetClassId(); }

const char *ZORMatTreeValue::ClassName() { return MetaObject()->GetClassName(); }

const char *ZORMatTreeValue::IsA() const { return ClassName(); }

int ZORMatTreeValue::IsAKindOf(const char *name) const {
  return MetaObject()->IsAKindOf(name);
}

ZORBaseUnknown *ZORMatTreeValue::CreateItself() { return nullptr; }

// Leaves the hash argument unwritten.
unsigned char ZORMatTreeValue::GetIdentityHash(std::size_t & /*hash*/) { return 0; }

HRESULT ZORMatTreeValue::SetType(ZORMatTreeValueType type) {
  // Even repeating the current type fails once it is set.
  if (_Type != ZORMatTreeValueType_Untyped)
    return E_FAIL;
  _Type = type;
  return S_OK;
}

unsigned char ZORMatTreeValue::HaveSameType(ZORMatTreeValue *other) {
  // Two untyped values match; null gives 0.
  return other && other->_Type == _Type ? 1 : 0;
}
