#include "ZORMatCoreTree.h"

namespace {

// Sons of another class than the core tree's are passed over by every walk.
ZORMatCoreTree *AsCoreTree(const ZOROmxSR<ZORMatTreeStructure> &node) {
  return dynamic_cast<ZORMatCoreTree *>(node.get());
}

} // namespace

ZORMatCoreTree::ZORMatCoreTree(ZORMatTreeValue *value)
    : ZORMatTreeStructure(value), _HasDeco(0) {}

ZORMatCoreTree::~ZORMatCoreTree() { _spDeco = nullptr; }

ZORMatTreeStructure *ZORMatCoreTree::CreateTree(ZORMatTreeValue *value) {
  return new ZORMatCoreTree(value);
}

unsigned char ZORMatCoreTree::IsDeco() { return _HasDeco; }

ZORBaseUnknown *ZORMatCoreTree::GetDeco() {
  return ZOROmxSR<ZORBaseUnknown>(_spDeco).Detach();
}

HRESULT ZORMatCoreTree::AddBranchWithDecoCore(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                                              ZORBaseUnknown *connection) {
  HRESULT result = S_OK;
  ZOROmxSR<ZORMatTreeStructure> end = WalkBranch(path, result);
  if (!end)
    return result;
  ZORMatCoreTree *decorated = AsCoreTree(end);
  if (!decorated)
    return E_FAIL;
  decorated->_spDeco = connection;
  decorated->_HasDeco = 1;
  return S_OK;
}

HRESULT ZORMatCoreTree::SetRootAndFetchConnections(
    ZORMatTreeValue *rootValue, const char *kind,
    std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
    std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths) {
  if (!rootValue || !rootValue->IsValidRoot())
    return E_INVALIDARG;
  SetValue(rootValue);
  {
    const ZORUnicodeString kindName(kind);
    rootValue->GetMatConnections(kindName, connections, paths);
  }
  return connections.size() == paths.size() ? S_OK : E_FAIL;
}

HRESULT ZORMatCoreTree::BuildTree(ZORMatTreeValue *rootValue) {
  std::vector<ZOROmxSR<ZORBaseUnknown>> connections;
  std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> paths;
  const HRESULT result =
      SetRootAndFetchConnections(rootValue, "dsc_mat_cnx_Core", connections, paths);
  if (FAILED(result))
    return result;
  // Each path serves one branch: it is handed over, not copied.
  for (std::size_t index = 0; index < connections.size(); ++index)
    if (connections[index])
      AddBranchWithDecoCore(std::move(paths[index]), connections[index].get());
  CompleteUnderFirstDeco();
  return S_OK;
}

HRESULT ZORMatCoreTree::CompleteUnderFirstDeco() {
  if (IsDeco()) {
    if (!_spTValue)
      return E_FAIL;
    if (_Sons.empty() && !_spTValue->HasSonValues())
      return S_OK;
    return DoComplete();
  }
  HRESULT result = S_OK;
  for (const ZOROmxSR<ZORMatTreeStructure> &son : _Sons)
    if (ZORMatCoreTree *coreSon = AsCoreTree(son))
      if (FAILED(coreSon->CompleteUnderFirstDeco()))
        result = E_FAIL;
  return result;
}

HRESULT ZORMatCoreTree::DoComplete() {
  if (!_spTValue)
    return E_FAIL;
  if (_Sons.empty() && !_spTValue->HasSonValues())
    return S_OK;
  HRESULT result = S_OK;
  std::vector<ZOROmxSR<ZORMatTreeValue>> sonValues;
  _spTValue->GetSonValues(sonValues);
  for (const ZOROmxSR<ZORMatTreeValue> &sonValue : sonValues) {
    if (!sonValue)
      continue;
    // An object among its own descendants would make the completion endless.
    if (IsValueOnWayToRoot(sonValue.get())) {
      result = E_FAIL;
      continue;
    }
    ZOROmxSR<ZORMatTreeStructure> son =
        ZOROmxSR<ZORMatTreeStructure>::Adopt(CreateTree(sonValue.get()));
    if (!son) {
      result = E_FAIL;
      continue;
    }
    // A son value that has a node already is refused here; that node stays.
    AddSon(son.get());
  }
  for (std::size_t index = 0; index < _Sons.size(); ++index)
    if (ZORMatCoreTree *coreSon = AsCoreTree(_Sons[index]))
      if (FAILED(coreSon->DoComplete()))
        result = E_FAIL;
  return result;
}

