/*
 * Plays the client's side of a tree from a scenario, in which objects and connections are plain
 * integer indices. The client creates the connections up front and the values on demand, and each
 * value answers by looking up its object in the scenario and asking the client for further values.
 * The way back, from pointers to indices, lets results be compared with a model as integers.
 */
#include "FuzzClient.h"

#include <string>

namespace zorfuzz {

FuzzValue::FuzzValue(FuzzClient &client, int object, bool hashed)
    : _Client(client), _Object(object), _Hashed(hashed) {}

HRESULT FuzzValue::GetSonValues(ValueVector &sonValues) {
  for (int son : _Client.Scenario().objects[_Object].sons)
    sonValues.push_back(_Client.MakeValue(son));
  return S_OK;
}

unsigned char FuzzValue::HasSonValues() {
  return AnswersHasSonValues(_Client.Scenario().objects[_Object]) ? 1 : 0;
}

unsigned char FuzzValue::IsValidRoot() {
  return _Client.Scenario().objects[_Object].validRoot ? 1 : 0;
}

// Any kind other than the covering one gets the core list. Connections and paths are appended in
// scenario order by two separate loops, so an entry's position is all that ties a connection to
// its path. Null indices in the scenario come out as null entries.
HRESULT FuzzValue::GetMatConnections(const ZORUnicodeString &kind,
                                     ConnectionVector &connections,
                                     std::vector<ValueVector> &paths) {
  const FuzzScenario &scenario = _Client.Scenario();
  const ConnectionList &list = kind == ZORUnicodeString("dsc_mat_cnx_Covering")
                                   ? scenario.covering
                                   : scenario.core;
  for (int connection : list.connections)
    connections.emplace_back(_Client.Connection(connection));
  for (const std::vector<int> &objects : list.paths) {
    ValueVector path;
    for (int object : objects)
      path.push_back(_Client.MakeValue(object));
    paths.push_back(std::move(path));
  }
  return S_OK;
}

HRESULT FuzzValue::QueryValueInterface(const GUID &, void **) { return E_NOINTERFACE; }

unsigned char FuzzValue::IsSameAs(ZORMatTreeValue *other) {
  // Identity is the object's index, not the address, so two value objects made for one object
  // count as the same.
  return ObjectOf(other) == _Object ? 1 : 0;
}

HRESULT FuzzValue::GetDisplayName(ZORUnicodeString &name) {
  name = ZORUnicodeString("object " + std::to_string(_Object));
  return S_OK;
}

ZOROmbObjectInContext *FuzzValue::ComputeCOIC(ZORMatTreeStructure *) { return nullptr; }

unsigned char FuzzValue::GetIdentityHash(std::size_t &hash) {
  if (!_Hashed)
    return 0;
  // The modulo makes different objects collide on purpose: with a modulo of 4, objects 3 and 7
  // both hash to 3. Equal objects still hash alike. The modulo must not be zero.
  hash = static_cast<std::size_t>(_Object) % _Client.Scenario().hashModulo;
  return 1;
}

FuzzClient::FuzzClient(const FuzzScenario &scenario) : _Scenario(scenario) {
  for (int index = 0; index < scenario.connectionCount; ++index) {
    _Connections.push_back(ZOROmxSR<ZORBaseUnknown>::Adopt(new ZORBaseUnknown));
    // The raw pointer can serve as a key because the reference held in the vector keeps the
    // connection alive, so its address is not reused.
    _IndexOfConnection[_Connections.back().get()] = index;
  }
}

ZOROmxSR<ZORMatTreeValue> FuzzClient::MakeValue(int object) {
  if (object == kNullObject)
    return nullptr;
  // Without the flag, every call makes a new value object, so callers can't rely on pointer
  // equality. With it, the first value is kept and handed out again, along with the hashing choice
  // made at its creation.
  if (!_Scenario.objects[object].oneValueObject)
    return ZOROmxSR<ZORMatTreeValue>::Adopt(
        new FuzzValue(*this, object, NextValueIsHashed(object)));
  ZOROmxSR<ZORMatTreeValue> &shared = _OneValueObjects[object];
  if (!shared)
    shared = ZOROmxSR<ZORMatTreeValue>::Adopt(
        new FuzzValue(*this, object, NextValueIsHashed(object)));
  return shared;
}

ZORBaseUnknown *FuzzClient::Connection(int index) const {
  return index == kNullConnection ? nullptr : _Connections[index].get();
}

int FuzzClient::IndexOf(ZORBaseUnknown *connection) const {
  if (!connection)
    return kNullConnection;
  const auto found = _IndexOfConnection.find(connection);
  // A connection that this client did not make gets an index of its own, distinct from null, so a
  // stray pointer shows up in a comparison.
  return found == _IndexOfConnection.end() ? kForeignConnection : found->second;
}

std::vector<int> FuzzClient::IndicesOf(const ConnectionVector &connections) const {
  std::vector<int> indices;
  for (const ZOROmxSR<ZORBaseUnknown> &connection : connections)
    indices.push_back(IndexOf(connection.get()));
  return indices;
}

std::vector<std::pair<int, int>>
FuzzClient::PairsOf(const ValueVector &values,
                    const ConnectionVector &connections) const {
  std::vector<std::pair<int, int>> pairs;
  for (std::size_t i = 0; i < values.size() && i < connections.size(); ++i)
    pairs.emplace_back(ObjectOf(values[i].get()), IndexOf(connections[i].get()));
  // Vectors of unequal length leave a marker pair at the end: 3 values and 2 connections give two
  // pairs plus the marker, so the surplus isn't silently dropped.
  if (values.size() != connections.size())
    pairs.emplace_back(kOutOfStep, kOutOfStep);
  return pairs;
}

bool FuzzClient::NextValueIsHashed(int object) {
  switch (_Scenario.objects[object].hashMode) {
  case HashMode::Always:
    return true;
  case HashMode::EveryOtherValue:
    // The count is shared by all objects in this mode, so hashed and unhashed values may mix even
    // for one object. Only values actually created advance it.
    return ++_ValuesMade % 2 == 0;
  case HashMode::Never:
    break;
  }
  return false;
}

int ObjectOf(ZORMatTreeValue *value) {
  // The cast yields null for a null value as well as for one of another type, and both map to the
  // null object.
  auto *fuzzValue = dynamic_cast<FuzzValue *>(value);
  return fuzzValue ? fuzzValue->Object() : kNullObject;
}

} // namespace zorfuzz
