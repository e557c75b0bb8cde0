// A tree node that records core material connections.
#pragma once

#include <vector>

#include "ZORMatTreeStructure.h"

/// A node of a core tree. A node on which a core connection ends is
/// decorated: it holds the connection (`_spDeco`) and `_HasDeco` is set,
/// for good. BuildTree makes a whole tree from a root value: one decorated
/// branch per core connection ("dsc_mat_cnx_Core"), then the client's whole
/// hierarchy below the first decorated node of every line of descent.
///
/// IsDeco and CreateTree are virtual, so a derived tree (the covering tree)
/// reuses the build, the completion and the queries with its own idea of
/// "decorated" and its own nodes.
class ZORMATVISUALGO_API ZORMatCoreTree : public ZORMatTreeStructure {
public:
  /// As ZORMatTreeStructure's constructor; undecorated.
  explicit ZORMatCoreTree(ZORMatTreeValue *value = nullptr);
  ~ZORMatCoreTree() override;

  ZORMatCoreTree(const ZORMatCoreTree &) = delete;
  ZORMatCoreTree &operator=(const ZORMatCoreTree &) = delete;

  /// 1 when the node is decorated (here: a core connection ended on it).
  virtual unsigned char IsDeco();
  /// Builds the tree from `rootValue`: E_INVALIDARG (nothing changes) for a
  /// null value or one whose IsValidRoot answers no; E_FAIL when its core
  /// connection and path vectors differ in length (the root value stays set,
  /// no branch is added); otherwise S_OK, whatever single branches or the
  /// completion report. A second build must use the same value object.
  virtual HRESULT BuildTree(ZORMatTreeValue *rootValue);

  /// The core connection with one reference added for the caller, or null
  /// (undecorated, or decorated with a null connection).
  ZORBaseUnknown *GetDeco();
  /// Makes the nodes that branch `path` (which starts with this node's
  /// value) needs and decorates the node where it ends with `connection`,
  /// replacing a connection stored there before; a null connection still
  /// decorates. Codes as AddBranch; on failure nothing is decorated.
  HRESULT AddBranchWithDecoCore(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                                ZORBaseUnknown *connection);

  /// Below the first decorated node of every line of descent from here, adds
  /// the client's whole hierarchy (DoComplete). E_FAIL when a node on the way
  /// lacks a value or a completion failed; the walk carries on regardless.
  HRESULT CompleteUnderFirstDeco();
  /// Adds the client's whole hierarchy below this node, asking values for
  /// their sons. A son value that IsSameAs this node's value or an
  /// ancestor's (a cycle in the client's hierarchy) gets no node and makes
  /// the result E_FAIL; so does a node without value. The walk carries on.
  HRESULT DoComplete();
  /// 1 when the node is decorated, or when every son of its object has a node
  /// and every core-tree son is fully materialised; 0 for an undecorated node
  /// without value.
  unsigned char IsFullyMaterialized();

  /// Appends, in pre-order, each decorated node's value and core connection
  /// (null for a node decorated otherwise), each with its own reference.
  /// E_FAIL, appending nothing, when this node has no value.
  HRESULT GetAllDecosValuesInTree(std::vector<ZOROmxSR<ZORMatTreeValue>> &values,
                                  std::vector<ZOROmxSR<ZORBaseUnknown>> &connections);
  /// Appends every value lying under a decorated node (the decorated node
  /// included), in post-order per decorated subtree; a null element stands
  /// for a node without value. E_FAIL when a walk below failed.
  HRESULT GetAllValuesUnderDeco(std::vector<ZOROmxSR<ZORMatTreeValue>> &values);
  /// Partitions the client hierarchy below this node: decorated subtrees as
  /// GetAllDecosValuesInTree gives them, and each son object that has no node
  /// as its value with a null connection, in the hierarchy's order. E_FAIL
  /// only when this node has no value.
  HRESULT GetDecoAndUpperNonDecoTrees(std::vector<ZOROmxSR<ZORMatTreeValue>> &values,
                                      std::vector<ZOROmxSR<ZORBaseUnknown>> &connections);

protected:
  /// A new ZORMatCoreTree holding `value`, one reference for the caller; null
  /// when memory cannot be had.
  ZORMatTreeStructure *CreateTree(ZORMatTreeValue *value) override;

  /// The first steps shared by every build: checks `rootValue` (E_INVALIDARG
  /// when null or refused, nothing changed), stores it with SetValue, then
  /// asks it for its connections of `kind`, E_FAIL when the two vectors
  /// differ in length. S_OK otherwise.
  HRESULT
  SetRootAndFetchConnections(ZORMatTreeValue *rootValue, const char *kind,
                             std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
                             std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths);

  ZOROmxSR<ZORBaseUnknown> _spDeco;
  unsigned char _HasDeco;

private:
  /// What AddBranchWithDecoCore does, on a path the caller keeps: the build
  /// inserts its branches without copying them, through one memo.
  HRESULT DecorateBranchWithCore(const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
                                 ZORBaseUnknown *connection, BranchMemo *memo);
};
