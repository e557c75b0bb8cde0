// The updates of a built core tree: an object's core connections, its sons,
// or all connections of a kind, brought in line with the client's changed
// model without a new build. The build, the completion and the queries are
// in ZORMatCoreTree.cpp. The helpers come first, then the members in the
// order of the header's "Updates of a built tree" block.
#include "ZORMatCoreTree.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

using Path = std::vector<ZOROmxSR<ZORMatTreeValue>>;
using ConnectionVector = std::vector<ZOROmxSR<ZORBaseUnknown>>;

// The highest node an update changed, kept while the update runs: each
// change notes the node whose sons or decorations it changed, before a son
// goes.
class Scope {
public:
  void Note(ZORMatTreeStructure *node);
  ZORMatTreeStructure *Highest() const { return _pHighest; }
  bool Released() const { return _Released; }
  void NoteRelease() { _Released = true; }
  /// Keeps whether a part of the update lacked memory.
  void NoteResult(HRESULT result) {
    _OutOfMemory = _OutOfMemory || result == E_OUTOFMEMORY;
  }
  /// E_OUTOFMEMORY when a part lacked memory, `result` otherwise.
  HRESULT Result(HRESULT result) const { return _OutOfMemory ? E_OUTOFMEMORY : result; }

private:
  ZORMatTreeStructure *_pHighest = nullptr;
  bool _Released = false;
  bool _OutOfMemory = false;
};

// Reaches the protected parts of any core-tree node for the updates below,
// as a class derived from the tree may.
class UpdateAccess : public ZORMatCoreTree {
public:
  using Kind = ZORMatCoreTree::ConnectionKind;
  using ZORMatTreeStructure::OutOfMemoryAsResult;
  static std::vector<ZOROmxSR<ZORMatTreeStructure>> &SonsOf(ZORMatCoreTree *node) {
    return node->*(&UpdateAccess::_Sons);
  }
  static ZORMatTreeValue *ValueOf(ZORMatCoreTree *node) {
    return (node->*(&UpdateAccess::_spTValue)).get();
  }
  static ZORMatCoreTree *FatherOf(ZORMatTreeStructure *node) {
    ZORMatTreeStructure *father = node->*(&UpdateAccess::_pFather);
    return dynamic_cast<ZORMatCoreTree *>(father);
  }
  static ZORMatCoreTree *SonAs(const ZOROmxSR<ZORMatTreeStructure> &son,
                               ZORMatCoreTree *father) {
    return NodeAs(son.get(), father);
  }
  static unsigned char &HasDecoOf(ZORMatCoreTree *node) {
    return node->*(&UpdateAccess::_HasDeco);
  }
  static ZOROmxSR<ZORBaseUnknown> &DecoOf(ZORMatCoreTree *node) {
    return node->*(&UpdateAccess::_spDeco);
  }
  /// The son of `value`, which the tree holds; null when none.
  static ZORMatCoreTree *LocateSon(ZORMatCoreTree *node, ZORMatTreeValue *value) {
    const auto son = ZOROmxSR<ZORMatTreeStructure>::Adopt(
        (node->*(&UpdateAccess::LocateSonOfValue))(value));
    return NodeAs(son.get(), node);
  }
  /// A new son of `value`, attached, in `son`. E_OUTOFMEMORY when it cannot
  /// be made, the node's refusal otherwise; `son` is then null.
  static HRESULT MakeSon(ZORMatCoreTree *node, ZORMatTreeValue *value,
                         ZORMatCoreTree *&son) {
    son = nullptr;
    auto made =
        ZOROmxSR<ZORMatTreeStructure>::Adopt((node->*(&UpdateAccess::CreateTree))(value));
    ZORMatCoreTree *madeSon = NodeAs(made.get(), node);
    if (!madeSon)
      return E_OUTOFMEMORY;
    const HRESULT result = (node->*(&UpdateAccess::AdoptSon))(made);
    if (result == S_OK)
      son = madeSon;
    return result == S_OK || FAILED(result) ? result : E_FAIL;
  }
  static bool OnWayToRoot(ZORMatCoreTree *node, ZORMatTreeValue *value) {
    return (node->*(&UpdateAccess::IsValueOnWayToRoot))(value) != 0;
  }
  static void Release(ZORMatCoreTree *node,
                      const std::vector<ZORMatTreeStructure *> &gone, Scope &scope) {
    if (gone.empty())
      return;
    scope.Note(node);
    scope.NoteRelease();
    (node->*(&UpdateAccess::ReleaseSons))(gone);
  }
};

