// A tree node that records core material connections.
#pragma once

#include <functional>
#include <initializer_list>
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
  /// no branch is added); E_OUTOFMEMORY when memory could not be had for a
  /// node or for the work, the nodes made until then staying (the build
  /// stops at the first std::bad_alloc, or carries on after a node that could
  /// not be made); otherwise S_OK, whatever single branches with a bad path
  /// or the completion's cycles report. A second build must use the same
  /// value object; it makes what a failed one left out.
  virtual HRESULT BuildTree(ZORMatTreeValue *rootValue);

  /// The core connection with one reference added for the caller, or null
  /// (undecorated, or decorated with a null connection).
  ZORBaseUnknown *GetDeco();
  /// Makes the nodes that branch `path` (which starts with this node's
  /// value) needs and decorates the node where it ends with `connection`,
  /// replacing a connection stored there before; a null connection still
  /// decorates. Codes as AddBranch (E_OUTOFMEMORY included); on failure
  /// nothing is decorated.
  HRESULT AddBranchWithDecoCore(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                                ZORBaseUnknown *connection);

  /// Below the first decorated node of every line of descent from here, adds
  /// the client's whole hierarchy (DoComplete). E_FAIL when a decorated node
  /// lacks a value or a completion failed (DoComplete); an undecorated node
  /// without value above the decorated ones is walked through. The walk
  /// carries on regardless.
  /// E_OUTOFMEMORY, before any other failure, when memory could not be had.
  HRESULT CompleteUnderFirstDeco();
  /// Adds the client's whole hierarchy below this node, asking values for
  /// their sons. A son value that IsSameAs this node's value or an
  /// ancestor's (a cycle in the client's hierarchy) gets no node and makes
  /// the result E_FAIL; so does a node without value. The walk carries on.
  /// E_OUTOFMEMORY, before any other failure, when a son's node could not be
  /// made (the walk carries on) or std::bad_alloc stopped the walk.
  HRESULT DoComplete();
  /// 1 when the node is decorated, or when every son of its object has a node
  /// and every core-tree son is fully materialised; 0 for an undecorated node
  /// without value. This and the three queries below may let std::bad_alloc
  /// through, leaving the tree unchanged and part of the answer appended.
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

  // ---- Updates of a built tree ----
  //
  // The public updates, then the protected and private members that serve
  // only them, down to the end mark.

  /// Updates of a built tree, instead of a new build after the client's
  /// model changed. Each is called on the root, with paths as
  /// AddBranchWithDecoCore takes them (they start with the root's value),
  /// and leaves the tree answering every query as a new build over the
  /// changed model would: the same nodes (a node exists when it lies on the
  /// path of a connection, or at or below a decorated node), the same
  /// decorations, the same answers per node. What is not kept: the order
  /// of sons. Sons that stay keep their order, new sons come last; answers
  /// that list nodes in son order (GetLeaves, the downward queries, which of
  /// two nodes of one value FindTreeOfValue finds) are those of a build
  /// whose sons had come in that order.
  ///
  /// The contract holds for a client whose connection paths all follow its
  /// hierarchy (each value a son of the one before) and go through: a path
  /// that a build would refuse part way (a null value, a value repeating
  /// the one before) is refused whole by an update, E_FAIL, tree unchanged.
  ///
  /// `changed`, when not null, receives the highest node, surviving the
  /// update, below which answers may differ (no reference added), or null
  /// when nothing changed: every node outside its subtree keeps its sons,
  /// its decorations, its visualised connection and its stack; the downward
  /// queries of that node and of its ancestors may answer anew. Nodes
  /// released by an update are invalid afterwards: a caller that kept one
  /// (FindTreeOfValue, GetLeaves) drops it, or holds a reference on it and
  /// finds it cut off from the tree.
  ///
  /// Results: S_OK when the tree changed or was checked; S_FALSE when there
  /// was nothing to do; E_INVALIDARG when called on a node that is not a
  /// root, or for an empty path; E_FAIL for a path that does not start with
  /// the root's value or that a build would refuse.
  ///
  /// E_OUTOFMEMORY when memory could not be had, by the tree or by the
  /// client's calls (no exception is let through). The tree is then sound:
  /// it answers every query and releases whole, and `changed` covers what
  /// the update changed. It may be neither the old model's tree nor the
  /// new one's: a branch that cannot be made whole is not made (that object
  /// keeps its old decorations), a completion leaves out the nodes it could
  /// not make, nodes that became unneeded may stay, and an update that
  /// handles several objects stops part way. Once memory is back,
  /// ResyncSubtree from the root, then the resynchronisation of all
  /// connections, make the tree a build of the new model makes.
  ///
  /// Cost: the client calls and nodes of the part that changes (the path,
  /// the released nodes, the completed nodes), and on the way up to the
  /// nearest decorated node, one son-value look-up per level where a node
  /// may have become unneeded, with the cycle guard's look at the way to
  /// the root that a completion makes too. Where a value answers no to
  /// HasSonValues although it has sons, whether a son still leads to a
  /// decorated node is searched in its subtree. No update walks the whole
  /// tree except the resynchronisations of all connections.

  /// Adds one core connection, as if the client had appended it to its
  /// core list: makes the branch, decorates its end (replacing its core)
  /// and completes below it when it becomes the first decorated node of its
  /// line. A null connection is skipped (S_FALSE), as a build skips it.
  HRESULT AddCoreConnection(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                            ZORBaseUnknown *connection,
                            ZORMatTreeStructure **changed = nullptr);
  /// Makes `connections` (null ones skipped) the core connections that end
  /// on the object of `path`, in the client's order: the last one is the
  /// node's core. An empty list takes the core away; a node no longer
  /// decorated releases what only its branch or its completion needed.
  HRESULT SetCoreConnections(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                             const std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
                             ZORMatTreeStructure **changed = nullptr);
  /// After the client changed the sons of the object of `path`: sons no
  /// longer among its son values go, with everything below them and the
  /// connections there; new son values get nodes, completed, where the
  /// completion applies. The node's other sons are not looked into. S_FALSE
  /// when the tree has no node for `path`. The client removes the
  /// connections of gone objects from its own lists; every occurrence of
  /// the object is a node of its own, and is resynchronised by its own call.
  HRESULT ResyncSons(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                     ZORMatTreeStructure **changed = nullptr);
  /// ResyncSons for the node of `path` and every node below it, for changes
  /// anywhere in that part of the client's hierarchy. Cost: the subtree.
  HRESULT ResyncSubtree(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                        ZORMatTreeStructure **changed = nullptr);
  /// When the client cannot tell what changed in its core list: asks the
  /// root's value for its core connections again and changes only the
  /// nodes whose core differs. Cost: the connections' paths, one walk over
  /// the tree without client calls, and the changed parts. E_FAIL, nothing
  /// changed, when the connection and path vectors differ in length.
  HRESULT ResyncCoreConnections(ZORMatTreeStructure **changed = nullptr);

