// The benchmarks' clients: values over a BenchModel. The fresh client makes
// new value objects on every call, as a client that wraps its objects on
// demand; the lean one hands out one cached value object per object, so
// that what remains is the library's own cost.
#pragma once

#include <vector>

#include "BenchModel.h"
#include "ZORMatCoreAndCoveringTree.h"

namespace zorbench {

enum class ClientKind { Fresh, Lean };

class BenchClient {
public:
  /// `hashing`: whether values answer GetIdentityHash.
  BenchClient(const BenchModel &model, ClientKind kind, bool hashing);
  ~BenchClient();
  BenchClient(const BenchClient &) = delete;
  BenchClient &operator=(const BenchClient &) = delete;

  /// The value of `object`, one reference held.
  ZOROmxSR<ZORMatTreeValue> ValueOf(ObjectId object) const;

  const BenchModel &Model() const { return _Model; }
  bool Hashing() const { return _Hashing; }
  /// The connection that ends on the n-th covering or core target.
  const std::vector<ZOROmxSR<ZORBaseUnknown>> &CoveringConnections() const {
    return _Coverings;
  }
  const std::vector<ZOROmxSR<ZORBaseUnknown>> &CoreConnections() const { return _Cores; }

private:
  const BenchModel &_Model;
  const ClientKind _Kind;
  const bool _Hashing;
  std::vector<ZOROmxSR<ZORMatTreeValue>> _Cached;
  std::vector<ZOROmxSR<ZORBaseUnknown>> _Coverings;
  std::vector<ZOROmxSR<ZORBaseUnknown>> _Cores;
};

/// A value of a BenchClient: one object of its model.
class BenchValue : public ZORMatTreeValue {
public:
  BenchValue(const BenchClient &client, ObjectId object);

  HRESULT GetSonValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &sonValues) override;
  unsigned char HasSonValues() override;
  unsigned char IsValidRoot() override;
  HRESULT
  GetMatConnections(const ZORUnicodeString &kind,
                    std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
                    std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths) override;
  HRESULT QueryValueInterface(const GUID &iid, void **ppInterface) override;
  unsigned char IsSameAs(ZORMatTreeValue *other) override;
  HRESULT GetDisplayName(ZORUnicodeString &name) override;
  ZOROmbObjectInContext *ComputeCOIC(ZORMatTreeStructure *node) override;
  unsigned char GetIdentityHash(std::size_t &hash) override;

  ObjectId Object() const { return _Object; }

private:
  const BenchClient &_Client;
  const ObjectId _Object;
};

} // namespace zorbench
