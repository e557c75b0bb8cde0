// A tree node that records core and covering material connections, and
// resolves which one is visualised.
//
// This header is all a client needs: it brings the value class, the node
// classes and the platform types.
#pragma once

#include <vector>

#include "ZORBaseUnknown.h"
#include "ZORMatCoreTree.h"
#include "ZORMatTreeStructure.h"
#include "ZORMatTreeValue.h"
#include "ZOROmbObjectInContext.h"
#include "ZOROmxSR.h"
#include "ZORTypes.h"
#include "ZORUnicodeString.h"

/// A node of a core-and-covering tree. Besides a core connection, every
/// covering connection ("dsc_mat_cnx_Covering") that ends on the node is
/// kept, oldest first, and the latest is the node's current covering.
///
/// Resolution from a node up to the root: the covering nearest the root
/// wins; failing any covering, the core nearest the node wins.
///
/// A node decorated by a covering counts as decorated for everything
/// inherited from ZORMatCoreTree (completion, materialisation, queries).
class ZORMATVISUALGO_API ZORMatCoreAndCoveringTree : public ZORMatCoreTree {
public:
  /// As ZORMatCoreTree's constructor; no covering.
  explicit ZORMatCoreAndCoveringTree(ZORMatTreeValue *value = nullptr);
  ~ZORMatCoreAndCoveringTree() override;

  ZORMatCoreAndCoveringTree(const ZORMatCoreAndCoveringTree &) = delete;
  ZORMatCoreAndCoveringTree &operator=(const ZORMatCoreAndCoveringTree &) = delete;

  /// 1 when a covering or a core connection ended on this node.
  unsigned char IsDeco() override;
  /// Two passes over `rootValue`: the covering branches, then the core build
  /// of ZORMatCoreTree, whose result it returns. E_INVALIDARG for an unusable
  /// root value; E_FAIL, with neither pass adding anything, when the covering
  /// connection and path vectors differ in length; E_OUTOFMEMORY when either
  /// pass lacked memory (the other pass still runs). A covering path of the
  /// root alone is skipped: no covering ends on a root through a build.
  HRESULT BuildTree(ZORMatTreeValue *rootValue) override;

  /// Makes the nodes that branch `path` (which starts with this node's
  /// value) needs and appends `connection` (null allowed) to the coverings
  /// of the node where it ends, which becomes its current covering. Codes as
  /// AddBranch (E_OUTOFMEMORY included); on failure no covering is recorded.
  HRESULT AddBranchWithDecoCovering(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                                    ZORBaseUnknown *connection);

  /// The connection visualised on this node: the current covering of the
  /// node nearest the root, from here up, that has one; otherwise the core
  /// of the nearest decorated node. The caller sets `connection` to null
  /// beforehand; on return it holds one reference, which the caller
  /// releases, or null when the winner is a null connection. When no node on
  /// the way is decorated, `connection` is left as it was. Always S_OK:
  /// nothing is allocated.
  HRESULT GetVisualizedMatConnection(ZORBaseUnknown *&connection);
  /// Appends the coverings of this node (oldest first), then those of its
  /// father, and so on up to the root's, then exactly one core element: the
  /// core of the nearest node at or above this one that has a non-null core,
  /// or null. Each element holds its own reference. S_OK, or std::bad_alloc
  /// when the vector cannot grow (part of the stack may be appended).
  HRESULT GetStackOfMatConnection(std::vector<ZOROmxSR<ZORBaseUnknown>> &stack);

  /// Updates of a built tree for coverings, under the contract, results,
  /// `changed` report and costs of ZORMatCoreTree's updates (which update
  /// the cores of this tree as well).

