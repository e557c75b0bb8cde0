// A node of a tree that mirrors part of a client's object hierarchy.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#include "ZORBaseUnknown.h"
#include "ZORMatTreeValue.h"
#include "ZORMatVisuAlgoExport.h"
#include "ZOROmxSR.h"
#include "ZORTypes.h"

class ZOROmbObjectInContext;

/// A tree node: one value, a father and owned sons.
///
/// Ownership: a node holds one counted reference on each son and on its
/// value. A son's link to its father is a plain pointer. When a node is
/// destroyed it first clears the father link of each son, then releases
/// them in order, then releases its value: a son that someone else still
/// holds becomes a root and keeps answering from what it has.
///
/// Invariants kept by AddSon: no two sons hold values that are IsSameAs each
/// other (sons without value are exempt), and no son holds a value that its
/// father's value IsSameAs. A node's value, once set, never changes. Every
/// node of a tree is of the root's class, because sons are only made by the
/// virtual CreateTree.
///
/// Nodes returned without a reference (FindTreeOfValue, and the nodes of a
/// tree in general) are valid while the tree's root is held.
///
/// Son look-ups and duplicate checks compare values with IsSameAs, always in
/// son order. When values have identity hashes (ZORMatTreeValue::
/// GetIdentityHash), only sons whose hash equals the value's, and sons
/// without hash, are asked: a node with two sons or more keeps their hashes,
/// and from 32 sons on a table of them. The answers are the same. A son that
/// a derived class appends to `_Sons` itself is found like any other; the
/// next look-up registers its hash.
///
/// Attaching a son either succeeds or leaves the node as it was, also when
/// memory runs out (std::bad_alloc from the son vector or the hashes, which
/// reaches the caller); so does the registration of sons appended directly.
///
/// When memory cannot be had (a node the platform cannot allocate, or
/// std::bad_alloc from a container or from the client's calls), the
/// operations that make nodes (AddBranch here; the builds, branch insertions
/// and completions of the derived trees) return E_OUTOFMEMORY and let no
/// exception through: the tree keeps the nodes made before the failure, with
/// every invariant above, and can be queried, built again and released.
/// AddSon and the queries (look-ups, walks, the vectors they fill) may let
/// std::bad_alloc through; the tree is then unchanged, and a caller's vector
/// may hold part of the answer. Releasing a tree allocates nothing, however
/// deep it is.
class ZORMATVISUALGO_API ZORMatTreeStructure : public ZORBaseUnknown {
public:
  /// A root leaf holding `value` (one reference taken when not null).
  explicit ZORMatTreeStructure(ZORMatTreeValue *value = nullptr);
  ~ZORMatTreeStructure() override;

  ZORMatTreeStructure(const ZORMatTreeStructure &) = delete;
  ZORMatTreeStructure &operator=(const ZORMatTreeStructure &) = delete;

  /// 1 when the node has no sons.
  unsigned char IsLeaf();
  /// 1 when the node has no father.
  unsigned char IsRoot();
  /// The number of sons, in attachment order.
  std::size_t GetSonCount();
  /// Son `index` (from 0, in attachment order), without adding a reference:
  /// it is valid while the tree's root is held. Null when `index` is not
  /// below GetSonCount(), or for a son entry a derived class left null.
  ZORMatTreeStructure *GetSon(std::size_t index);
  /// The node's value, without adding a reference: the node holds one, so
  /// it is valid while the node is held. Null for a node without value.
  ZORMatTreeValue *GetValue();
  /// For null: 1 exactly when the node has no value. Otherwise `value` is
  /// asked whether it IsSameAs the node's value (which may be null).
  unsigned char HasValue(ZORMatTreeValue *value);

  /// The first node, depth first (this node, then its sons in order), whose
  /// value IsSameAs `value` (the node's value is asked). No reference is
  /// added: the node lives as long as the tree. Null when none matches.
  ZORMatTreeStructure *FindTreeOfValue(ZORMatTreeValue *value);
  /// The value of the nearest node, this one or an ancestor, whose value
  /// offers interface `iid` through QueryValueInterface (the interface is
  /// released at once). No reference is added. Nodes without value are
  /// passed over. Null when none offers it.
  ZORMatTreeValue *FindUpwardTreeValue(const GUID &iid);
  /// Appends each leaf below this node (depth first, sons in order) that has
  /// a value: the node to `leaves` and its value to `values`, each with its
  /// own reference. S_OK when some leaf was appended, E_FAIL otherwise.
  HRESULT GetLeaves(std::vector<ZOROmxSR<ZORMatTreeStructure>> &leaves,
                    std::vector<ZOROmxSR<ZORMatTreeValue>> &values);
  /// The value's ComputeCOIC for this node, returned as the value gave it;
  /// null, without any call, when the node has no value.
  ZOROmbObjectInContext *GetCOIC();

private:
  using Sons = std::vector<ZOROmxSR<ZORMatTreeStructure>>;