using Access = UpdateAccess;

std::size_t DepthOf(ZORMatTreeStructure *node) {
  std::size_t depth = 0;
  for (ZORMatCoreTree *above = Access::FatherOf(node); above;
       above = Access::FatherOf(above))
    ++depth;
  return depth;
}

void Scope::Note(ZORMatTreeStructure *node) {
  // Most notes are the node noted before, or its father.
  if (!_pHighest || node == Access::FatherOf(_pHighest)) {
    _pHighest = node;
    return;
  }
  if (node == _pHighest || Access::FatherOf(node) == _pHighest)
    return;
  // The lowest common ancestor of the two.
  ZORMatTreeStructure *one = _pHighest;
  ZORMatTreeStructure *other = node;
  std::size_t oneDepth = DepthOf(one);
  std::size_t otherDepth = DepthOf(other);
  for (; oneDepth > otherDepth; --oneDepth)
    one = Access::FatherOf(one);
  for (; otherDepth > oneDepth; --otherDepth)
    other = Access::FatherOf(other);
  while (one != other) {
    one = Access::FatherOf(one);
    other = Access::FatherOf(other);
  }
  _pHighest = one;
}

// The nearest decorated node strictly above `node`, or null.
ZORMatCoreTree *DecoratedAbove(ZORMatCoreTree *node) {
  for (ZORMatCoreTree *above = Access::FatherOf(node); above;
       above = Access::FatherOf(above))
    if (above->IsDeco())
      return above;
  return nullptr;
}

// Whether a decorated node lies in the subtree of `top`, `top` included.
bool LeadsToDeco(ZORMatCoreTree *top) {
  std::vector<ZORMatCoreTree *> pending{top};
  while (!pending.empty()) {
    ZORMatCoreTree *node = pending.back();
    pending.pop_back();
    if (node->IsDeco())
      return true;
    for (const ZOROmxSR<ZORMatTreeStructure> &son : Access::SonsOf(node))
      if (ZORMatCoreTree *coreSon = Access::SonAs(son, node))
        pending.push_back(coreSon);
  }
  return false;
}

bool AnySonLeadsToDeco(ZORMatCoreTree *node) {
  for (const ZOROmxSR<ZORMatTreeStructure> &son : Access::SonsOf(node))
    if (ZORMatCoreTree *coreSon = Access::SonAs(son, node))
      if (LeadsToDeco(coreSon))
        return true;
  return false;
}

// Whether the completion of `father` makes `son`: its value is one of the
// father's son values and not one on the way to the root.
bool IsCompletionSon(ZORMatCoreTree *father, ZORMatCoreTree *son) {
  ZORMatTreeValue *sonValue = Access::ValueOf(son);
  if (!sonValue)
    return false;
  Path sonValues;
  Access::ValueOf(father)->GetSonValues(sonValues);
  for (const ZOROmxSR<ZORMatTreeValue> &value : sonValues)
    if (value && value->IsSameAs(sonValue))
      return !Access::OnWayToRoot(father, sonValue);
  return false;
}

void ReleaseSonsWhere(ZORMatCoreTree *node,
                      const std::function<bool(ZORMatCoreTree *)> &goes, Scope &scope) {
  std::vector<ZORMatTreeStructure *> gone;
  for (const ZOROmxSR<ZORMatTreeStructure> &son : Access::SonsOf(node))
    if (ZORMatCoreTree *coreSon = Access::SonAs(son, node))
      if (goes(coreSon))
        gone.push_back(coreSon);
  Access::Release(node, gone, scope);
}

