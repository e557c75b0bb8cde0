/*
 * Keeps one metaclass per class name in a process-wide map guarded by a mutex.
 * fct_RetrieveMetaObject looks a name up under the lock and builds the entry if there is none; the
 * constructor hashes the name into the class identifier. IsAKindOf then follows the base pointers
 * without the lock, since nothing changes a metaclass after construction.
 */
#include "ZORMetaClass.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

// FNV-1a, folded into the fields of a GUID: a stable identifier per name.
GUID ClassIdOfName(const char *name) {
  std::uint64_t low = 0xcbf29ce484222325ull;
  std::uint64_t high = 0x84222325cbf29ce4ull;
  // Both halves take in each byte, and high also adds the low just updated, so changing the
  // constants or the order of these two lines changes the identifiers.
  for (const char *c = name; *c; ++c) {
    low = (low ^ static_cast<unsigned char>(*c)) * 0x100000001b3ull;
    high = (high ^ static_cast<unsigned char>(*c)) * 0x1000193ull + low;
  }
  GUID id{};
  id.Data1 = static_cast<std::uint32_t>(high >> 32);
  id.Data2 = static_cast<std::uint16_t>(high >> 16);
  id.Data3 = static_cast<std::uint16_t>(high);
  // Shifts, not a memory copy, so the bytes come out the same whatever the machine's byte order.
  for (int i = 0; i < 8; ++i)
    id.Data4[i] = static_cast<std::uint8_t>(low >> (8 * i));
  return id;
}

// A std::string must not be built from a null pointer.
const char *OrEmpty(const char *text) { return text ? text : ""; }

struct Registry {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<ZORMetaClass>> byName;
};

Registry &TheRegistry() {
  static Registry registry; // constructed once, thread-safely
  return registry;
}

} // namespace

ZORMetaClass::ZORMetaClass(const char *className, ENUMTypeOfClass typeOfClass,
                           ZORMetaClass *baseMetaClass, const char *extendedClassName,
                           const char *frameworkName, std::size_t classSize)
    : _ClassId(ClassIdOfName(OrEmpty(className))), _ClassName(OrEmpty(className)),
      _TypeOfClass(typeOfClass), _pBaseMetaClass(baseMetaClass),
      _ExtendedClassName(OrEmpty(extendedClassName)),
      _FrameworkName(OrEmpty(frameworkName)), _ClassSize(classSize) {}

int ZORMetaClass::IsAKindOf(const char *name) const {
  if (!name)
    return 0;
  for (const ZORMetaClass *meta = this; meta; meta = meta->_pBaseMetaClass)
    if (meta->_ClassName == name)
      return 1;
  return 0;
}

ZORMetaClass *fct_RetrieveMetaObject(const char *className, ENUMTypeOfClass typeOfClass,
                                     ZORMetaClass *baseMetaClass,
                                     const char *extendedClassName,
                                     const char *frameworkName, std::size_t classSize) {
  if (!className)
    return nullptr;
  Registry &registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // For a new name operator[] inserts an empty slot, filled below under the same lock. The map
  // owns a pointer, so the metaclass keeps its address as entries are added.
  std::unique_ptr<ZORMetaClass> &slot = registry.byName[className];
  if (!slot)
    slot = std::make_unique<ZORMetaClass>(className, typeOfClass, baseMetaClass,
                                          extendedClassName, frameworkName, classSize);
  return slot.get();
}