  /// What a node knows of identity hashes, and the rule it applies: two
  /// values whose hashes are both known and differ cannot denote one object,
  /// so IsSameAs is not asked. A node that has two sons or more, one of them
  /// of a hashing value, keeps the hashes of its own value and of its sons'
  /// values, from 32 sons on in a table; any other node asks its value each
  /// time. Sons appended to `_Sons` without AddSon are registered by the next
  /// look-up or attachment.
  class SonIndex {
  public:
    /// A value's identity hash, when it has one.
    struct Hash {
      std::size_t value = 0;
      bool known = false;
    };
    /// Asks `value` (null allowed: no hash) for its identity hash.
    static Hash Of(ZORMatTreeValue *value);
    /// The rule: true when both hashes are known and differ.
    static bool Differ(Hash one, Hash other);

    SonIndex() noexcept;
    ~SonIndex();
    SonIndex(const SonIndex &) = delete;
    SonIndex &operator=(const SonIndex &) = delete;

    /// The hash of `value` as this node's look-ups among its sons ask it:
    /// asked only when the node keeps its sons' hashes, unknown otherwise.
    Hash HashForLookUp(ZORMatTreeValue *value) const;
    /// The hash of `own`, the node's value: the one kept, or asked.
    Hash OwnHash(ZORMatTreeValue *own) const;
    /// True when a value of hash `hash` cannot be `own`, the node's value;
    /// `own` is asked for its hash only when `hash` is known.
    bool RulesOut(ZORMatTreeValue *own, Hash hash) const;
    /// The node's value is now `own`.
    void ValueSet(ZORMatTreeValue *own);
    /// The first of `sons` in order, among those with a value, whose value
    /// IsSameAs `value` (the son's value is asked), `value` being of hash
    /// `hash`; sons the rule rules out are not asked. No reference added.
    ZORMatTreeStructure *FirstSonSameAs(const Sons &sons, ZORMatTreeValue *value,
                                        Hash hash);
    /// The same; `value` is asked for its hash only when sons' hashes are
    /// kept.
    ZORMatTreeStructure *FirstSonSameAs(const Sons &sons, ZORMatTreeValue *value);
    /// Makes room for registering one more son, of hash `hash`, after
    /// `sons`, `own` being the node's value. Throws std::bad_alloc when
    /// memory cannot be had; what the index answers stays the same.
    void PrepareAdding(const Sons &sons, ZORMatTreeValue *own, Hash hash);
    /// Registers the son just appended, of hash `hash`, after PrepareAdding
    /// for it: nothing is allocated.
    void Added(Hash hash) noexcept;
    /// Sons were taken out of `sons`: the positions have moved, and the
    /// hashes are registered anew. Throws std::bad_alloc when memory cannot
    /// be had; the index then answers as one that keeps no hashes, or as
    /// one that registers the rest by the next look-up.
    void SonsTakenOut(const Sons &sons);

  private:
    class Table;
    /// Registers the sons that were appended without the index, each whole
    /// or not at all.
    void CatchUp(const Sons &sons);

    std::unique_ptr<Table> _Table; // null while no hashes are kept
  };

protected:
  /// Node factory: a new node of this class holding `value`, with one
  /// reference for the caller; null when memory cannot be had. Derived
  /// classes override it so that a tree is made of one class only.
  virtual ZORMatTreeStructure *CreateTree(ZORMatTreeValue *value);

  /// Sets the node's value once. Setting the value object it already holds
  /// (by component identity) is S_OK and changes nothing; setting another is
  /// a fatal contract violation. On a node without value, null leaves it
  /// without value.
  HRESULT SetValue(ZORMatTreeValue *value);
  /// Attaches `son` as the last son, taking one reference and setting its
  /// father. E_INVALIDARG when `son` is null or has a father, or when this
  /// node's value IsSameAs the son's; S_FALSE when a son's value is IsSameAs
  /// the new son's. On failure nothing changes and no reference is taken.
  /// May let std::bad_alloc through, with nothing changed.
  HRESULT AddSon(ZORMatTreeStructure *son);
  /// AddSon for a son the caller holds: on S_OK the node takes over the
  /// caller's reference and `son` is left null; otherwise `son` is left as
  /// it was.
  HRESULT AdoptSon(ZOROmxSR<ZORMatTreeStructure> &son);
  /// AdoptSon of a son made for `value` (not null) with CreateTree, with the
  /// same questions asked and answers, except that the son is made only
  /// when it is taken: E_OUTOFMEMORY when it could not be made.
  HRESULT AddSonOfValue(ZORMatTreeValue *value);
  /// The first son in order whose value IsSameAs `value` (the son's value is
  /// asked), with one reference added for the caller; null for a null
  /// `value` (no call made) or when none matches.
  ZORMatTreeStructure *LocateSonOfValue(ZORMatTreeValue *value);