// Below a node that no longer completes its line, only the ways to the
// decorated nodes stay (each of which completes its own line).
void ReduceToDecoratedWays(ZORMatCoreTree *top, Scope &scope) {
  struct Frame {
    ZORMatCoreTree *node;
    std::size_t nextSon;
  };
  std::vector<Frame> pending{{top, 0}};
  while (!pending.empty()) {
    ZORMatCoreTree *node = pending.back().node;
    const auto &sons = Access::SonsOf(node);
    if (pending.back().nextSon < sons.size()) {
      ZORMatCoreTree *son = Access::SonAs(sons[pending.back().nextSon++], node);
      if (son && !son->IsDeco() && !Access::SonsOf(son).empty())
        pending.push_back({son, 0});
      continue;
    }
    pending.pop_back();
    ReleaseSonsWhere(
        node,
        [](ZORMatCoreTree *son) { return !son->IsDeco() && Access::SonsOf(son).empty(); },
        scope);
  }
}

// From a node that may have become unneeded (it lost decorations or sons),
// up to the nearest decorated node `regionTop` (null: up to the root),
// releases each node that neither leads to a decorated node nor is made by
// the completion of its father, and the completion of a father that no
// longer completes: one whose value answers no to HasSonValues completes
// only while a son leads to a decorated node.
void PruneUp(ZORMatCoreTree *node, ZORMatCoreTree *regionTop, Scope &scope) {
  for (;;) {
    if (node->IsDeco())
      return;
    ZORMatCoreTree *father = Access::FatherOf(node);
    if (!father)
      return;
    if (!regionTop) {
      // Outside completed parts every node leads to a decorated one.
      if (!Access::SonsOf(node).empty())
        return;
      Access::Release(father, {node}, scope);
      node = father;
      continue;
    }
    ZORMatTreeValue *fatherValue = Access::ValueOf(father);
    const bool fatherAsks = fatherValue && fatherValue->HasSonValues();
    const bool completionSon = fatherValue && IsCompletionSon(father, node);
    if (completionSon && fatherAsks) {
      node = father; // kept; whether the father still leads is asked above
      continue;
    }
    if (completionSon ? AnySonLeadsToDeco(father) : LeadsToDeco(node))
      return; // the father leads to a decorated node: nothing above changes
    Access::Release(father, {node}, scope);
    if (!fatherAsks && !AnySonLeadsToDeco(father))
      ReleaseSonsWhere(
          father, [](ZORMatCoreTree *) { return true; }, scope);
    node = father;
  }
}

// The bringing in line of one node's sons with its object's son values, in
// two halves around the same for its sons.
struct ResyncStep {
  ZORMatCoreTree *node = nullptr;
  bool region = false;
  bool asks = false;
  Path sonValues;
  std::vector<ZORMatCoreTree *> found; // sorted
  std::vector<ZORMatTreeValue *> missing;
  std::size_t nextFound = 0;
  bool anyLeads = false;
  std::vector<ZORMatCoreTree *> notLeading;
};

// The first half: sons of objects no longer among the son values are
// released, with everything below them.
void OpenResyncStep(ResyncStep &step, Scope &scope) {
  ZORMatCoreTree *node = step.node;
  ZORMatTreeValue *value = Access::ValueOf(node);
  step.asks = value->HasSonValues() != 0;
  if (!Access::SonsOf(node).empty() || step.asks)
    value->GetSonValues(step.sonValues);
  for (const ZOROmxSR<ZORMatTreeValue> &sonValue : step.sonValues) {
    if (!sonValue)
      continue;
    if (ZORMatCoreTree *son = Access::LocateSon(node, sonValue.get()))
      step.found.push_back(son);
    else
      step.missing.push_back(sonValue.get());
  }
  std::sort(step.found.begin(), step.found.end());
  step.found.erase(std::unique(step.found.begin(), step.found.end()), step.found.end());
  ReleaseSonsWhere(
      node,
      [&step](ZORMatCoreTree *son) {
        return !std::binary_search(step.found.begin(), step.found.end(), son);
      },
      scope);
}

