#include "client/OccurrenceValue.h"

#include <algorithm>

#include "client/MaterialConnection.h"
#include "client/Progress.h"

namespace matvisu {

namespace {
constexpr const char *kCoreKind = "dsc_mat_cnx_Core";
constexpr const char *kCoveringKind = "dsc_mat_cnx_Covering";
} // namespace

ZOROmxSR<OccurrenceValue> OccurrenceValue::Make(std::shared_ptr<const Model> model,
                                                InstancePath path) {
  const std::size_t reference = model->ReferenceAt(path);
  return ZOROmxSR<OccurrenceValue>::Adopt(
      new OccurrenceValue(std::move(model), std::move(path), reference));
}

OccurrenceValue *OccurrenceValue::From(ZORMatTreeValue *value) {
  return dynamic_cast<OccurrenceValue *>(value);
}

OccurrenceValue::OccurrenceValue(std::shared_ptr<const Model> model, InstancePath path,
                                 std::size_t reference)
    : _Model(std::move(model)), _Path(std::move(path)), _Reference(reference) {
  Progress::Advance();
}

ZOROmxSR<OccurrenceValue> OccurrenceValue::Son(std::size_t instance) const {
  InstancePath path;
  path.reserve(_Path.size() + 1); // one allocation, not a copy and a regrowth
  path.assign(_Path.begin(), _Path.end());
  path.push_back(instance);
  return ZOROmxSR<OccurrenceValue>::Adopt(
      new OccurrenceValue(_Model, std::move(path),
                          _Model->references[_Reference].instances[instance].reference));
}

HRESULT OccurrenceValue::GetSonValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &sonValues) {
  const std::size_t count = _Model->references[_Reference].instances.size();
  for (std::size_t instance = 0; instance < count; ++instance)
    sonValues.emplace_back(Son(instance).get());
  return S_OK;
}

unsigned char OccurrenceValue::HasSonValues() {
  return _Model->references[_Reference].IsLeaf() ? 0 : 1;
}

unsigned char OccurrenceValue::IsValidRoot() { return _Path.empty() ? 1 : 0; }

HRESULT OccurrenceValue::GetMatConnections(
    const ZORUnicodeString &kind, std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
    std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths) {
  if (kind == ZORUnicodeString(kCoreKind)) {
    std::vector<ZOROmxSR<ZORMatTreeValue>> way;
    AppendCores(way, connections, paths);
  } else if (kind == ZORUnicodeString(kCoveringKind)) {
    AppendCoverings(connections, paths);
  }
  return S_OK;
}

// Walks every occurrence below this one; `way` holds the values from the
// occurrence asked down to this one.
void OccurrenceValue::AppendCores(
    std::vector<ZOROmxSR<ZORMatTreeValue>> &way,
    std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
    std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths) {
  way.emplace_back(this);
  const matvisu::Reference &reference = _Model->references[_Reference];
  if (reference.core) {
    connections.push_back(ZOROmxSR<ZORBaseUnknown>::Adopt(new MaterialConnection(
        ConnectionKind::Core, *reference.core, _Reference, _Path)));
    paths.push_back(way);
  }
  for (std::size_t instance = 0; instance < reference.instances.size(); ++instance) {
    ZOROmxSR<OccurrenceValue> son = Son(instance);
    son->AppendCores(way, connections, paths);
    if (reference.instances[instance].core) {
      way.emplace_back(son.get());
      son->AppendInstanceCore(_Reference, way, connections, paths);
      way.pop_back();
    }
  }
  way.pop_back();
}

// Coverings come in the file's order, in which neighbours often share
// their upper levels: the values of the previous covering's way are used
// again where the paths agree, instead of being made anew.
// After the reference's core (the walk below this occurrence has handed it
// already), so that the library keeps this one where both end. `way` ends
// with this value.
void OccurrenceValue::AppendInstanceCore(
    std::size_t assembly, const std::vector<ZOROmxSR<ZORMatTreeValue>> &way,
    std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
    std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths) {
  const std::size_t instance = _Path.back();
  connections.push_back(ZOROmxSR<ZORBaseUnknown>::Adopt(MaterialConnection::InstanceCore(
      *_Model->references[assembly].instances[instance].core, assembly, instance,
      _Path)));
  paths.push_back(way);
}

void OccurrenceValue::AppendCoverings(
    std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
    std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths) {
  std::vector<ZOROmxSR<OccurrenceValue>> way{ZOROmxSR<OccurrenceValue>(this)};
  for (std::size_t index = 0; index < _Model->coverings.size(); ++index) {
    const Covering &covering = _Model->coverings[index];
    if (covering.path.size() < _Path.size() ||
        !std::equal(_Path.begin(), _Path.end(), covering.path.begin()))
      continue;
    std::size_t shared = 1; // values of `way` that the covering's path goes through
    while (shared < way.size() && _Path.size() + shared - 1 < covering.path.size() &&
           covering.path[_Path.size() + shared - 1] == way[shared]->_Path.back())
      ++shared;
    way.resize(shared);
    while (_Path.size() + way.size() - 1 < covering.path.size())
      way.push_back(way.back()->Son(covering.path[_Path.size() + way.size() - 1]));
    connections.push_back(ZOROmxSR<ZORBaseUnknown>::Adopt(new MaterialConnection(
        ConnectionKind::Covering, covering.material, index, covering.path)));
    paths.emplace_back();
    for (const ZOROmxSR<OccurrenceValue> &value : way)
      paths.back().emplace_back(value.get());
  }
}

HRESULT OccurrenceValue::QueryValueInterface(const GUID &iid, void **ppInterface) {
  // A sub-object of a part answers as a part: it has a shape, no sons.
  const bool part = !_Model->IsAssembly(_Reference);
  if (!ppInterface || (iid != (part ? IID_MatvisuPart : IID_MatvisuAssembly) &&
                       iid != IID_MatvisuOccurrence))
    return E_NOINTERFACE;
  AddRef();
  *ppInterface = static_cast<IUnknown *>(this);
  return S_OK;
}

unsigned char OccurrenceValue::IsSameAs(ZORMatTreeValue *other) {
  const OccurrenceValue *occurrence = From(other);
  return occurrence && occurrence->_Model == _Model && occurrence->_Path == _Path ? 1 : 0;
}

HRESULT OccurrenceValue::GetDisplayName(ZORUnicodeString &name) {
  name = ZORUnicodeString(_Model->OccurrenceName(_Path));
  return S_OK;
}

ZOROmbObjectInContext *OccurrenceValue::ComputeCOIC(ZORMatTreeStructure * /*node*/) {
  std::vector<ZOROmxSR<ZORBaseUnknown>> way;
  if (!_Path.empty()) {
    ZOROmxSR<OccurrenceValue> upper = Make(_Model, {});
    for (std::size_t level = 0; level + 1 < _Path.size(); ++level) {
      way.emplace_back(upper.get());
      upper = upper->Son(_Path[level]);
    }
    way.emplace_back(upper.get());
  }
  way.emplace_back(this);
  return new ZOROmbObjectInContext(std::move(way));
}

unsigned char OccurrenceValue::GetIdentityHash(std::size_t &hash) {
  hash = InstancePathHash()(_Path);
  return 1;
}

} // namespace matvisu