unsigned char ZORMatCoreTree::IsFullyMaterialized() {
  if (IsDeco())
    return 1;
  if (!_spTValue)
    return 0;
  std::vector<ZOROmxSR<ZORMatTreeValue>> sonValues;
  _spTValue->GetSonValues(sonValues);
  bool everySonHasNode = true;
  for (const ZOROmxSR<ZORMatTreeValue> &sonValue : sonValues)
    if (sonValue &&
        !ZOROmxSR<ZORMatTreeStructure>::Adopt(LocateSonOfValue(sonValue.get())))
      everySonHasNode = false;
  if (!everySonHasNode)
    return 0;
  for (const ZOROmxSR<ZORMatTreeStructure> &son : _Sons)
    if (ZORMatCoreTree *coreSon = AsCoreTree(son))
      if (!coreSon->IsFullyMaterialized())
        return 0;
  return 1;
}

HRESULT ZORMatCoreTree::GetAllDecosValuesInTree(
    std::vector<ZOROmxSR<ZORMatTreeValue>> &values,
    std::vector<ZOROmxSR<ZORBaseUnknown>> &connections) {
  if (!_spTValue)
    return E_FAIL;
  if (IsDeco()) {
    values.push_back(_spTValue);
    connections.push_back(_spDeco);
  }
  for (const ZOROmxSR<ZORMatTreeStructure> &son : _Sons)
    if (ZORMatCoreTree *coreSon = AsCoreTree(son))
      coreSon->GetAllDecosValuesInTree(values, connections);
  return S_OK;
}

HRESULT
ZORMatCoreTree::GetAllValuesUnderDeco(std::vector<ZOROmxSR<ZORMatTreeValue>> &values) {
  const bool decorated = IsDeco();
  HRESULT result = S_OK;
  for (const ZOROmxSR<ZORMatTreeStructure> &son : _Sons)
    if (ZORMatCoreTree *coreSon = AsCoreTree(son))
      if (FAILED(decorated ? coreSon->GetAllValues(values)
                           : coreSon->GetAllValuesUnderDeco(values)))
        result = E_FAIL;
  if (decorated)
    values.push_back(_spTValue);
  return result;
}

HRESULT ZORMatCoreTree::GetDecoAndUpperNonDecoTrees(
    std::vector<ZOROmxSR<ZORMatTreeValue>> &values,
    std::vector<ZOROmxSR<ZORBaseUnknown>> &connections) {
  if (!_spTValue)
    return E_FAIL;
  if (IsDeco()) {
    GetAllDecosValuesInTree(values, connections);
    return S_OK;
  }
  std::vector<ZOROmxSR<ZORMatTreeValue>> sonValues;
  _spTValue->GetSonValues(sonValues);
  for (const ZOROmxSR<ZORMatTreeValue> &sonValue : sonValues) {
    if (!sonValue)
      continue;
    ZOROmxSR<ZORMatTreeStructure> son =
        ZOROmxSR<ZORMatTreeStructure>::Adopt(LocateSonOfValue(sonValue.get()));
    if (!son) {
      // This object, and everything below it, carries no material.
      values.push_back(sonValue);
      connections.emplace_back(nullptr);
    } else if (ZORMatCoreTree *coreSon = AsCoreTree(son)) {
      coreSon->GetDecoAndUpperNonDecoTrees(values, connections);
    }
  }
  return S_OK;
}
