/*
 * Adds coverings to the core tree as a second kind of connection. A node keeps a flag, the
 * coverings that end on it in order of arrival, and the latest of them as its current one; these
 * three must change together. A build puts the coverings on first, then runs the core build, whose
 * completion treats covered nodes as decorated. The queries climb from a node to the root, while
 * the updates describe coverings as a ConnectionKind and leave the reshaping of the tree to the
 * core tree's shared helpers.
 */
#include "ZORMatCoreAndCoveringTree.h"

#include <algorithm>
#include <utility>

#include "ZORMatVisuAlgoPrivate.h"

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

// A covering alone makes a node decorated, so completion starts below it and pruning keeps it,
// just as for a core.
unsigned char ZORMatCoreAndCoveringTree::IsDeco() {
  return _HasCovering || ZORMatCoreTree::IsDeco() ? 1 : 0;
}

// Decorates only: the nodes below the end of the path are left to a later completion.
HRESULT ZORMatCoreAndCoveringTree::AddBranchWithDecoCovering(
    std::vector<ZOROmxSR<ZORMatTreeValue>> path, ZORBaseUnknown *connection) {
  return OutOfMemoryAsResult([&] {
    ZOROmxSR<ZORBaseUnknown> reference(connection);
    return DecorateBranchWithCovering(path, reference, nullptr);
  });
}

// On success the caller's reference is moved into the node; on failure it is left alone. Two calls
// with A then B on one path leave the stack A, B and B as the current covering.
HRESULT ZORMatCoreAndCoveringTree::DecorateBranchWithCovering(
    const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
    ZOROmxSR<ZORBaseUnknown> &connection, BranchMemo *memo) {
  HRESULT result = S_OK;
  ZORMatTreeStructure *end = BranchWalk::Down(this, path, result, memo);
  if (!end)
    return result;
  ZORMatCoreAndCoveringTree *covered = NodeAs(end, this);
  if (!covered)
    return E_FAIL;
  // The stack first: when it cannot grow, the node stays as it was.
  covered->_CoveringStack.emplace_back(connection);
  // The stack took its copy above, since this move gives the caller's reference away.
  covered->_spCovering = std::move(connection);
  covered->_HasCovering = 1;
  return S_OK;
}

HRESULT ZORMatCoreAndCoveringTree::BuildTree(ZORMatTreeValue *rootValue) {
  // A path of the root alone is skipped: no covering ends on a root.
  const HRESULT covered = OutOfMemoryAsResult([&] {
    FetchedConnections fetched;
    return DecorateBranchesOfKind(
        rootValue, "dsc_mat_cnx_Covering", 2,
        [this](const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
               ZOROmxSR<ZORBaseUnknown> &connection, BranchMemo *memo) {
          return DecorateBranchWithCovering(path, connection, memo);
        },
        fetched);
  });
  // Lack of memory does not stop the build: the cores are still worth having, and the shortage is
  // reported at the end.
  if (FAILED(covered) && covered != E_OUTOFMEMORY)
    return covered;
  // Must follow the coverings: the completion in here looks for decorated nodes, and one covered
  // later would not get the nodes below it.
  const HRESULT built = ZORMatCoreTree::BuildTree(rootValue);
  return covered == E_OUTOFMEMORY && SUCCEEDED(built) ? covered : built;
}

// Returns S_OK even when nothing was offered, so a caller must set its pointer beforehand to tell
// the cases apart.
HRESULT
ZORMatCoreAndCoveringTree::GetVisualizedMatConnection(ZORBaseUnknown *&connection) {
  // The walk works on its own slot, so that only its own offers are ever
  // released; the caller's output changes only when something was offered.
  ZORBaseUnknown *offered = nullptr;
  unsigned char found = 0;
  const bool coreOnTheWay = OfferVisualizedMatConnection(offered, found) != nullptr;
  // The flags decide, not the pointer: a flagged node may hold a null connection, and the output
  // then becomes null.
  if (found || coreOnTheWay)
    connection = offered;
  return S_OK;
}

// Works directly on the caller's slot, and never resets `found`: a nonzero value passed in rules
// out the core.
HRESULT
ZORMatCoreAndCoveringTree::InternalGetVisualizedMatConnection(ZORBaseUnknown *&connection,
                                                              unsigned char &found) {
  OfferVisualizedMatConnection(connection, found);
  return S_OK;
}

