#include "ZORMatTreeStructure.h"

#include "ZORFatalError.h"

ZORMatTreeStructure::ZORMatTreeStructure(ZORMatTreeValue *value)
    : _pFather(nullptr), _spTValue(value) {}

ZORMatTreeStructure::~ZORMatTreeStructure() {
  // A son that someone else still holds must not keep a link to freed memory.
  for (ZOROmxSR<ZORMatTreeStructure> &son : _Sons)
    if (son)
      son->_pFather = nullptr;
  for (ZOROmxSR<ZORMatTreeStructure> &son : _Sons)
    son = nullptr;
  std::vector<ZOROmxSR<ZORMatTreeStructure>>().swap(_Sons);
  _spTValue = nullptr;
}

ZORMatTreeStructure *ZORMatTreeStructure::CreateTree(ZORMatTreeValue *value) {
  return new ZORMatTreeStructure(value);
}

HRESULT ZORMatTreeStructure::SetValue(ZORMatTreeValue *value) {
  if (!_spTValue) {
    _spTValue = value;
    return S_OK;
  }
  if (ZORComCmp(value, _spTValue.get()))
    return S_OK;
  ZORFatalError("AssertionFailed:ZORComCmp(pValue, _spTValue)", nullptr, nullptr, nullptr,
                __FILE__, __LINE__);
}

HRESULT ZORMatTreeStructure::AddSon(ZORMatTreeStructure *son) {
  if (!son || son->_pFather)
    return E_INVALIDARG;
  ZORMatTreeValue *sonValue = son->_spTValue.get();
  if (_spTValue && _spTValue->IsSameAs(sonValue))
    return E_INVALIDARG;
  if (sonValue && FirstSonSameAs(sonValue))
    return S_FALSE;
  son->_pFather = this;
  _Sons.emplace_back(son);
  return S_OK;
}

ZORMatTreeStructure *ZORMatTreeStructure::LocateSonOfValue(ZORMatTreeValue *value) {
  ZORMatTreeStructure *son = value ? FirstSonSameAs(value) : nullptr;
  if (son)
    son->AddRef();
  return son;
}

ZORMatTreeStructure *ZORMatTreeStructure::FirstSonSameAs(ZORMatTreeValue *value) {
  for (const ZOROmxSR<ZORMatTreeStructure> &son : _Sons)
    if (son && son->_spTValue && son->_spTValue->IsSameAs(value))
      return son.get();
  return nullptr;
}

unsigned char ZORMatTreeStructure::IsLeaf() { return _Sons.empty() ? 1 : 0; }

unsigned char ZORMatTreeStructure::IsRoot() { return _pFather ? 0 : 1; }

unsigned char ZORMatTreeStructure::HasValue(ZORMatTreeValue *value) {
  if (!value)
    return _spTValue ? 0 : 1;
  return value->IsSameAs(_spTValue.get());
}

unsigned char ZORMatTreeStructure::IsValueOnWayToRoot(ZORMatTreeValue *value) {
  if (!value)
    return 0;
  for (ZORMatTreeStructure *node = this; node; node = node->_pFather)
    if (node->_spTValue && value->IsSameAs(node->_spTValue.get()))
      return 1;
  return 0;
}

ZOROmxSR<ZORMatTreeStructure>
ZORMatTreeStructure::WalkBranch(const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
                                HRESULT &result) {
  result = S_OK;
  if (path.empty()) {
    result = E_INVALIDARG;
    return nullptr;
  }
  ZOROmxSR<ZORMatTreeStructure> node(this);
  for (std::size_t index = 0;; ++index) {
    // Each level checks that the path's value is the one of the node it is at
    // (the path's value is asked).
    ZORMatTreeValue *expected = path[index].get();
    if (!expected || !expected->IsSameAs(node->_spTValue.get())) {
      result = E_FAIL;
      return nullptr;
    }
    if (index + 1 == path.size())
      return node;
    ZORMatTreeValue *next = path[index + 1].get();
    if (!next) {
      result = E_FAIL;
      return nullptr;
    }
    ZOROmxSR<ZORMatTreeStructure> son =
        ZOROmxSR<ZORMatTreeStructure>::Adopt(node->LocateSonOfValue(next));
    if (!son) {
      son = ZOROmxSR<ZORMatTreeStructure>::Adopt(node->CreateTree(next));
      // A node the tree refuses would be thrown away with everything made
      // below it: report the branch as failed instead.
      if (!son || node->AddSon(son.get()) != S_OK) {
        result = E_FAIL;
        return nullptr;
      }
    }
    node = std::move(son);
  }
}

HRESULT ZORMatTreeStructure::AddBranch(std::vector<ZOROmxSR<ZORMatTreeValue>> path) {
  HRESULT result = S_OK;
  WalkBranch(path, result);
  return result;
}

ZORMatTreeStructure *ZORMatTreeStructure::FindTreeOfValue(ZORMatTreeValue *value) {
  if (_spTValue && _spTValue->IsSameAs(value))
    return this;
  for (const ZOROmxSR<ZORMatTreeStructure> &son : _Sons)
    if (son)
      if (ZORMatTreeStructure *found = son->FindTreeOfValue(value))
        return found;
  return nullptr;
}

ZORMatTreeValue *ZORMatTreeStructure::FindUpwardTreeValue(const GUID &iid) {
  for (ZORMatTreeStructure *node = this; node; node = node->_pFather) {
    if (!node->_spTValue)
      continue;
    void *pointer = nullptr;
    node->_spTValue->QueryValueInterface(iid, &pointer);
    if (pointer) {
      static_cast<IUnknown *>(pointer)->Release();
      return node->_spTValue.get();
    }
  }
  return nullptr;
}

HRESULT
ZORMatTreeStructure::GetAllValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &values) {
  HRESULT result = S_OK;
  const std::uint32_t count = static_cast<std::uint32_t>(_Sons.size());
  for (std::uint32_t index = 0; index < count; ++index) {
    ZOROmxSR<ZORMatTreeStructure> son = _Sons[index];
    if (son && FAILED(son->GetAllValues(values)))
      result = E_FAIL;
  }
  values.push_back(_spTValue);
  return result;
}

HRESULT ZORMatTreeStructure::GetLeaves(std::vector<ZOROmxSR<ZORMatTreeStructure>> &leaves,
                                       std::vector<ZOROmxSR<ZORMatTreeValue>> &values) {
  if (!_Sons.empty()) {
    HRESULT result = E_FAIL;
    for (const ZOROmxSR<ZORMatTreeStructure> &son : _Sons)
      if (son && SUCCEEDED(son->GetLeaves(leaves, values)))
        result = S_OK;
    return result;
  }
  if (!_spTValue)
    return E_FAIL;
  values.push_back(_spTValue);
  leaves.emplace_back(this);
  return S_OK;
}

ZOROmbObjectInContext *ZORMatTreeStructure::GetCOIC() {
  return _spTValue ? _spTValue->ComputeCOIC(this) : nullptr;
}
