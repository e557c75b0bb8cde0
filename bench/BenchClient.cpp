/*
 * Serves a BenchModel through the value interface that a build queries: each value pairs its
 * client with an object number and answers from the model's arrays. Sons and path members all come
 * from ValueOf, which picks between cached and new values. Values keep a plain reference to their
 * client, and the client one to its model, so the model must outlive the client and the client its
 * values.
 */
#include "BenchClient.h"

#include <string>

namespace zorbench {

BenchClient::BenchClient(const BenchModel &model, ClientKind kind, bool hashing)
    : _Model(model), _Kind(kind), _Hashing(hashing) {
  // The cache is indexed by object number, so it is filled in ascending order for the whole model.
  if (_Kind == ClientKind::Lean)
    for (ObjectId object = 0; object < _Model.sons.size(); ++object)
      _Cached.push_back(ZOROmxSR<ZORMatTreeValue>::Adopt(new BenchValue(*this, object)));
  for (std::size_t index = 0; index < _Model.coveringTargets.size(); ++index)
    _Coverings.push_back(ZOROmxSR<ZORBaseUnknown>::Adopt(new ZORBaseUnknown));
  for (std::size_t index = 0; index < _Model.coreTargets.size(); ++index)
    _Cores.push_back(ZOROmxSR<ZORBaseUnknown>::Adopt(new ZORBaseUnknown));
}

BenchClient::~BenchClient() = default;

ZOROmxSR<ZORMatTreeValue> BenchClient::ValueOf(ObjectId object) const {
  if (_Kind == ClientKind::Lean)
    return _Cached[object];
  return ZOROmxSR<ZORMatTreeValue>::Adopt(new BenchValue(*this, object));
}

BenchValue::BenchValue(const BenchClient &client, ObjectId object)
    : _Client(client), _Object(object) {}

HRESULT BenchValue::GetSonValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &sonValues) {
  for (ObjectId son : _Client.Model().sons[_Object])
    sonValues.push_back(_Client.ValueOf(son));
  return S_OK;
}

unsigned char BenchValue::HasSonValues() {
  return _Client.Model().sons[_Object].empty() ? 0 : 1;
}

unsigned char BenchValue::IsValidRoot() { return _Object == 0 ? 1 : 0; }

HRESULT
BenchValue::GetMatConnections(
    const ZORUnicodeString &kind, std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
    std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths) {
  // A kind other than the core one gets the coverings. The answer does not depend on _Object:
  // paths start at the model's root whichever value is asked.
  const bool core = kind == ZORUnicodeString("dsc_mat_cnx_Core");
  const BenchModel &model = _Client.Model();
  const std::vector<ObjectId> &targets = core ? model.coreTargets : model.coveringTargets;
  const auto &ends = core ? _Client.CoreConnections() : _Client.CoveringConnections();
  for (std::size_t index = 0; index < targets.size(); ++index) {
    connections.push_back(ends[index]);
    std::vector<ZOROmxSR<ZORMatTreeValue>> path;
    for (ObjectId object : model.PathTo(targets[index]))
      path.push_back(_Client.ValueOf(object));
    paths.push_back(std::move(path));
  }
  return S_OK;
}

HRESULT BenchValue::QueryValueInterface(const GUID &, void **) { return E_NOINTERFACE; }

unsigned char BenchValue::IsSameAs(ZORMatTreeValue *other) {
  if (other == this)
    return 1;
  // Two fresh values of one object have different addresses, so sameness goes by client and object
  // number. A null or foreign value fails the cast and gives 0.
  auto *value = dynamic_cast<BenchValue *>(other);
  return value && &value->_Client == &_Client && value->_Object == _Object ? 1 : 0;
}

HRESULT BenchValue::GetDisplayName(ZORUnicodeString &name) {
  name = ZORUnicodeString(std::to_string(_Object));
  return S_OK;
}

ZOROmbObjectInContext *BenchValue::ComputeCOIC(ZORMatTreeStructure *) { return nullptr; }

unsigned char BenchValue::GetIdentityHash(std::size_t &hash) {
  if (!_Client.Hashing())
    return 0;
  // Values that IsSameAs equates hash alike, since both go by the object number.
  hash = _Object;
  return 1;
}

} // namespace zorbench