// The second half, once the sons that stay are in line (`wholeSubtree`) or
// left as they are: in a completed part, new son values get completed nodes;
// sons no longer needed go. Returns whether the node leads to a decorated
// node (known only with `wholeSubtree`).
bool CloseResyncStep(ResyncStep &step, bool wholeSubtree, Scope &scope) {
  ZORMatCoreTree *node = step.node;
  auto release = [&](const std::vector<ZORMatCoreTree *> &sons) {
    Access::Release(node, std::vector<ZORMatTreeStructure *>(sons.begin(), sons.end()),
                    scope);
  };
  if (!step.region) {
    release(step.notLeading);
    return node->IsDeco() || step.anyLeads;
  }
  const bool completes =
      step.asks || (wholeSubtree ? step.anyLeads : AnySonLeadsToDeco(node));
  if (!completes) {
    ReleaseSonsWhere(
        node, [](ZORMatCoreTree *) { return true; }, scope);
    return node->IsDeco() != 0;
  }
  // A son on the way to the root is no completion son: it stays only while
  // it leads to a decorated node.
  std::vector<ZORMatCoreTree *> cyclic;
  for (ZORMatCoreTree *son : step.notLeading)
    if (Access::OnWayToRoot(node, Access::ValueOf(son)))
      cyclic.push_back(son);
  release(cyclic);
  for (ZORMatTreeValue *sonValue : step.missing) {
    if (Access::OnWayToRoot(node, sonValue))
      continue;
    ZORMatCoreTree *son = nullptr;
    scope.NoteResult(Access::MakeSon(node, sonValue, son));
    if (son) {
      scope.Note(node);
      scope.NoteResult(son->DoComplete());
    }
  }
  return node->IsDeco() || step.anyLeads;
}

// Brings the sons of `top` in line with its object's son values; with
// `wholeSubtree`, the sons that stay first, all the way down, in a loop:
// deep trees must not exhaust the stack. Returns whether `top` leads to a
// decorated node (known only with `wholeSubtree`).
bool ResyncNode(ZORMatCoreTree *top, bool regionAbove, bool wholeSubtree, Scope &scope) {
  std::vector<ResyncStep> pending;
  auto open = [&](ZORMatCoreTree *node, bool above) {
    if (!Access::ValueOf(node))
      return false; // nothing to ask: left as it is
    pending.emplace_back();
    pending.back().node = node;
    pending.back().region = above || node->IsDeco();
    OpenResyncStep(pending.back(), scope);
    return true;
  };
  if (!open(top, regionAbove))
    return LeadsToDeco(top);
  for (;;) {
    ResyncStep &step = pending.back();
    if (wholeSubtree && step.nextFound < step.found.size()) {
      ZORMatCoreTree *son = step.found[step.nextFound++];
      const bool region = step.region;
      if (!open(son, region)) {
        const bool leads = LeadsToDeco(son);
        pending.back().anyLeads = pending.back().anyLeads || leads;
        if (!leads)
          pending.back().notLeading.push_back(son);
      }
      continue;
    }
    const bool leads = CloseResyncStep(step, wholeSubtree, scope);
    ZORMatCoreTree *node = step.node;
    pending.pop_back();
    if (pending.empty())
      return leads;
    pending.back().anyLeads = pending.back().anyLeads || leads;
    if (!leads)
      pending.back().notLeading.push_back(node);
  }
}

// Where an update found or made the node of a path.
struct Target {
  ZORMatCoreTree *end = nullptr;
  ZORMatCoreTree *lastFound = nullptr; // the deepest node that was there
  ZORMatCoreTree *firstMade = nullptr; // null when nothing was made
  bool lastFoundWasLeaf = false;
};

