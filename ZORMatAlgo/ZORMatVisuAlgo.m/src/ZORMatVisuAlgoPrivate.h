// The machinery the library's sources share and no client needs: the way to
// the root that the cycle checks keep, the walk down a branch with the memo
// of the last one, and the branch pass of both trees' builds. Not installed:
// the public headers only name these classes, and hold none of them by value,
// so a class's layout is the same with or without this header.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ZORMatCoreTree.h"

/// The way from one node, the lowest, up to the root, with the identity
/// hashes of the nodes' values, kept along a walk down the tree: a
/// completion asks IsValueOnWayToRoot of every value it adds, and the way
/// answers it without walking up again. A long way also finds its steps of
/// one hash at once, so a deep tree does not ask every ancestor of every
/// son.
class ZORMatTreeStructure::WayToRoot {
public:
  /// Makes `node` the lowest node of the way. The way is kept when it holds
  /// `node`'s father, and made anew otherwise.
  void Enter(ZORMatTreeStructure *node);
  /// What IsValueOnWayToRoot of the lowest node answers for `value`, with
  /// the same questions asked.
  unsigned char Holds(ZORMatTreeValue *value) const;

private:
  static constexpr std::size_t kNoStep = static_cast<std::size_t>(-1);
  struct Step {
    ZORMatTreeStructure *node;
    SonIndex::Hash hash;
    // The next step up of the same hash, or without hash when this one
    // has none (kNoStep: none); kept only while the steps are indexed.
    std::size_t upperAlike;
  };
  void Push(Step step);
  void Pop();
  void IndexSteps();
  template <class Ask> unsigned char AskAlike(std::size_t hash, Ask ask) const;

  std::vector<Step> _Steps; // the root first
  // Whether every step is indexed: the lowest step of each hash, and the
  // lowest step without hash.
  bool _Indexed = false;
  std::unordered_map<std::size_t, std::size_t> _LowestOfHash;
  std::size_t _LowestUnhashed = kNoStep;
};

/// What the last branch walk of a series went through: the path's value
/// objects it checked, level by level, and the node each stands for. A
/// walk given the memo first tries, at each level, the son the last walk
/// went to: when the path's value is the same value object, or IsSameAs
/// that son's value (the next level's check, asked first), the son is the
/// one a look-up would find, since a node's sons are never IsSameAs each
/// other, and no look-up is made. Valid while those paths are held and the
/// tree only grows, as during one build.
class ZORMatTreeStructure::BranchMemo {
  friend class BranchWalk;
  std::vector<std::pair<ZORMatTreeValue *, ZORMatTreeStructure *>> _Levels;
};

/// The walk shared by every branch insertion.
class ZORMatTreeStructure::BranchWalk {
public:
  /// From `top`, which must stand for `path[0]`, down to the node of the
  /// path's last value, making each missing son through CreateTree. Returns
  /// that node, without adding a reference: it lives as long as the tree.
  /// On failure returns null and sets `result` to the code AddBranch
  /// documents (nodes made on the way stay). `memo`, when not null, is used
  /// and updated as BranchMemo says. May let std::bad_alloc through: the
  /// callers turn it into a result.
  static ZORMatTreeStructure *Down(ZORMatTreeStructure *top,
                                   const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
                                   HRESULT &result, BranchMemo *memo = nullptr);

private:
  /// One level of the walk below `node`: the son that stands for `next`
  /// (not null), made through CreateTree when there is none; `seenSon`,
  /// when not null, is asked first (`next` is asked whether it IsSameAs its
  /// value). Sets `checked` when the son returned was asked so. Null when
  /// the son cannot be had, `failure` then saying why: E_OUTOFMEMORY when it
  /// could not be made, E_FAIL when AttachSon refused it.
  static ZORMatTreeStructure *SonOfBranch(ZORMatTreeStructure *node,
                                          ZORMatTreeValue *next,
                                          ZORMatTreeStructure *seenSon, bool &checked,
                                          HRESULT &failure);
};

template <class Decorate>
HRESULT ZORMatCoreTree::DecorateBranchesOfKind(ZORMatTreeValue *rootValue,
                                               const char *kind, std::size_t shortest,
                                               Decorate decorate,
                                               FetchedConnections &fetched) {
  std::vector<ZOROmxSR<ZORBaseUnknown>> &connections = fetched.connections;
  std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths = fetched.paths;
  HRESULT result = SetRootAndFetchConnections(rootValue, kind, connections, paths);
  if (FAILED(result))
    return result;
  BranchMemo memo;
  for (std::size_t index = 0; index < connections.size(); ++index)
    if (connections[index] && paths[index].size() >= shortest &&
        decorate(paths[index], connections[index], &memo) == E_OUTOFMEMORY)
      result = E_OUTOFMEMORY;
  return result;
}