  /// Makes the nodes that branch path `path` needs below this node, which
  /// stands for `path[0]`. S_OK when the whole path has nodes; E_INVALIDARG
  /// for an empty path; E_FAIL for a null value, a first value that does not
  /// match this node, or a node that AddSon refuses (the refused node is
  /// released); E_OUTOFMEMORY when memory could not be had for a node or
  /// for the walk. Nodes made before a failure stay.
  HRESULT AddBranch(std::vector<ZOROmxSR<ZORMatTreeValue>> path);
  /// 1 when `value` IsSameAs (it is asked) the value of this node or of one
  /// of its ancestors; 0 for null.
  unsigned char IsValueOnWayToRoot(ZORMatTreeValue *value);
  /// Appends the values of this subtree in post-order, a null element for a
  /// node without value, each with its own reference. Always S_OK: no part
  /// of the walk can fail (std::bad_alloc aside, as for every query).
  HRESULT GetAllValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &values);

  /// What `work` returns, or E_OUTOFMEMORY when it lets std::bad_alloc
  /// through: memory could not be had, by the tree or by the client.
  template <class Work> static HRESULT OutOfMemoryAsResult(Work work) {
    try {
      return work();
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }

  /// `node` as a `Node`, or null when it is not one (or is null). A node of
  /// the same class as `sameClass`, which is a `Node`, as the nodes of a tree
  /// usually are, is cast without searching the class hierarchy.
  template <class Node> static Node *NodeAs(ZORMatTreeStructure *node, Node *sameClass) {
    if (node && typeid(*node) == typeid(*sameClass))
      return static_cast<Node *>(node);
    return dynamic_cast<Node *>(node);
  }

  // The library's own machinery, which no client needs: the way to the
  // root that the cycle checks keep, and the walk down a branch with the
  // memo of the last one. Named here so that the derived trees' sources can
  // use them, and defined in the sources' private header
  // (ZORMatVisuAlgoPrivate.h); no member holds one by value.
  class WayToRoot;
  class BranchMemo;
  class BranchWalk;

  /// Takes the sons listed in `gone` out of this node in one pass (the
  /// others keep their order), clears their father links and releases them:
  /// each goes with everything below it unless someone else holds it. The
  /// son index follows. Cost: the sons of this node, plus the released
  /// subtrees.
  void ReleaseSons(const std::vector<ZORMatTreeStructure *> &gone);

  ZORMatTreeStructure *_pFather;
  ZOROmxSR<ZORMatTreeValue> _spTValue;
  std::vector<ZOROmxSR<ZORMatTreeStructure>> _Sons;

private:
  /// Whether the caller of AddSon has just looked for the son's value among
  /// the sons, and found none.
  enum class SonLookUp { NotDone, Done };
  /// What AdoptSon does; when `lookUp` is Done, the sons are not asked
  /// again.
  HRESULT AttachSon(ZOROmxSR<ZORMatTreeStructure> &son, SonLookUp lookUp);
  /// The same, for a son whose value's identity hash is `sonHash`.
  HRESULT AttachSon(ZOROmxSR<ZORMatTreeStructure> &son, SonLookUp lookUp,
                    SonIndex::Hash sonHash);
  /// Why a son of `value`, of identity hash `hash`, would be
  /// refused, as AttachSon answers; S_OK when it would be taken.
  HRESULT RefusalOfSon(ZORMatTreeValue *value, SonIndex::Hash hash, SonLookUp lookUp);
  /// Appends `son`, taking over the reference; all the room is made first,
  /// so that nothing changes when memory cannot be had.
  void LinkSon(ZOROmxSR<ZORMatTreeStructure> &son, SonIndex::Hash hash);

  /// The first son in order, among those with a value, whose value IsSameAs
  /// `value` (the son's value is asked); no reference added.
  ZORMatTreeStructure *FirstSonSameAs(ZORMatTreeValue *value);
  /// The end of a destruction: releases the sons in order, frees their
  /// vector, then releases the value. However deep the tree, destructors
  /// nest only so deep: below that, a loop takes over (ReleaseSubtreeInALoop).
  /// Allocates nothing.
  void ReleaseSonsThenValue();
  /// Releases the sons, and every subtree below them that nothing else
  /// holds, in a loop, in the order nested destructions would release their
  /// values, through the nodes' own links: nothing is allocated.
  void ReleaseSubtreeInALoop();
  /// Makes room in `_Sons` for one more son.
  void ReserveOneMoreSon();

  SonIndex _SonIndex;
};
