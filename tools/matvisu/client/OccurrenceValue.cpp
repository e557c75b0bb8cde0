#include "client/OccurrenceValue.h"

#include <algorithm>
#include <typeinfo>

#include "client/MaterialConnection.h"
#include "client/Progress.h"

namespace matvisu {

// A build makes a value for nearly every occurrence: one of glibc's blocks
// of 96 bytes holds it.
static_assert(sizeof(OccurrenceValue) <= 88, "an occurrence's value outgrew its block");

namespace {
constexpr const char *kCoreKind = "dsc_mat_cnx_Core";
constexpr const char *kCoveringKind = "dsc_mat_cnx_Covering";
} // namespace

ZOROmxSR<OccurrenceValue> OccurrenceValue::Make(std::shared_ptr<const Model> model,
                                                InstancePath path) {
  auto value = ZOROmxSR<OccurrenceValue>::Adopt(new OccurrenceValue(std::move(model)));
  for (std::size_t instance : path)
    value = value->Son(instance);
  return value;
}

OccurrenceValue *OccurrenceValue::OfNode(ZORMatTreeStructure *node) {
  if (!node)
    return nullptr;
  // A node's own value, when it is one, is the nearest: no interface asked.
  ZORMatTreeValue *own = node->GetValue();
  if (own && typeid(*own) == typeid(OccurrenceValue))
    return static_cast<OccurrenceValue *>(own);
  // Only this class answers IID_MatvisuOccurrence, with itself.
  return static_cast<OccurrenceValue *>(node->FindUpwardTreeValue(IID_MatvisuOccurrence));
}

OccurrenceValue::OccurrenceValue(std::shared_ptr<const Model> model)
    : _SharedModel(std::move(model)), _Model(_SharedModel.get()),
      _Reference(_Model->root), _Hash(InstancePathHash()({})) {
  Progress::Advance();
}

// The father's hash and the instance, mixed as InstancePathHash mixes each
// step: equal paths hash equally.
OccurrenceValue::OccurrenceValue(const OccurrenceValue &father, std::size_t instance)
    : _Model(father._Model), _Father(const_cast<OccurrenceValue *>(&father)),
      _Instance(static_cast<std::uint32_t>(instance)), _Depth(father._Depth + 1),
      _Reference(
          father._Model->references[father._Reference].instances[instance].reference),
      _Hash(father._Hash ^ (instance + 0x9e3779b97f4a7c15u + (father._Hash << 6) +
                            (father._Hash >> 2))) {
  Progress::Advance();
}

InstancePath OccurrenceValue::Path() const {
  InstancePath path(_Depth);
  std::size_t level = _Depth;
  for (const OccurrenceValue *value = this; value->_Father; value = value->_Father.get())
    path[--level] = value->_Instance;
  return path;
}

bool OccurrenceValue::HasPath(const InstancePath &path) const {
  if (path.size() != _Depth)
    return false;
  std::size_t level = _Depth;
  for (const OccurrenceValue *value = this; value->_Father; value = value->_Father.get())
    if (path[--level] != value->_Instance)
      return false;
  return true;
}

ZOROmxSR<OccurrenceValue> OccurrenceValue::Son(std::size_t instance) const {
  return ZOROmxSR<OccurrenceValue>::Adopt(new OccurrenceValue(*this, instance));
}

// Made in place, each with the one reference the vector keeps: no regrowth,
// no count changed twice.
HRESULT OccurrenceValue::GetSonValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &sonValues) {
  const std::size_t count = _Model->references[_Reference].instances.size();
  sonValues.reserve(sonValues.size() + count);
  for (std::size_t instance = 0; instance < count; ++instance)
    sonValues.push_back(
        ZOROmxSR<ZORMatTreeValue>::Adopt(new OccurrenceValue(*this, instance)));
  return S_OK;
}

unsigned char OccurrenceValue::HasSonValues() {
  return _Model->references[_Reference].IsLeaf() ? 0 : 1;
}

unsigned char OccurrenceValue::IsValidRoot() { return _Father ? 0 : 1; }

// What a walk for cores carries: the values from the occurrence asked down
// to the one walked, which references reach a core, and the answer.
struct OccurrenceValue::CoreWalk {
  // Borrowed: the occurrence asked and the walk's frames hold each value
  // while it is on the way; the paths take references of their own.
  std::vector<ZORMatTreeValue *> way;
  std::vector<std::size_t> cores; // per reference: the cores on it and below it
  std::vector<ZOROmxSR<ZORBaseUnknown>> &connections;
  std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths;
};

HRESULT OccurrenceValue::GetMatConnections(
    const ZORUnicodeString &kind, std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
    std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths) {
  if (kind == ZORUnicodeString(kCoreKind)) {
    CoreWalk walk{{}, CoresPerReference(*_Model), connections, paths};
    // Counted first: a vector of a million paths grown by doubling would be
    // copied over and over, and its old blocks freed into the heap.
    connections.reserve(connections.size() + walk.cores[_Reference]);
    paths.reserve(paths.size() + walk.cores[_Reference]);
    AppendCores(walk);
  } else if (kind == ZORUnicodeString(kCoveringKind)) {
    AppendCoverings(connections, paths);
  }
  return S_OK;
}

