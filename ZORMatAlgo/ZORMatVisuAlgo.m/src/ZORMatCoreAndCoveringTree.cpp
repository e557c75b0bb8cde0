#include "ZORMatCoreAndCoveringTree.h"

// glibc frees blocks of up to 120 bytes through its fast bins; a covering
// tree has as many nodes as the hierarchy has objects in it.
static_assert(sizeof(ZORMatCoreAndCoveringTree) <= 120,
              "a covering-tree node outgrew 120 bytes");

ZORMatCoreAndCoveringTree::ZORMatCoreAndCoveringTree(ZORMatTreeValue *value)
    : ZORMatCoreTree(value), _HasCovering(0) {}

ZORMatCoreAndCoveringTree::~ZORMatCoreAndCoveringTree() {
  _spCovering = nullptr;
  std::vector<ZOROmxSR<ZORBaseUnknown>>().swap(_CoveringStack);
}

ZORMatTreeStructure *ZORMatCoreAndCoveringTree::CreateTree(ZORMatTreeValue *value) {
  return new ZORMatCoreAndCoveringTree(value);
}

unsigned char ZORMatCoreAndCoveringTree::IsDeco() {
  return _HasCovering || ZORMatCoreTree::IsDeco() ? 1 : 0;
}

HRESULT ZORMatCoreAndCoveringTree::AddBranchWithDecoCovering(
    std::vector<ZOROmxSR<ZORMatTreeValue>> path, ZORBaseUnknown *connection) {
  return DecorateBranchWithCovering(path, connection, nullptr);
}

HRESULT ZORMatCoreAndCoveringTree::DecorateBranchWithCovering(
    const std::vector<ZOROmxSR<ZORMatTreeValue>> &path, ZORBaseUnknown *connection,
    BranchMemo *memo) {
  HRESULT result = S_OK;
  ZORMatTreeStructure *end = WalkBranch(path, result, memo);
  if (!end)
    return result;
  ZORMatCoreAndCoveringTree *covered = NodeAs(end, this);
  if (!covered)
    return E_FAIL;
  covered->_spCovering = connection;
  covered->_CoveringStack.push_back(covered->_spCovering);
  covered->_HasCovering = 1;
  return S_OK;
}

HRESULT ZORMatCoreAndCoveringTree::BuildTree(ZORMatTreeValue *rootValue) {
  {
    std::vector<ZOROmxSR<ZORBaseUnknown>> connections;
    std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> paths;
    const HRESULT result =
        SetRootAndFetchConnections(rootValue, "dsc_mat_cnx_Covering", connections, paths);
    if (FAILED(result))
      return result;
    // A path of the root alone is skipped: no covering ends on a root.
    BranchMemo memo;
    for (std::size_t index = 0; index < connections.size(); ++index)
      if (connections[index] && paths[index].size() >= 2)
        DecorateBranchWithCovering(paths[index], connections[index].get(), &memo);
  }
  return ZORMatCoreTree::BuildTree(rootValue);
}

HRESULT
ZORMatCoreAndCoveringTree::GetVisualizedMatConnection(ZORBaseUnknown *&connection) {
  // The walk works on its own slot, so that only its own offers are ever
  // released; the caller's output changes only when something was offered.
  ZORBaseUnknown *offered = nullptr;
  unsigned char found = 0;
  const bool coreOnTheWay = OfferVisualizedMatConnection(offered, found) != nullptr;
  if (found || coreOnTheWay)
    connection = offered;
  return S_OK;
}

HRESULT
ZORMatCoreAndCoveringTree::InternalGetVisualizedMatConnection(ZORBaseUnknown *&connection,
                                                              unsigned char &found) {
  OfferVisualizedMatConnection(connection, found);
  return S_OK;
}

ZORMatCoreAndCoveringTree *
ZORMatCoreAndCoveringTree::OfferVisualizedMatConnection(ZORBaseUnknown *&connection,
                                                        unsigned char &found) {
  // Coverings are offered on the way up, each replacing the one below it, so
  // the one nearest the root stays. Cores would be offered on the way back
  // down, each replacing the one above it: only the nearest one's offer
  // stays, and the counts end the same when it alone is made.
  ZORMatCoreAndCoveringTree *nearestCored = nullptr;
  for (ZORMatCoreAndCoveringTree *node = this; node; node = node->CoveringFather()) {
    if (node->_HasCovering) {
      ZOROmx::Internals::SetComPtr(connection, node->_spCovering.get());
      found = 1;
    }
    if (!nearestCored && node->_HasDeco)
      nearestCored = node;
  }
  if (!found && nearestCored)
    ZOROmx::Internals::SetComPtr(connection, nearestCored->_spDeco.get());
  return nearestCored;
}

HRESULT ZORMatCoreAndCoveringTree::GetStackOfMatConnection(
    std::vector<ZOROmxSR<ZORBaseUnknown>> &stack) {
  ZOROmxSR<ZORBaseUnknown> core;
  InternalGetStackOfMatConnection(stack, core);
  stack.push_back(core);
  return S_OK;
}

HRESULT ZORMatCoreAndCoveringTree::InternalGetStackOfMatConnection(
    std::vector<ZOROmxSR<ZORBaseUnknown>> &stack, ZOROmxSR<ZORBaseUnknown> &core) {
  for (ZORMatCoreAndCoveringTree *node = this; node; node = node->CoveringFather()) {
    if (!core && node->_HasDeco && node->_spDeco)
      core = node->_spDeco;
    if (node->_HasCovering)
      stack.insert(stack.end(), node->_CoveringStack.begin(), node->_CoveringStack.end());
  }
  return S_OK;
}

ZORMatCoreAndCoveringTree *ZORMatCoreAndCoveringTree::CoveringFather() {
  return NodeAs(_pFather, this);
}
