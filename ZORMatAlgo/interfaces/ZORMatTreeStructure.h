// A node of a tree that mirrors part of a client's object hierarchy.
#pragma once

#include <cstddef>
#include <memory>
#include <typeinfo>
#include <utility>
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
/// and from 32 sons on a table of them. The answers are the same.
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
  HRESULT AddSon(ZORMatTreeStructure *son);
  /// AddSon for a son the caller holds: on S_OK the node takes over the
  /// caller's reference and `son` is left null; otherwise `son` is left as
  /// it was.
  HRESULT AdoptSon(ZOROmxSR<ZORMatTreeStructure> &son);
  /// The first son in order whose value IsSameAs `value` (the son's value is
  /// asked), with one reference added for the caller; null for a null
  /// `value` (no call made) or when none matches.
  ZORMatTreeStructure *LocateSonOfValue(ZORMatTreeValue *value);

  /// Makes the nodes that branch path `path` needs below this node, which
  /// stands for `path[0]`. S_OK when the whole path has nodes; E_INVALIDARG
  /// for an empty path; E_FAIL for a null value, a first value that does not
  /// match this node, a node that cannot be made or one that AddSon refuses
  /// (the refused node is released). Nodes made before a failure stay.
  HRESULT AddBranch(std::vector<ZOROmxSR<ZORMatTreeValue>> path);
  /// 1 when `value` IsSameAs (it is asked) the value of this node or of one
  /// of its ancestors; 0 for null.
  unsigned char IsValueOnWayToRoot(ZORMatTreeValue *value);
  /// Appends the values of this subtree in post-order, a null element for a
  /// node without value, each with its own reference. Always S_OK: no part
  /// of the walk can fail.
  HRESULT GetAllValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &values);

  /// `node` as a `Node`, or null when it is not one (or is null). A node of
  /// the same class as `sameClass`, which is a `Node`, as the nodes of a tree
  /// usually are, is cast without searching the class hierarchy.
  template <class Node> static Node *NodeAs(ZORMatTreeStructure *node, Node *sameClass) {
    if (node && typeid(*node) == typeid(*sameClass))
      return static_cast<Node *>(node);
    return dynamic_cast<Node *>(node);
  }

  /// The way from one node, the lowest, up to the root, with the identity
  /// hashes of the nodes' values, kept along a walk down the tree: a
  /// completion asks IsValueOnWayToRoot of every value it adds, and the way
  /// answers it without walking up again.
  class ZORMATVISUALGO_API WayToRoot {
  public:
    /// Makes `node` the lowest node of the way. The way is kept when it holds
    /// `node`'s father, and made anew otherwise.
    void Enter(ZORMatTreeStructure *node);
    /// What IsValueOnWayToRoot of the lowest node answers for `value`, with
    /// the same questions asked.
    unsigned char Holds(ZORMatTreeValue *value) const;

  private:
    struct Step {
      ZORMatTreeStructure *node;
      std::size_t hash;
      bool hashed;
    };
    std::vector<Step> _Steps; // the root first
  };

  /// What the last branch walk of a series went through: the path's value
  /// objects it checked, level by level, and the node each stands for. A
  /// walk given the memo first tries, at each level, the son the last walk
  /// went to: when the path's value is the same value object, or IsSameAs
  /// that son's value (the next level's check, asked first), the son is the
  /// one a look-up would find, since a node's sons are never IsSameAs each
  /// other, and no look-up is made. Valid while those paths are held and the
  /// tree only grows, as during one build.
  class BranchMemo {
    friend class ZORMatTreeStructure;
    std::vector<std::pair<ZORMatTreeValue *, ZORMatTreeStructure *>> _Levels;
  };

  /// The walk shared by every branch insertion: from this node, which must
  /// stand for `path[0]`, down to the node of the path's last value, making
  /// each missing son through CreateTree. Returns that node, without adding
  /// a reference: it lives as long as the tree. On failure returns null and
  /// sets `result` to the code AddBranch documents (nodes made on the way
  /// stay). `memo`, when not null, is used and updated as BranchMemo says.
  ZORMatTreeStructure *WalkBranch(const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
                                  HRESULT &result, BranchMemo *memo = nullptr);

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
  class SonIndex;

  /// Whether the caller of AddSon has just looked for the son's value among
  /// the sons, and found none.
  enum class SonLookUp { NotDone, Done };
  /// What AdoptSon does; when `lookUp` is Done, the sons are not asked
  /// again.
  HRESULT AttachSon(ZOROmxSR<ZORMatTreeStructure> &son, SonLookUp lookUp);

  /// The first son in order, among those with a value, whose value IsSameAs
  /// `value` (the son's value is asked); no reference added.
  ZORMatTreeStructure *FirstSonSameAs(ZORMatTreeValue *value);
  /// The same, `value` having the identity hash `hash` when `hashed`.
  ZORMatTreeStructure *FirstSonSameAs(ZORMatTreeValue *value, bool hashed,
                                      std::size_t hash);
  /// The same answer, found by going through the sons in order; when
  /// `hashed`, sons whose value has a hash other than `hash` are not asked.
  ZORMatTreeStructure *ScanSonsSameAs(ZORMatTreeValue *value, bool hashed,
                                      std::size_t hash);
  /// 1, storing it in `hash`, when the node's value has an identity hash
  /// (asked once, when the son index is made, for a node that has one).
  unsigned char GetValueHash(std::size_t &hash);
  /// True when `hashed` and this node's value has a hash other than `hash`:
  /// a value of that hash cannot denote the node's object, and IsSameAs
  /// need not be asked.
  bool HashRulesOut(bool hashed, std::size_t hash);
  /// The end of a destruction: releases `sons` in order, frees their vector,
  /// then releases `value`, leaving both empty. However deep the tree,
  /// destructors nest only so deep: below that, a loop takes over, in the
  /// same order.
  static void ReleaseSonsThenValue(std::vector<ZOROmxSR<ZORMatTreeStructure>> &sons,
                                   ZOROmxSR<ZORMatTreeValue> &value);
  /// Registers in the son index the sons appended since its last update,
  /// the last one, just attached, of hash `hash` when `hashed`; makes the
  /// index once enough sons of hashing values are there.
  void IndexNewSon(bool hashed, std::size_t hash);
  /// Registers in the son index, which exists, the sons before position
  /// `end` appended since its last update, asking each for its hash.
  void UpdateSonIndex(std::size_t end);
  /// Makes the son index anew after sons were taken out, when the node had
  /// one: positions have moved.
  void ReindexSons();

  /// The hashes of the value and of the sons' values; null while the node
  /// has too few sons, or sons of plain values.
  std::unique_ptr<SonIndex> _SonIndex;
};