HRESULT CheckUpdateCall(ZORMatCoreTree *root, const Path &path) {
  if (!root->IsRoot() || path.empty())
    return E_INVALIDARG;
  ZORMatTreeValue *rootValue = Access::ValueOf(root);
  if (!path[0] || !rootValue || !path[0]->IsSameAs(rootValue))
    return E_FAIL;
  return S_OK;
}

// The nodes the last path of a series went through, level by level, with
// the path's values: the next path's walk asks the son the last one went to
// first, as a build does, instead of looking it up. Valid while the tree
// only grows.
using WalkMemo = std::vector<std::pair<ZORMatTreeValue *, ZORMatCoreTree *>>;

ZORMatCoreTree *FindSon(ZORMatCoreTree *node, ZORMatTreeValue *value, std::size_t level,
                        WalkMemo *memo) {
  ZORMatCoreTree *son = nullptr;
  if (memo && level < memo->size() && (*memo)[level - 1].second == node) {
    const auto &[seenValue, seenSon] = (*memo)[level];
    if (seenValue == value || value->IsSameAs(Access::ValueOf(seenSon)))
      son = seenSon;
  }
  if (!son)
    son = Access::LocateSon(node, value);
  if (memo && son) {
    memo->resize(level);
    memo->emplace_back(value, son);
  }
  return son;
}

// Finds the node of `path` below the root, the path having been checked;
// makes what is missing when `makeMissing`. S_FALSE when it is missing and
// not to be made; E_FAIL when the path would be refused part way,
// E_OUTOFMEMORY when a node cannot be made, with nothing made.
HRESULT FindTarget(ZORMatCoreTree *root, const Path &path, bool makeMissing,
                   Target &target, WalkMemo *memo = nullptr) {
  ZORMatCoreTree *node = root;
  if (memo && memo->empty())
    memo->emplace_back(path[0].get(), root);
  std::size_t index = 1;
  for (; index < path.size(); ++index) {
    if (!path[index])
      return E_FAIL;
    ZORMatCoreTree *son = FindSon(node, path[index].get(), index, memo);
    if (!son)
      break;
    node = son;
  }
  if (memo && index < path.size())
    memo->resize(index);
  target.end = target.lastFound = node;
  if (index == path.size())
    return S_OK;
  if (!makeMissing)
    return S_FALSE;
  // Checked whole before anything is made: a branch refused part way would
  // leave nodes that no connection needs.
  ZORMatTreeValue *above = Access::ValueOf(node);
  for (std::size_t next = index; next < path.size(); ++next) {
    if (!path[next] || above->IsSameAs(path[next].get()))
      return E_FAIL;
    above = path[next].get();
  }
  target.lastFoundWasLeaf = Access::SonsOf(node).empty();
  for (; index < path.size(); ++index) {
    ZORMatCoreTree *son = nullptr;
    const HRESULT made = Access::MakeSon(node, path[index].get(), son);
    if (!son) {
      if (target.firstMade) {
        Scope unused;
        Access::Release(target.lastFound, {target.firstMade}, unused);
      }
      return made == E_OUTOFMEMORY ? made : E_FAIL;
    }
    if (!target.firstMade)
      target.firstMade = son;
    node = son;
  }
  target.end = node;
  return S_OK;
}

// The tree's shape after the decorations of `target.end` changed.
void FinishDecorationEdit(const Target &target, bool wasDeco, Scope &scope) {
  ZORMatCoreTree *end = target.end;
  ZORMatCoreTree *regionTop = DecoratedAbove(end);
  if (target.firstMade) {
    scope.Note(target.lastFound);
    if (!regionTop)
      scope.NoteResult(end->CompleteUnderFirstDeco());
    else
      // In a completed part the new nodes complete, and so does a leaf that
      // got its first son (it may have kept its son values for want of one).
      scope.NoteResult(
          (target.lastFoundWasLeaf ? target.lastFound : target.firstMade)->DoComplete());
    return;
  }
  scope.Note(end);
  const bool isDeco = end->IsDeco() != 0;
  if (isDeco == wasDeco)
    return;
  if (isDeco) {
    if (!regionTop)
      scope.NoteResult(end->CompleteUnderFirstDeco());
    return;
  }
  if (!regionTop)
    ReduceToDecoratedWays(end, scope);
  PruneUp(end, regionTop, scope);
}