protected:
  // The updates' own machinery, which the covering tree's updates share.

  /// What EditDecorations needs to know of a kind of connection.
  struct ConnectionKind {
    const char *name;
    /// A path of the root alone is skipped, as the build skips it.
    bool skipsRootAlone;
    /// Whether a node carries connections of this kind.
    std::function<bool(ZORMatCoreTree *)> carries;
    /// Whether a node carries exactly these, in this order (none skipped).
    std::function<bool(ZORMatCoreTree *, const std::vector<ZOROmxSR<ZORBaseUnknown>> &)>
        carriesExactly;
    /// Makes these (none null) the node's connections of this kind.
    std::function<void(ZORMatCoreTree *, const std::vector<ZOROmxSR<ZORBaseUnknown>> &)>
        assign;
  };

  /// The update of one object's decorations: checks the call, finds the
  /// node of `path` (made, with its branch, when `makeMissing` and it is
  /// missing), lets `edit` change its decorations, then brings the tree's
  /// shape in line. Results and `changed` as the public updates say.
  HRESULT EditDecorations(const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
                          bool makeMissing,
                          const std::function<void(ZORMatCoreTree *)> &edit,
                          ZORMatTreeStructure **changed);
  /// The resynchronisation of the kinds these make, from the root's value,
  /// in order, as the public resynchronisations of all connections: results
  /// and `changed` as they say. E_FAIL when a kind's vectors differ in
  /// length: the kinds before it stay updated, that kind and those after it
  /// as they were.
  HRESULT ResyncConnectionsOfKinds(std::initializer_list<ConnectionKind (*)()> makers,
                                   ZORMatTreeStructure **changed);
  /// The core kind, for ResyncConnectionsOfKinds.
  static ConnectionKind CoreKind();
  /// `connections` without its null elements, as a build skips them.
  static std::vector<ZOROmxSR<ZORBaseUnknown>>
  WithoutNulls(const std::vector<ZOROmxSR<ZORBaseUnknown>> &connections);

private:
  /// What ResyncSons (one level) and ResyncSubtree do.
  HRESULT ResyncPart(const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
                     bool wholeSubtree, ZORMatTreeStructure **changed);

  // ---- end of the updates ----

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

  /// The client's connections of one kind and their paths, as a build
  /// fetched them.
  struct FetchedConnections {
    std::vector<ZOROmxSR<ZORBaseUnknown>> connections;
    std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> paths;
  };

  /// The branch pass of a build: SetRootAndFetchConnections for `kind` into
  /// `fetched`, then `decorate(path, connection, memo)` for every non-null
  /// connection whose path has `shortest` values or more, through one memo;
  /// `connection` is the element of `fetched`, whose reference the node it
  /// decorates takes over.
  /// The fetch's failure; otherwise E_OUTOFMEMORY when a branch lacked
  /// memory, S_OK when none did (a bad path costs its branch only). May let
  /// std::bad_alloc through. `fetched` is the caller's, to release when the
  /// build no longer needs it.
  /// Defined beside the branch walk, in the sources' private header.
  template <class Decorate>
  HRESULT DecorateBranchesOfKind(ZORMatTreeValue *rootValue, const char *kind,
                                 std::size_t shortest, Decorate decorate,
                                 FetchedConnections &fetched);

  ZOROmxSR<ZORBaseUnknown> _spDeco;
  unsigned char _HasDeco;

private:
  /// What CompleteUnderFirstDeco does, letting std::bad_alloc through.
  HRESULT CompleteEveryLineOfDescent();
  /// What DoComplete does, letting std::bad_alloc through.
  HRESULT CompleteBelow();
  /// What AddBranchWithDecoCore does, on a path the caller keeps: the build
  /// inserts its branches without copying them, through one memo. On
  /// success the decorated node takes the reference `connection` holds,
  /// which is left null; on failure `connection` is left as it was.
  HRESULT DecorateBranchWithCore(const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
                                 ZOROmxSR<ZORBaseUnknown> &connection, BranchMemo *memo);
};
