// The core tree: its nodes, the build, the completion under decorated nodes
// and the queries. The updates of a built tree are in
// ZORMatCoreTreeUpdates.cpp.
#include "ZORMatCoreTree.h"

#include <utility>

#include "ZORMatVisuAlgoPrivate.h"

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
// every node whose visit answered Descend, until a visit answers Stop; a loop
// with its own stack of nodes, so that deep trees do not exhaust the call
// stack. The son values a visit leaves in its vector are released when the
// walk leaves the node, after its subtree. False when a visit stopped the
// walk.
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
    // A node without sons is left at once, releasing its son values.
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

// Keeps in `kept` the failure that says most: lack of memory first, then the
// first other failure.
void KeepWorst(HRESULT &kept, HRESULT next) {
  if (next == E_OUTOFMEMORY || (FAILED(next) && SUCCEEDED(kept)))
    kept = next;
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
  return OutOfMemoryAsResult([&] {
    ZOROmxSR<ZORBaseUnknown> reference(connection);
    return DecorateBranchWithCore(path, reference, nullptr);
  });
}

HRESULT
ZORMatCoreTree::DecorateBranchWithCore(const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
                                       ZOROmxSR<ZORBaseUnknown> &connection,
                                       BranchMemo *memo) {
  HRESULT result = S_OK;
  ZORMatTreeStructure *end = BranchWalk::Down(this, path, result, memo);
  if (!end)
    return result;
  ZORMatCoreTree *decorated = NodeAs(end, this);
  if (!decorated)
    return E_FAIL;
  decorated->_spDeco = std::move(connection);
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
  return OutOfMemoryAsResult([&] {
    // The client's paths are released once the completion is done: released
    // before, their values would leave the heap full of holes among which the
    // completion's nodes would be scattered (slower to make, to walk, to
    // release).
    FetchedConnections fetched;
    HRESULT result = DecorateBranchesOfKind(
        rootValue, "dsc_mat_cnx_Core", 1,
        [this](const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
               ZOROmxSR<ZORBaseUnknown> &connection, BranchMemo *memo) {
          return DecorateBranchWithCore(path, connection, memo);
        },
        fetched);
    if (FAILED(result) && result != E_OUTOFMEMORY)
      return result;
    // Cycles in the client's hierarchy cost their nodes only.
    if (CompleteUnderFirstDeco() == E_OUTOFMEMORY)
      result = E_OUTOFMEMORY;
    return result;
  });
}

HRESULT ZORMatCoreTree::CompleteUnderFirstDeco() {
  return OutOfMemoryAsResult([this] { return CompleteEveryLineOfDescent(); });
}

HRESULT ZORMatCoreTree::CompleteEveryLineOfDescent() {
  HRESULT result = S_OK;
  WalkDown(this,
           [&result](ZORMatCoreTree *node, std::vector<ZOROmxSR<ZORMatTreeValue>> &) {
             if (!node->IsDeco())
               return Next::Descend;
             if (!node->_spTValue)
               KeepWorst(result, E_FAIL);
             else if (!node->_Sons.empty() || node->_spTValue->HasSonValues())
               KeepWorst(result, node->CompleteBelow());
             return Next::PassOver;
           });
  return result;
}

HRESULT ZORMatCoreTree::DoComplete() {
  return OutOfMemoryAsResult([this] { return CompleteBelow(); });
}

HRESULT ZORMatCoreTree::CompleteBelow() {
  HRESULT result = S_OK;
  WayToRoot way;
  WalkDown(this,
           [&](ZORMatCoreTree *node, std::vector<ZOROmxSR<ZORMatTreeValue>> &sonValues) {
             if (!node->_spTValue) {
               KeepWorst(result, E_FAIL);
               return Next::PassOver;
             }
             if (node->_Sons.empty() && !node->_spTValue->HasSonValues())
               return Next::PassOver;
             way.Enter(node);
             node->_spTValue->GetSonValues(sonValues);
             // A node with sons mostly has them all already: it grows as it
             // takes new ones, rather than making room for all again.
             if (node->_Sons.empty())
               node->_Sons.reserve(sonValues.size());
             for (const ZOROmxSR<ZORMatTreeValue> &sonValue : sonValues) {
               if (!sonValue)
                 continue;
               // An object among its own descendants would make the completion endless.
               if (way.Holds(sonValue.get())) {
                 KeepWorst(result, E_FAIL);
                 continue;
               }
               // A son value that has a node already is refused here; that node stays.
               if (node->AddSonOfValue(sonValue.get()) == E_OUTOFMEMORY)
                 KeepWorst(result, E_OUTOFMEMORY);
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