void Report(ZORMatTreeStructure **changed, const Scope &scope) {
  if (changed)
    *changed = scope.Highest();
}

// FindTarget for a path that CheckUpdateCall has not seen yet.
HRESULT FindCheckedTarget(ZORMatCoreTree *root, const Path &path, bool makeMissing,
                          Target &target) {
  const HRESULT checked = CheckUpdateCall(root, path);
  return checked == S_OK ? FindTarget(root, path, makeMissing, target) : checked;
}

// The frame of an update of one object's node: `changed` reports nothing
// until the update is done; the checked path's node (made when
// `makeMissing` and missing) is handed to `work` with the update's scope;
// a lack of memory anywhere makes the result E_OUTOFMEMORY.
template <class Work>
HRESULT UpdateTarget(ZORMatCoreTree *root, const Path &path, bool makeMissing,
                     ZORMatTreeStructure **changed, Work work) {
  Scope scope;
  Report(changed, scope);
  const HRESULT result = Access::OutOfMemoryAsResult([&] {
    Target target;
    const HRESULT found = FindCheckedTarget(root, path, makeMissing, target);
    if (found != S_OK)
      return found;
    work(target, scope);
    return S_OK;
  });
  Report(changed, scope);
  return scope.Result(result);
}

// Nodes to numbers, by open addressing in one table made up front: the
// resynchronisation looks up every path's node, and a node map would
// allocate for each.
class NodeNumbers {
public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit NodeNumbers(std::size_t most) {
    while ((std::size_t(1) << _Bits) < 2 * most + 2)
      ++_Bits;
    _Slots.assign(std::size_t(1) << _Bits, {nullptr, kNone});
  }
  // The number of `node`, kNone when it has none.
  std::size_t Find(ZORMatCoreTree *node) const { return _Slots[SlotOf(node)].second; }
  // The number of `node`, given `number` first when it had none.
  std::size_t Insert(ZORMatCoreTree *node, std::size_t number) {
    auto &slot = _Slots[SlotOf(node)];
    if (!slot.first)
      slot = {node, number};
    return slot.second;
  }

private:
  std::size_t SlotOf(ZORMatCoreTree *node) const {
    const std::size_t mask = _Slots.size() - 1;
    std::size_t at = static_cast<std::size_t>(
        (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node)) *
         0x9E3779B97F4A7C15ull) >>
        (64 - _Bits));
    while (_Slots[at].first && _Slots[at].first != node)
      at = (at + 1) & mask;
    return at;
  }

  unsigned _Bits = 1;
  std::vector<std::pair<ZORMatCoreTree *, std::size_t>> _Slots;
};

// One kind's connections as the root's value answers them, each connection's
// node in the order of first arrival with the connections to end there (a
// chain of indices).
struct FetchedKind {
  static constexpr std::size_t kEnd = static_cast<std::size_t>(-1);
  struct Wanted {
    Target target;
    std::size_t first;
    std::size_t last;
  };
  ConnectionVector connections;
  std::vector<Path> paths;
  std::vector<Wanted> wanted;
  std::vector<std::size_t> nextOf;
  NodeNumbers wantedIndex{0};
};

