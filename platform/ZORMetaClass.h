// Class descriptions of the component platform.
#pragma once

#include <cstddef>
#include <string>

#include "ZORPlatformExport.h"
#include "ZORTypes.h"

/// Kinds of class a metaclass can describe.
enum ENUMTypeOfClass : int {
  ZORTypeOfClass_Interface = 0,
  ZORTypeOfClass_Implementation = 1,
  ZORTypeOfClass_Extension = 2,
};

/// The platform's description of a class: identifier, name, base class and
/// where it comes from. Metaclasses are made by fct_RetrieveMetaObject and
/// live until the process ends; nobody releases them.
class ZORPLATFORM_API ZORMetaClass {
public:
  ZORMetaClass(const char *className, ENUMTypeOfClass typeOfClass,
               ZORMetaClass *baseMetaClass, const char *extendedClassName,
               const char *frameworkName, std::size_t classSize);
  ZORMetaClass(const ZORMetaClass &) = delete;
  ZORMetaClass &operator=(const ZORMetaClass &) = delete;

  /// The class identifier, derived from the class name, so that it is the
  /// same in every run.
  const GUID &GetClassId() const { return _ClassId; }
  const char *GetClassName() const { return _ClassName.c_str(); }
  ENUMTypeOfClass GetTypeOfClass() const { return _TypeOfClass; }
  /// The base class's metaclass, or null for a root class.
  ZORMetaClass *GetBaseMetaClass() const { return _pBaseMetaClass; }
  const char *GetExtendedClassName() const { return _ExtendedClassName.c_str(); }
  const char *GetFrameworkName() const { return _FrameworkName.c_str(); }
  std::size_t GetClassSize() const { return _ClassSize; }

  /// Nonzero when this class is `name` or derives from it; 0 for null.
  int IsAKindOf(const char *name) const;

private:
  GUID _ClassId;
  std::string _ClassName;
  ENUMTypeOfClass _TypeOfClass;
  ZORMetaClass *_pBaseMetaClass;
  std::string _ExtendedClassName;
  std::string _FrameworkName;
  std::size_t _ClassSize;
};

/// The metaclass registered for `className`, made on the first request from
/// the other arguments; later requests for the same name return the same
/// object and ignore them. Safe when several threads ask at once. Returns
/// null for a null name.
ZORPLATFORM_API ZORMetaClass *
fct_RetrieveMetaObject(const char *className, ENUMTypeOfClass typeOfClass,
                       ZORMetaClass *baseMetaClass, const char *extendedClassName,
                       const char *frameworkName, std::size_t classSize);