// With covering C on this node, core K on its father and covering R on the root, C is offered,
// then R replaces it, and K is returned as a node but not offered.
ZORMatCoreAndCoveringTree *
ZORMatCoreAndCoveringTree::OfferVisualizedMatConnection(ZORBaseUnknown *&connection,
                                                        unsigned char &found) {
  // One walk up: every covering on the way is offered, each replacing the
  // one below it, so the one nearest the root stays; the nearest core is
  // only noted, and offered when no covering was found.
  ZORMatCoreAndCoveringTree *nearestCored = nullptr;
  for (ZORMatCoreAndCoveringTree *node = this; node; node = node->CoveringFather()) {
    if (node->_HasCovering) {
      ZOROmx::Internals::SetComPtr(connection, node->_spCovering.get());
      found = 1;
    }
    // Reads the core flag itself, because IsDeco also answers yes for a covering.
    if (!nearestCored && node->_HasDeco)
      nearestCored = node;
  }
  if (!found && nearestCored)
    ZOROmx::Internals::SetComPtr(connection, nearestCored->_spDeco.get());
  return nearestCored;
}

// Appends to `stack` without clearing it. The last entry is the core's place, null when there is
// none: coverings A, B here, C on the father and core K give A, B, C, K.
HRESULT ZORMatCoreAndCoveringTree::GetStackOfMatConnection(
    std::vector<ZOROmxSR<ZORBaseUnknown>> &stack) {
  ZOROmxSR<ZORBaseUnknown> core;
  InternalGetStackOfMatConnection(stack, core);
  stack.push_back(std::move(core));
  return S_OK;
}