// What ResyncConnectionsOfKinds does, noting in `scope`.
HRESULT ResyncKinds(ZORMatCoreTree *root, const std::vector<Access::Kind> &kinds,
                    Scope &scope) {
  if (!root->IsRoot())
    return E_INVALIDARG;
  ZORMatTreeValue *rootValue = Access::ValueOf(root);
  if (!rootValue)
    return E_FAIL;
  HRESULT result = S_OK;
  std::vector<FetchedKind> fetched(kinds.size());
  std::size_t kindCount = 0;
  for (; kindCount < kinds.size(); ++kindCount) {
    const Access::Kind &kind = kinds[kindCount];
    FetchedKind &fetch = fetched[kindCount];
    {
      const ZORUnicodeString kindName(kind.name);
      rootValue->GetMatConnections(kindName, fetch.connections, fetch.paths);
    }
    if (fetch.connections.size() != fetch.paths.size()) {
      result = E_FAIL;
      break;
    }
    // Missing nodes are made now and decorated below, in the order of
    // arrival: each finds the tree as the walks before it left it.
    fetch.nextOf.assign(fetch.connections.size(), FetchedKind::kEnd);
    fetch.wantedIndex = NodeNumbers(fetch.connections.size());
    WalkMemo memo;
    for (std::size_t index = 0; index < fetch.connections.size(); ++index) {
      const Path &path = fetch.paths[index];
      if (!fetch.connections[index] || (kind.skipsRootAlone && path.size() < 2))
        continue;
      Target target;
      if (CheckUpdateCall(root, path) != S_OK)
        continue; // a build would refuse it too
      const HRESULT found = FindTarget(root, path, true, target, &memo);
      scope.NoteResult(found);
      if (found != S_OK)
        continue;
      const std::size_t entry = fetch.wantedIndex.Insert(target.end, fetch.wanted.size());
      if (entry == fetch.wanted.size())
        fetch.wanted.push_back({target, index, index});
      else
        fetch.nextOf[fetch.wanted[entry].last] = index;
      fetch.wanted[entry].last = index;
    }
    ConnectionVector ending;
    for (const FetchedKind::Wanted &entry : fetch.wanted) {
      ending.clear();
      for (std::size_t index = entry.first; index != FetchedKind::kEnd;
           index = fetch.nextOf[index])
        ending.push_back(fetch.connections[index]);
      if (kind.carriesExactly(entry.target.end, ending))
        continue;
      const bool wasDeco = entry.target.end->IsDeco() != 0;
      kind.assign(entry.target.end, ending);
      FinishDecorationEdit(entry.target, wasDeco, scope);
    }
  }
  // Every other node carrying a kind that was fetched loses it: one walk
  // collects them for all kinds first, as the releases change the tree.
  std::vector<std::pair<ZORMatCoreTree *, std::size_t>> stale;
  std::vector<ZORMatCoreTree *> pending{root};
  while (!pending.empty()) {
    ZORMatCoreTree *node = pending.back();
    pending.pop_back();
    for (std::size_t kind = 0; kind < kindCount; ++kind)
      if (kinds[kind].carries(node) &&
          fetched[kind].wantedIndex.Find(node) == NodeNumbers::kNone)
        stale.emplace_back(node, kind);
    for (const ZOROmxSR<ZORMatTreeStructure> &son : Access::SonsOf(node))
      if (ZORMatCoreTree *coreSon = Access::SonAs(son, node))
        pending.push_back(coreSon);
  }
  // Decorated nodes are never released by the removals before them.
  for (const auto &[node, kind] : stale) {
    Target target;
    target.end = target.lastFound = node;
    const bool wasDeco = node->IsDeco() != 0;
    kinds[kind].assign(node, {});
    FinishDecorationEdit(target, wasDeco, scope);
  }
  return result;
}

} // namespace

HRESULT ZORMatCoreTree::AddCoreConnection(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                                          ZORBaseUnknown *connection,
                                          ZORMatTreeStructure **changed) {
  if (changed)
    *changed = nullptr;
  if (!connection)
    return S_FALSE;
  return EditDecorations(
      path, true,
      [connection](ZORMatCoreTree *end) {
        Access::DecoOf(end) = connection;
        Access::HasDecoOf(end) = 1;
      },
      changed);
}

