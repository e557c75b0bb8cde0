#include "ZORMatCoreTree.h"

#include <utility>

namespace {

// Reads the sons of any node for the walks below, and casts them: sons of
// another class than the core tree's are passed over by every walk.
class SonsReader : public ZORMatCoreTree {
public:
  static const std::vector<ZOROmxSR<ZORMatTreeStructure>> &Of(ZORMatCoreTree *node) {
    return node->*(&SonsReader::_Sons);
  }
  static ZORMatCoreTree *AsCoreTree(const ZOROmxSR<ZORMatTreeStructure> &son,
                                    ZORMatCoreTree *father) {
    return NodeAs(son.get(), father);
  }
};

// What a walk down a tree does after visiting a node.
enum class Next { Descend, PassOver, Stop };

// Visits `top`, then, depth first and in son order, the core-tree sons of
// every node whose visit answered Descend, until a visit answers Stop: the
// order of a recursion, in a loop, so that deep trees do not exhaust the
// stack. The son values a visit leaves in its vector are released when the
// walk leaves the node, as a recursion releases them on return. False when a
// visit stopped the walk.
template <class Visit> bool WalkDown(ZORMatCoreTree *top, Visit visit) {
  struct Frame {
    ZORMatCoreTree *node;
    std::size_t nextSon;
    std::vector<ZOROmxSR<ZORMatTreeValue>> sonValues;
  };
  std::vector<Frame> pending;
  auto enter = [&](ZORMatCoreTree *node) {
    std::vector<ZOROmxSR<ZORMatTreeValue>> sonValues;
    const Next next = visit(node, sonValues);
    // A node without sons is left at once, as a recursion returns at once.
    if (next == Next::Descend && !SonsReader::Of(node).empty())
      pending.push_back({node, 0, std::move(sonValues)});
    return next != Next::Stop;
  };
  bool completed = enter(top);
  while (completed && !pending.empty()) {
    Frame &frame = pending.back();
    const std::vector<ZOROmxSR<ZORMatTreeStructure>> &sons = SonsReader::Of(frame.node);
    if (frame.nextSon >= sons.size()) {
      pending.pop_back();
      continue;
    }
    if (ZORMatCoreTree *son = SonsReader::AsCoreTree(sons[frame.nextSon++], frame.node))
      completed = enter(son);
  }
  // Unwinding a stopped walk: the deepest node first.
  while (!pending.empty())
    pending.pop_back();
  return completed;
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
  return DecorateBranchWithCore(path, connection, nullptr);
}

HRESULT
ZORMatCoreTree::DecorateBranchWithCore(const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
                                       ZORBaseUnknown *connection, BranchMemo *memo) {
  HRESULT result = S_OK;
  ZORMatTreeStructure *end = WalkBranch(path, result, memo);
  if (!end)
    return result;
  ZORMatCoreTree *decorated = NodeAs(end, this);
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
  BranchMemo memo;
  for (std::size_t index = 0; index < connections.size(); ++index)
    if (connections[index])
      DecorateBranchWithCore(paths[index], connections[index].get(), &memo);
  CompleteUnderFirstDeco();
  return S_OK;
}

HRESULT ZORMatCoreTree::CompleteUnderFirstDeco() {
  HRESULT result = S_OK;
  WalkDown(this,
           [&result](ZORMatCoreTree *node, std::vector<ZOROmxSR<ZORMatTreeValue>> &) {
             if (!node->IsDeco())
               return Next::Descend;
             if (!node->_spTValue)
               result = E_FAIL;
             else if ((!node->_Sons.empty() || node->_spTValue->HasSonValues()) &&
                      FAILED(node->DoComplete()))
               result = E_FAIL;
             return Next::PassOver;
           });
  return result;
}

HRESULT ZORMatCoreTree::DoComplete() {
  HRESULT result = S_OK;
  WayToRoot way;
  WalkDown(this,
           [&](ZORMatCoreTree *node, std::vector<ZOROmxSR<ZORMatTreeValue>> &sonValues) {
             if (!node->_spTValue) {
               result = E_FAIL;
               return Next::PassOver;
             }
             if (node->_Sons.empty() && !node->_spTValue->HasSonValues())
               return Next::PassOver;
             way.Enter(node);
             node->_spTValue->GetSonValues(sonValues);
             node->_Sons.reserve(node->_Sons.size() + sonValues.size());
             for (const ZOROmxSR<ZORMatTreeValue> &sonValue : sonValues) {
               if (!sonValue)
                 continue;
               // An object among its own descendants would make the completion endless.
               if (way.Holds(sonValue.get())) {
                 result = E_FAIL;
                 continue;
               }
               ZOROmxSR<ZORMatTreeStructure> son =
                   ZOROmxSR<ZORMatTreeStructure>::Adopt(node->CreateTree(sonValue.get()));
               if (!son) {
                 result = E_FAIL;
                 continue;
               }
               // A son value that has a node already is refused here; that node stays.
               node->AdoptSon(son);
             }
             return Next::Descend;
           });
  return result;
}

unsigned char ZORMatCoreTree::IsFullyMaterialized() {
  const bool fully = WalkDown(
      this, [](ZORMatCoreTree *node, std::vector<ZOROmxSR<ZORMatTreeValue>> &sonValues) {
        if (node->IsDeco())
          return Next::PassOver;
        if (!node->_spTValue)
          return Next::Stop;
        node->_spTValue->GetSonValues(sonValues);
        bool everySonHasNode = true;
        for (const ZOROmxSR<ZORMatTreeValue> &sonValue : sonValues)
          if (sonValue && !ZOROmxSR<ZORMatTreeStructure>::Adopt(
                              node->LocateSonOfValue(sonValue.get())))
            everySonHasNode = false;
        return everySonHasNode ? Next::Descend : Next::Stop;
      });
  return fully ? 1 : 0;
}

HRESULT ZORMatCoreTree::GetAllDecosValuesInTree(
    std::vector<ZOROmxSR<ZORMatTreeValue>> &values,
    std::vector<ZOROmxSR<ZORBaseUnknown>> &connections) {
  if (!_spTValue)
    return E_FAIL;
  WalkDown(this, [&](ZORMatCoreTree *node, std::vector<ZOROmxSR<ZORMatTreeValue>> &) {
    if (!node->_spTValue)
      return Next::PassOver;
    if (node->IsDeco()) {
      values.push_back(node->_spTValue);
      connections.push_back(node->_spDeco);
    }
    return Next::Descend;
  });
  return S_OK;
}

HRESULT
ZORMatCoreTree::GetAllValuesUnderDeco(std::vector<ZOROmxSR<ZORMatTreeValue>> &values) {
  HRESULT result = S_OK;
  WalkDown(this, [&](ZORMatCoreTree *node, std::vector<ZOROmxSR<ZORMatTreeValue>> &) {
    if (!node->IsDeco())
      return Next::Descend;
    for (const ZOROmxSR<ZORMatTreeStructure> &son : node->_Sons)
      if (ZORMatCoreTree *coreSon = NodeAs(son.get(), node))
        if (FAILED(coreSon->GetAllValues(values)))
          result = E_FAIL;
    values.push_back(node->_spTValue);
    return Next::PassOver;
  });
  return result;
}

HRESULT ZORMatCoreTree::GetDecoAndUpperNonDecoTrees(
    std::vector<ZOROmxSR<ZORMatTreeValue>> &values,
    std::vector<ZOROmxSR<ZORBaseUnknown>> &connections) {
  if (!_spTValue)
    return E_FAIL;
  // The walk follows the son values of each undecorated node, in their order,
  // in a loop: deep trees must not exhaust the stack.
  struct Frame {
    ZORMatCoreTree *node;
    std::vector<ZOROmxSR<ZORMatTreeValue>> sonValues;
    std::size_t nextSonValue;
  };
  std::vector<Frame> pending;
  auto enter = [&](ZORMatCoreTree *node) {
    if (!node->_spTValue)
      return; // that son's failure is not examined
    if (node->IsDeco()) {
      node->GetAllDecosValuesInTree(values, connections);
      return;
    }
    pending.push_back({node, {}, 0});
    node->_spTValue->GetSonValues(pending.back().sonValues);
  };
  enter(this);
  while (!pending.empty()) {
    Frame &frame = pending.back();
    if (frame.nextSonValue == frame.sonValues.size()) {
      pending.pop_back();
      continue;
    }
    const ZOROmxSR<ZORMatTreeValue> sonValue = frame.sonValues[frame.nextSonValue++];
    if (!sonValue)
      continue;
    ZOROmxSR<ZORMatTreeStructure> son = ZOROmxSR<ZORMatTreeStructure>::Adopt(
        frame.node->LocateSonOfValue(sonValue.get()));
    if (!son) {
      // This object, and everything below it, carries no material.
      values.push_back(sonValue);
      connections.emplace_back(nullptr);
    } else if (ZORMatCoreTree *coreSon = NodeAs(son.get(), frame.node)) {
      enter(coreSon);
    }
  }
  return S_OK;
}