HRESULT ZORMatCoreAndCoveringTree::InternalGetStackOfMatConnection(
    std::vector<ZOROmxSR<ZORBaseUnknown>> &stack, ZOROmxSR<ZORBaseUnknown> &core) {
  for (ZORMatCoreAndCoveringTree *node = this; node; node = node->CoveringFather()) {
    // Unlike the single-connection query, this passes over a core flag with a null connection and
    // goes on looking higher up.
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

namespace {

using ConnectionVector = std::vector<ZOROmxSR<ZORBaseUnknown>>;

// Reaches the covering members of any node of this tree for the updates.
class CoveringAccess : public ZORMatCoreAndCoveringTree {
public:
  static ZORMatCoreAndCoveringTree *Of(ZORMatCoreTree *node) {
    return dynamic_cast<ZORMatCoreAndCoveringTree *>(node);
  }
  // A member pointer named through this derived class has the base's type, so it reaches protected
  // members of any node; no CoveringAccess object is needed.
  static unsigned char &HasCoveringOf(ZORMatCoreAndCoveringTree *node) {
    return node->*(&CoveringAccess::_HasCovering);
  }
  static ConnectionVector &StackOf(ZORMatCoreAndCoveringTree *node) {
    return node->*(&CoveringAccess::_CoveringStack);
  }
  static ZOROmxSR<ZORBaseUnknown> &CurrentOf(ZORMatCoreAndCoveringTree *node) {
    return node->*(&CoveringAccess::_spCovering);
  }
};

} // namespace

ZORMatCoreTree::ConnectionKind ZORMatCoreAndCoveringTree::CoveringKind() {
  ConnectionKind kind;
  kind.name = "dsc_mat_cnx_Covering";
  kind.skipsRootAlone = true;
  kind.carries = [](ZORMatCoreTree *node) {
    ZORMatCoreAndCoveringTree *covered = CoveringAccess::Of(node);
    return covered && CoveringAccess::HasCoveringOf(covered) != 0;
  };
  // Answering true lets a resynchronisation leave the node untouched. The whole stack counts, by
  // identity and order: A, B against B, A differs, although a core compares its last connection
  // only.
  kind.carriesExactly = [](ZORMatCoreTree *node, const ConnectionVector &connections) {
    ZORMatCoreAndCoveringTree *covered = CoveringAccess::Of(node);
    if (!covered)
      return connections.empty();
    const ConnectionVector &stack = CoveringAccess::StackOf(covered);
    return (CoveringAccess::HasCoveringOf(covered) != 0) == !connections.empty() &&
           std::equal(stack.begin(), stack.end(), connections.begin(), connections.end(),
                      [](const ZOROmxSR<ZORBaseUnknown> &one,
                         const ZOROmxSR<ZORBaseUnknown> &other) {
                        return one.get() == other.get();
                      });
  };
  // Replaces rather than adds; the last connection becomes current, as if they had been added one
  // by one, and an empty list removes the covering.
  kind.assign = [](ZORMatCoreTree *node, const ConnectionVector &connections) {
    ZORMatCoreAndCoveringTree *covered = CoveringAccess::Of(node);
    if (!covered)
      return;
    CoveringAccess::StackOf(covered) = connections;
    CoveringAccess::CurrentOf(covered) =
        connections.empty() ? nullptr : connections.back().get();
    CoveringAccess::HasCoveringOf(covered) = connections.empty() ? 0 : 1;
  };
  return kind;
}

HRESULT ZORMatCoreAndCoveringTree::AddCoveringConnection(
    std::vector<ZOROmxSR<ZORMatTreeValue>> path, ZORBaseUnknown *connection,
    ZORMatTreeStructure **changed) {
  if (changed)
    *changed = nullptr;
  // An empty path is let through, to be refused with E_INVALIDARG by the path check.
  if (!connection || path.size() == 1)
    return S_FALSE;
  return EditDecorations(
      path, true,
      [connection](ZORMatCoreTree *end) {
        ZORMatCoreAndCoveringTree *covered = CoveringAccess::Of(end);
        if (!covered)
          return;
        // The stack first: the current covering is its latest.
        CoveringAccess::StackOf(covered).emplace_back(connection);
        CoveringAccess::CurrentOf(covered) = connection;
        CoveringAccess::HasCoveringOf(covered) = 1;
      },
      changed);
}

HRESULT ZORMatCoreAndCoveringTree::SetCoveringConnections(
    std::vector<ZOROmxSR<ZORMatTreeValue>> path,
    const std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
    ZORMatTreeStructure **changed) {
  // Null for the cores means "leave them"; an empty list would remove them.
  return SetConnectionsOfKinds(path, nullptr, &connections, changed);
}

HRESULT ZORMatCoreAndCoveringTree::SetConnections(
    std::vector<ZOROmxSR<ZORMatTreeValue>> path,
    const std::vector<ZOROmxSR<ZORBaseUnknown>> &cores,
    const std::vector<ZOROmxSR<ZORBaseUnknown>> &coverings,
    ZORMatTreeStructure **changed) {
  // One edit for both kinds: a node that trades its core for a covering stays decorated
  // throughout, so its completed subtree is not pruned and made again.
  return SetConnectionsOfKinds(path, &cores, &coverings, changed);
}

HRESULT ZORMatCoreAndCoveringTree::SetConnectionsOfKinds(
    const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
    const std::vector<ZOROmxSR<ZORBaseUnknown>> *cores,
    const std::vector<ZOROmxSR<ZORBaseUnknown>> *coverings,
    ZORMatTreeStructure **changed) {
  if (changed)
    *changed = nullptr;
  return OutOfMemoryAsResult([&] {
    const ConnectionVector keptCores = cores ? WithoutNulls(*cores) : ConnectionVector{};
    // No covering ends on the root: a build skips such paths.
    const ConnectionVector keptCoverings =
        coverings && path.size() >= 2 ? WithoutNulls(*coverings) : ConnectionVector{};
    const ConnectionKind coreKind = CoreKind();
    const ConnectionKind coveringKind = CoveringKind();
    // Missing nodes are made only if a connection will end there; clearing a valid path that has
    // no node gives S_FALSE and makes nothing.
    return EditDecorations(
        path, !keptCores.empty() || !keptCoverings.empty(),
        [&](ZORMatCoreTree *end) {
          if (cores)
            coreKind.assign(end, keptCores);
          if (coverings)
            coveringKind.assign(end, keptCoverings);
        },
        changed);
  });
}

// Both kinds are fetched and assigned before outdated ones are removed, so a node changing kind
// keeps its subtree. If the coverings come back with unequal counts of connections and paths, the
// cores are not fetched and stay as they are.
HRESULT ZORMatCoreAndCoveringTree::ResyncAllConnections(ZORMatTreeStructure **changed) {
  return ResyncConnectionsOfKinds({&CoveringKind, &CoreKind}, changed);
}
