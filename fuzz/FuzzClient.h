// The fuzz client: serves a scenario to the library through values, the way
// a modeller would, with the odd answers a scenario asks for.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "FuzzScenario.h"
#include "ZORMatCoreAndCoveringTree.h"

namespace zorfuzz {

using ValueVector = std::vector<ZOROmxSR<ZORMatTreeValue>>;
using ConnectionVector = std::vector<ZOROmxSR<ZORBaseUnknown>>;

class FuzzClient;

constexpr int kForeignConnection = -2;
constexpr int kOutOfStep = -3;

/// One object of a scenario. Every occurrence is a new value object unless
/// the object says otherwise, so component identity and IsSameAs differ.
class FuzzValue : public ZORMatTreeValue {
public:
  FuzzValue(FuzzClient &client, int object, bool hashed);

  int Object() const { return _Object; }

  HRESULT GetSonValues(ValueVector &sonValues) override;
  unsigned char HasSonValues() override;
  unsigned char IsValidRoot() override;
  HRESULT GetMatConnections(const ZORUnicodeString &kind, ConnectionVector &connections,
                            std::vector<ValueVector> &paths) override;
  HRESULT QueryValueInterface(const GUID &iid, void **ppInterface) override;
  unsigned char IsSameAs(ZORMatTreeValue *other) override;
  HRESULT GetDisplayName(ZORUnicodeString &name) override;
  ZOROmbObjectInContext *ComputeCOIC(ZORMatTreeStructure *node) override;
  unsigned char GetIdentityHash(std::size_t &hash) override;

private:
  FuzzClient &_Client;
  int _Object;
  bool _Hashed;
};

/// Owns the connections of a scenario and makes its values. It must outlive
/// every value it made.
class FuzzClient {
public:
  explicit FuzzClient(const FuzzScenario &scenario);

  const FuzzScenario &Scenario() const { return _Scenario; }
  /// A value for `object` with one reference for the caller; null for kNullObject.
  ZOROmxSR<ZORMatTreeValue> MakeValue(int object);
  /// The connection component of an index; null for kNullConnection.
  ZORBaseUnknown *Connection(int index) const;
  /// The index of a connection component; kNullConnection for null and
  /// kForeignConnection for a component this client never made.
  int IndexOf(ZORBaseUnknown *connection) const;
  /// IndexOf of each connection, in order.
  std::vector<int> IndicesOf(const ConnectionVector &connections) const;
  /// (object, connection index) of values and connections appended in step;
  /// when one vector is longer, a last pair (kOutOfStep, kOutOfStep), which
  /// no expected list holds.
  std::vector<std::pair<int, int>> PairsOf(const ValueVector &values,
                                           const ConnectionVector &connections) const;

private:
  bool NextValueIsHashed(int object);

  const FuzzScenario &_Scenario;
  ConnectionVector _Connections;
  std::map<ZORBaseUnknown *, int> _IndexOfConnection;
  std::map<int, ZOROmxSR<ZORMatTreeValue>> _OneValueObjects;
  unsigned _ValuesMade = 0;
};

/// The object of a fuzz value; kNullObject for null.
int ObjectOf(ZORMatTreeValue *value);

} // namespace zorfuzz