  /// Adds one covering, as if the client had appended it to its covering
  /// list: makes the branch, appends the covering to its end's stack (it
  /// becomes the current one) and completes below it when it becomes the
  /// first decorated node of its line. A null connection and a path of the
  /// root alone are skipped (S_FALSE), as a build skips them.
  HRESULT AddCoveringConnection(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                                ZORBaseUnknown *connection,
                                ZORMatTreeStructure **changed = nullptr);
  /// Makes `connections` (null ones skipped) the coverings that end on the
  /// object of `path`, in the client's order, the last being the current
  /// one; for a path of the root alone, none. An empty list takes them all
  /// away; a node no longer decorated releases what only its branch or its
  /// completion needed.
  HRESULT SetCoveringConnections(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                                 const std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
                                 ZORMatTreeStructure **changed = nullptr);
  /// SetCoreConnections and SetCoveringConnections on one object at once.
  HRESULT SetConnections(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                         const std::vector<ZOROmxSR<ZORBaseUnknown>> &cores,
                         const std::vector<ZOROmxSR<ZORBaseUnknown>> &coverings,
                         ZORMatTreeStructure **changed = nullptr);
  /// ResyncCoreConnections for both kinds: asks the root's value for its
  /// coverings, then its cores, and changes only the nodes whose
  /// decorations differ. E_FAIL when a kind's connection and path vectors
  /// differ in length (the kinds before it stay updated).
  HRESULT ResyncAllConnections(ZORMatTreeStructure **changed = nullptr);

protected:
  /// A new ZORMatCoreAndCoveringTree holding `value`, one reference for the
  /// caller; null when memory cannot be had.
  ZORMatTreeStructure *CreateTree(ZORMatTreeValue *value) override;

  /// The covering kind, for ResyncConnectionsOfKinds.
  static ConnectionKind CoveringKind();

  /// The walk of GetVisualizedMatConnection from this node up to the root:
  /// offers the covering of every node on the way that has one, setting
  /// `found`, so that the one nearest the root is offered last; when none was
  /// found, offers the core of the nearest node that has one. Each offer
  /// stores the offered connection with one reference in `connection` and
  /// releases the previous content, which must be null or an earlier offer.
  /// Always S_OK.
  HRESULT InternalGetVisualizedMatConnection(ZORBaseUnknown *&connection,
                                             unsigned char &found);
  /// The walk of GetStackOfMatConnection from this node up to the root: at
  /// each node, fills an empty `core` slot from its non-null core and appends
  /// its coverings, oldest first. Always S_OK.
  HRESULT InternalGetStackOfMatConnection(std::vector<ZOROmxSR<ZORBaseUnknown>> &stack,
                                          ZOROmxSR<ZORBaseUnknown> &core);

  // The flag first: it then fills the core-tree part's last padding, and a
  // node stays small enough for the allocator's fastest free lists.
  unsigned char _HasCovering;
  std::vector<ZOROmxSR<ZORBaseUnknown>> _CoveringStack;
  ZOROmxSR<ZORBaseUnknown> _spCovering;

private:
  /// What InternalGetVisualizedMatConnection does; also returns the nearest
  /// node, this one or an ancestor, with a core decoration (_HasDeco), or
  /// null: then, unless `found`, nothing was offered.
  ZORMatCoreAndCoveringTree *OfferVisualizedMatConnection(ZORBaseUnknown *&connection,
                                                          unsigned char &found);
  /// What AddBranchWithDecoCovering does, on a path the caller keeps: the
  /// build inserts its branches without copying them, through one memo. On
  /// success the covered node takes the reference `connection` holds as its
  /// covering (its stack adds one of its own), and `connection` is left
  /// null; on failure `connection` is left as it was.
  HRESULT
  DecorateBranchWithCovering(const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
                             ZOROmxSR<ZORBaseUnknown> &connection, BranchMemo *memo);
  /// The father as a node of this class, or null.
  ZORMatCoreAndCoveringTree *CoveringFather();
  /// What the SetConnections updates do; a null list is a kind left as it
  /// is.
  HRESULT SetConnectionsOfKinds(const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
                                const std::vector<ZOROmxSR<ZORBaseUnknown>> *cores,
                                const std::vector<ZOROmxSR<ZORBaseUnknown>> *coverings,
                                ZORMatTreeStructure **changed);
};
