// The abstract value that every tree node carries.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZORBaseUnknown.h"
#include "ZORMatVisuAlgoExport.h"
#include "ZORMetaClass.h"
#include "ZOROmxSR.h"
#include "ZORTypes.h"
#include "ZORUnicodeString.h"

class ZORMatTreeStructure;
class ZOROmbObjectInContext;

/// Type tag of a value. 0 means "not typed yet"; every other value belongs to
/// client code, which defines its own enumerators or casts its own numbers.
enum ZORMatTreeValueType : std::int32_t {
  ZORMatTreeValueType_Untyped = 0,
};

/// A client object, seen by the tree library. Derive it to wrap one object
/// of your own object model; the library never makes values itself, it only
/// receives them (the root of a build, the values of connection paths, son
/// values) and holds them through counted references.
///
/// The library compares values only through IsSameAs (a second value object
/// that wraps the same client object is "the same"), except SetValue's
/// guard, which compares components.
class ZORMATVISUALGO_API ZORMatTreeValue : public ZORBaseUnknown {
public:
  /// Untyped (type 0).
  ZORMatTreeValue();
  /// A new component with `other`'s type.
  ZORMatTreeValue(const ZORMatTreeValue &other);
  /// Copies the type; the reference count stays this object's own.
  ZORMatTreeValue &operator=(const ZORMatTreeValue &other);
  ~ZORMatTreeValue() override;

  ZORMetaClass *GetMetaObject() const override;
  /// "ZORMatTreeValue".
  const char *IsA() const override;
  int IsAKindOf(const char *name) const override;

  /// The class's metaclass, looked up on first use; the same object for every
  /// caller, also when several threads ask first at once.
  static ZORMetaClass *MetaObject();
  static const GUID &ClassId();
  /// "ZORMatTreeValue".
  static const char *ClassName();
  /// Null: the class is abstract.
  static ZORBaseUnknown *CreateItself();

  // The eight operations every concrete value implements, in this order.

  /// Appends one value per son of the wrapped object, in the hierarchy's
  /// order, each with its own reference. Null entries are allowed (the
  /// library skips them). The result is not examined.
  virtual HRESULT GetSonValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &sonValues) = 0;
  /// 1 when the wrapped object has sons that a completion should expand.
  virtual unsigned char HasSonValues() = 0;
  /// 1 when the value may be the root of a build.
  virtual unsigned char IsValidRoot() = 0;
  /// Appends the material connections of `kind` under this root value:
  /// connection i at `connections[i]` and its branch path (this root value
  /// first, the value of the object the connection ends on last) at
  /// `paths[i]`. Both vectors must grow by the same count; the build fails
  /// otherwise. The result is not examined.
  virtual HRESULT
  GetMatConnections(const ZORUnicodeString &kind,
                    std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
                    std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths) = 0;
  /// Stores in `*ppInterface` (null on entry) the wrapped object's interface
  /// `iid` as an IUnknown with one reference for the caller, or leaves it
  /// null. The result is not examined.
  virtual HRESULT QueryValueInterface(const GUID &iid, void **ppInterface) = 0;
  /// 1 when `other` (possibly null) denotes the same object as this value.
  /// Being about objects, the answer does not depend on which of two values
  /// is asked, nor on when; two values the same as a third are the same as
  /// each other. A build relies on it to ask no question twice.
  virtual unsigned char IsSameAs(ZORMatTreeValue *other) = 0;
  /// A readable name of the object, for diagnostics and tools. The library
  /// itself never calls it.
  virtual HRESULT GetDisplayName(ZORUnicodeString &name) = 0;
  /// The object in context that `node`, which holds this value, stands for.
  /// The library hands the pointer on untouched; whether it carries a
  /// reference for the caller is the client's contract.
  virtual ZOROmbObjectInContext *ComputeCOIC(ZORMatTreeStructure *node) = 0;

  /// Optional identity hash, for fast look-ups among many sons. Answer 1 and
  /// store a hash only if every two values that are IsSameAs each other get
  /// equal hashes; values with equal hashes are still confirmed with
  /// IsSameAs. The answer must not change: a node that keeps its sons'
  /// hashes keeps its own value's answer too, other nodes ask again whenever
  /// they need it. The default answers 0: the value is compared by IsSameAs
  /// alone.
  virtual unsigned char GetIdentityHash(std::size_t &hash);

protected:
  /// Types an untyped value: S_OK, or E_FAIL when it is typed already (the
  /// type then stays). Setting 0 leaves it untyped.
  HRESULT SetType(ZORMatTreeValueType type);
  /// 1 when `other` is not null and has the same type (two untyped values
  /// have the same type).
  unsigned char HaveSameType(ZORMatTreeValue *other);

  ZORMatTreeValueType _Type;

private:
  // Filled on first use; atomic, so that concurrent first uses do not race.
  static std::atomic<ZORMetaClass *> meta_object;
};