HRESULT ZORMatCoreTree::SetCoreConnections(
    std::vector<ZOROmxSR<ZORMatTreeValue>> path,
    const std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
    ZORMatTreeStructure **changed) {
  if (changed)
    *changed = nullptr;
  return OutOfMemoryAsResult([&] {
    const ConnectionVector kept = WithoutNulls(connections);
    const ConnectionKind kind = CoreKind();
    return EditDecorations(
        path, !kept.empty(), [&](ZORMatCoreTree *end) { kind.assign(end, kept); },
        changed);
  });
}

HRESULT ZORMatCoreTree::ResyncSons(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                                   ZORMatTreeStructure **changed) {
  return ResyncPart(path, false, changed);
}

HRESULT ZORMatCoreTree::ResyncSubtree(std::vector<ZOROmxSR<ZORMatTreeValue>> path,
                                      ZORMatTreeStructure **changed) {
  return ResyncPart(path, true, changed);
}

HRESULT ZORMatCoreTree::ResyncCoreConnections(ZORMatTreeStructure **changed) {
  return ResyncConnectionsOfKinds({&CoreKind}, changed);
}

HRESULT ZORMatCoreTree::EditDecorations(
    const std::vector<ZOROmxSR<ZORMatTreeValue>> &path, bool makeMissing,
    const std::function<void(ZORMatCoreTree *)> &edit, ZORMatTreeStructure **changed) {
  return UpdateTarget(this, path, makeMissing, changed,
                      [&edit](const Target &target, Scope &scope) {
                        const bool wasDeco = target.end->IsDeco() != 0;
                        edit(target.end);
                        FinishDecorationEdit(target, wasDeco, scope);
                      });
}

HRESULT ZORMatCoreTree::ResyncConnectionsOfKinds(
    std::initializer_list<ConnectionKind (*)()> makers, ZORMatTreeStructure **changed) {
  Scope scope;
  const HRESULT result = scope.Result(OutOfMemoryAsResult([&] {
    std::vector<ConnectionKind> kinds;
    for (ConnectionKind (*make)() : makers)
      kinds.push_back(make());
    return ResyncKinds(this, kinds, scope);
  }));
  Report(changed, scope);
  return result;
}

ZORMatCoreTree::ConnectionKind ZORMatCoreTree::CoreKind() {
  ConnectionKind kind;
  kind.name = "dsc_mat_cnx_Core";
  kind.skipsRootAlone = false;
  kind.carries = [](ZORMatCoreTree *node) { return Access::HasDecoOf(node) != 0; };
  kind.carriesExactly = [](ZORMatCoreTree *node, const ConnectionVector &connections) {
    if (connections.empty())
      return Access::HasDecoOf(node) == 0;
    return Access::HasDecoOf(node) != 0 &&
           Access::DecoOf(node).get() == connections.back().get();
  };
  kind.assign = [](ZORMatCoreTree *node, const ConnectionVector &connections) {
    Access::HasDecoOf(node) = connections.empty() ? 0 : 1;
    Access::DecoOf(node) = connections.empty() ? nullptr : connections.back().get();
  };
  return kind;
}

std::vector<ZOROmxSR<ZORBaseUnknown>>
ZORMatCoreTree::WithoutNulls(const std::vector<ZOROmxSR<ZORBaseUnknown>> &connections) {
  ConnectionVector kept;
  for (const ZOROmxSR<ZORBaseUnknown> &connection : connections)
    if (connection)
      kept.push_back(connection);
  return kept;
}

HRESULT ZORMatCoreTree::ResyncPart(const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
                                   bool wholeSubtree, ZORMatTreeStructure **changed) {
  return UpdateTarget(this, path, false, changed,
                      [wholeSubtree](const Target &target, Scope &scope) {
                        ZORMatCoreTree *regionTop = DecoratedAbove(target.end);
                        ResyncNode(target.end, regionTop != nullptr, wholeSubtree, scope);
                        if (scope.Released())
                          PruneUp(target.end, regionTop, scope);
                      });
}