// Per reference, the cores the walk below one of its occurrences hands: its
// own, and for each instance the instance's own and those below it. The
// walk makes no value below an occurrence that reaches none.
std::vector<std::size_t> OccurrenceValue::CoresPerReference(const Model &model) {
  constexpr std::size_t kNotCounted = static_cast<std::size_t>(-1);
  std::vector<std::size_t> cores(model.references.size(), kNotCounted);
  auto count = [&](auto &self, std::size_t reference) -> std::size_t {
    if (cores[reference] == kNotCounted) {
      const matvisu::Reference &walked = model.references[reference];
      std::size_t found = walked.core ? 1 : 0;
      for (const matvisu::Instance &son : walked.instances)
        found += (son.core ? 1 : 0) + self(self, son.reference);
      cores[reference] = found;
    }
    return cores[reference];
  };
  for (std::size_t reference = 0; reference < model.references.size(); ++reference)
    count(count, reference);
  return cores;
}

// Walks every occurrence below this one that a core reaches.
void OccurrenceValue::AppendCores(CoreWalk &walk) {
  walk.way.push_back(this);
  const matvisu::Reference &reference = _Model->references[_Reference];
  if (reference.core) {
    walk.connections.push_back(ZOROmxSR<ZORBaseUnknown>::Adopt(
        new MaterialConnection(ConnectionKind::Core, *reference.core, _Reference, this)));
    walk.paths.emplace_back(walk.way.begin(), walk.way.end());
  }
  for (std::size_t instance = 0; instance < reference.instances.size(); ++instance) {
    const matvisu::Instance &son = reference.instances[instance];
    if (!son.core && walk.cores[son.reference] == 0)
      continue;
    ZOROmxSR<OccurrenceValue> value = Son(instance);
    value->AppendCores(walk);
    if (son.core) {
      walk.way.push_back(value.get());
      value->AppendInstanceCore(_Reference, walk);
      walk.way.pop_back();
    }
  }
  walk.way.pop_back();
}

// After the reference's core (the walk below this occurrence has handed it
// already), so that the library keeps this one where both end. The walk's
// way ends with this value.
void OccurrenceValue::AppendInstanceCore(std::size_t assembly, CoreWalk &walk) {
  walk.connections.push_back(
      ZOROmxSR<ZORBaseUnknown>::Adopt(MaterialConnection::InstanceCore(
          *_Model->references[assembly].instances[_Instance].core, assembly, _Instance,
          this)));
  walk.paths.emplace_back(walk.way.begin(), walk.way.end());
}

// Coverings come in the file's order, in which neighbours often share
// their upper levels: the values of the previous covering's way are used
// again where the paths agree, instead of being made anew.
void OccurrenceValue::AppendCoverings(
    std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
    std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths) {
  const InstancePath here = Path();
  std::vector<ZOROmxSR<OccurrenceValue>> way{ZOROmxSR<OccurrenceValue>(this)};
  for (std::size_t index = 0; index < _Model->coverings.size(); ++index) {
    const Covering &covering = _Model->coverings[index];
    if (covering.path.size() < here.size() ||
        !std::equal(here.begin(), here.end(), covering.path.begin()))
      continue;
    std::size_t shared = 1; // values of `way` that the covering's path goes through
    while (shared < way.size() && here.size() + shared - 1 < covering.path.size() &&
           covering.path[here.size() + shared - 1] == way[shared]->_Instance)
      ++shared;
    way.resize(shared);
    while (here.size() + way.size() - 1 < covering.path.size())
      way.push_back(way.back()->Son(covering.path[here.size() + way.size() - 1]));
    connections.push_back(ZOROmxSR<ZORBaseUnknown>::Adopt(new MaterialConnection(
        ConnectionKind::Covering, covering.material, index, way.back().get())));
    paths.emplace_back();
    for (const ZOROmxSR<OccurrenceValue> &value : way)
      paths.back().emplace_back(value.get());
  }
}

HRESULT OccurrenceValue::QueryValueInterface(const GUID &iid, void **ppInterface) {
  // A sub-object of a part answers as a part: it has a shape, no sons.
  if (!ppInterface ||
      (iid != IID_MatvisuOccurrence &&
       iid != (_Model->IsAssembly(_Reference) ? IID_MatvisuAssembly : IID_MatvisuPart)))
    return E_NOINTERFACE;
  AddRef();
  *ppInterface = static_cast<IUnknown *>(this);
  return S_OK;
}

// Up both chains of fathers until they meet: equal instances at every level
// below the first father they share.
unsigned char OccurrenceValue::IsSameAs(ZORMatTreeValue *other) {
  // The class is final: its type alone tells, without a search of the
  // hierarchy.
  if (!other || typeid(*other) != typeid(OccurrenceValue))
    return 0;
  const auto *occurrence = static_cast<const OccurrenceValue *>(other);
  if (occurrence->_Model != _Model || occurrence->_Depth != _Depth ||
      occurrence->_Hash != _Hash)
    return 0;
  for (const OccurrenceValue *mine = this; mine != occurrence;
       mine = mine->_Father.get(), occurrence = occurrence->_Father.get())
    if (mine->_Instance != occurrence->_Instance)
      return 0;
  return 1;
}

HRESULT OccurrenceValue::GetDisplayName(ZORUnicodeString &name) {
  name = ZORUnicodeString(_Model->OccurrenceName(Path()));
  return S_OK;
}

// The values above this one are the way from the root.
ZOROmbObjectInContext *OccurrenceValue::ComputeCOIC(ZORMatTreeStructure * /*node*/) {
  std::vector<ZOROmxSR<ZORBaseUnknown>> way(_Depth + 1);
  std::size_t level = _Depth + 1;
  for (OccurrenceValue *value = this; value; value = value->_Father.get())
    way[--level] = value;
  return new ZOROmbObjectInContext(std::move(way));
}

unsigned char OccurrenceValue::GetIdentityHash(std::size_t &hash) {
  hash = _Hash;
  return 1;
}

} // namespace matvisu
