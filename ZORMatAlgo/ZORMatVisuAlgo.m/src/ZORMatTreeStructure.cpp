#include "ZORMatTreeStructure.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "ZORFatalError.h"
#include "ZORMatVisuAlgoPrivate.h"

namespace {

// A node with fewer sons asks them one by one: keeping hashes would not pay.
constexpr std::size_t kSonsWorthHashes = 2;
// Below this many sons, comparing the kept hash of each costs less than a
// table.
constexpr std::size_t kSonsWorthATable = 32;
// The hashes of this many sons are kept in the index itself.
constexpr std::size_t kInlineHashes = 8;
// Room for this many sons comes with the second.
constexpr std::size_t kSecondSonCapacity = 4;

} // namespace

// The identity hashes of one node's value and of its sons' values, each asked
// once: look-ups compare them instead of asking every son again. From
// kSonsWorthATable sons on, an open addressing table of son positions with
// linear probing also finds the sons of one hash at once. Sons are only ever
// appended, so the sons that share a hash lie along its probe sequence in son
// order; sons without hash (or without value) are kept apart, in order, for
// the caller to ask as well. Reserve makes all the room the next Add needs,
// so that Add allocates nothing.
//
// The first kInlineHashes hashes are kept in the table itself, and the rest
// (more hashes, sons without hash, the slots) in a part of their own, made
// when first needed: a node of a few hashed sons needs one small block,
// which the heap makes and frees at once.
class ZORMatTreeStructure::SonIndex::Table {
public:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  explicit Table(Hash own) {
    // glibc makes and frees blocks of up to 120 bytes without sorting them
    // among the others (its fast bins).
    static_assert(sizeof(Table) <= 120, "a table of few sons outgrew a small block");
    SetOwn(own);
  }

  Hash Own() const {
    Hash own;
    own.value = _OwnValue;
    own.known = _OwnKnown;
    return own;
  }
  void SetOwn(Hash own) {
    _OwnValue = own.value;
    _OwnKnown = own.known;
  }

  /// The number of son positions registered.
  std::size_t Count() const { return _Count; }

  /// Makes room for registering one more son position of hash `hash`; a
  /// table that grows is filled anew before it replaces the old one.
  void Reserve(Hash hash) {
    if (_Count >= kInlineHashes)
      ReserveOneMore(Spilled().more);
    if (!hash.known) {
      ReserveOneMore(Spilled().unhashed);
      return;
    }
    const std::size_t slotCount = Slots().size();
    if (slotCount == 0 ? _Count + 1 >= kSonsWorthATable
                       : 2 * (_HashedCount + 1) > slotCount)
      Rehash(slotCount == 0 ? 2 * kSonsWorthATable : 2 * slotCount);
  }

  /// Registers the next son position, with its value's hash when it has one
  /// (a son without value counts as one without hash). Reserve comes first.
  void Add(Hash hash) noexcept {
    const auto position = static_cast<std::uint32_t>(_Count);
    if (_Count < kInlineHashes)
      _Inline[_Count] = hash.known ? hash.value : 0;
    else
      _Spill->more.push_back(hash.known ? hash.value : 0);
    ++_Count;
    if (!hash.known) {
      _Spill->unhashed.push_back(position);
      return;
    }
    ++_HashedCount;
    if (_Spill && !_Spill->slots.empty())
      Place(_Spill->slots, position);
  }

  /// The first position, in son order, among the sons of hash `hash` and the
  /// sons without hash, for which `matches(position)` is true; kNone when
  /// there is none. `matches` is called in son order and no further.
  template <class Match> std::size_t FirstMatch(std::size_t hash, Match matches) const {
    return Slots().empty() ? FirstMatchInOrder(hash, matches)
                           : FirstMatchBySlots(hash, matches);
  }

private:
  static constexpr std::uint32_t kEmpty = 0; // slots hold position + 1

  // What does not fit in the table itself.
  struct Spill {
    std::vector<std::size_t> more; // the hashes from position kInlineHashes on
    std::vector<std::uint32_t> unhashed;
    std::vector<std::uint32_t> slots; // empty below kSonsWorthATable sons
  };

  template <class Vector> static void ReserveOneMore(Vector &vector) {
    if (vector.size() == vector.capacity())
      vector.reserve(std::max<std::size_t>(kInlineHashes, 2 * vector.capacity()));
  }

  Spill &Spilled() {
    if (!_Spill)
      _Spill = std::make_unique<Spill>();
    return *_Spill;
  }
  const std::vector<std::uint32_t> &Unhashed() const {
    static const std::vector<std::uint32_t> none;
    return _Spill ? _Spill->unhashed : none;
  }
  const std::vector<std::uint32_t> &Slots() const {
    static const std::vector<std::uint32_t> none;
    return _Spill ? _Spill->slots : none;
  }
  std::size_t HashAt(std::size_t position) const {
    return position < kInlineHashes ? _Inline[position]
                                    : _Spill->more[position - kInlineHashes];
  }

  template <class Match>
  std::size_t FirstMatchInOrder(std::size_t hash, Match matches) const {
    const std::vector<std::uint32_t> &unhashed = Unhashed();
    std::size_t unhashedIndex = 0;
    for (std::size_t position = 0; position < _Count; ++position) {
      const bool isUnhashed =
          unhashedIndex < unhashed.size() && unhashed[unhashedIndex] == position;
      unhashedIndex += isUnhashed ? 1 : 0;
      if ((isUnhashed || HashAt(position) == hash) && matches(position))
        return position;
    }
    return kNone;
  }

  template <class Match>
  std::size_t FirstMatchBySlots(std::size_t hash, Match matches) const {
    const std::vector<std::uint32_t> &unhashed = _Spill->unhashed;
    const std::vector<std::uint32_t> &slots = _Spill->slots;
    std::size_t slot = SlotOf(hash, slots.size());
    std::size_t hashed = NextOfHash(hash, slot);
    std::size_t unhashedIndex = 0;
    for (;;) {
      const std::size_t next =
          unhashedIndex < unhashed.size() ? unhashed[unhashedIndex] : kNone;
      const std::size_t position = hashed < next ? hashed : next;
      if (position == kNone)
        return kNone;
      if (matches(position))
        return position;
      if (position == hashed) {
        slot = (slot + 1) & (slots.size() - 1);
        hashed = NextOfHash(hash, slot);
      } else {
        ++unhashedIndex;
      }
    }
  }

  // Client hashes may be small consecutive numbers: spread them.
  static std::size_t SlotOf(std::size_t hash, std::size_t slotCount) {
    const std::uint64_t mixed = static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed ^ (mixed >> 32)) & (slotCount - 1);
  }

  // From `slot` on, the first position of hash `hash`, leaving `slot` on it.
  std::size_t NextOfHash(std::size_t hash, std::size_t &slot) const {
    const std::vector<std::uint32_t> &slots = _Spill->slots;
    for (; slots[slot] != kEmpty; slot = (slot + 1) & (slots.size() - 1)) {
      const std::size_t position = slots[slot] - 1;
      if (HashAt(position) == hash)
        return position;
    }
    return kNone;
  }

  void Place(std::vector<std::uint32_t> &slots, std::uint32_t position) const {
    std::size_t slot = SlotOf(HashAt(position), slots.size());
    while (slots[slot] != kEmpty)
      slot = (slot + 1) & (slots.size() - 1);
    slots[slot] = position + 1;
  }

  // Placing again in son order keeps each hash's positions in order.
  void Rehash(std::size_t slotCount) {
    std::vector<std::uint32_t> slots(slotCount, kEmpty);
    const std::vector<std::uint32_t> &unhashed = Unhashed();
    std::size_t unhashedIndex = 0;
    for (std::uint32_t position = 0; position < _Count; ++position) {
      if (unhashedIndex < unhashed.size() && unhashed[unhashedIndex] == position)
        ++unhashedIndex;
      else
        Place(slots, position);
    }
    Spilled().slots.swap(slots);
  }

  std::size_t _OwnValue = 0;
  std::uint32_t _Count = 0; // son positions registered
  std::uint32_t _HashedCount = 0;
  bool _OwnKnown = false;
  std::size_t _Inline[kInlineHashes] = {}; // by son position; 0 for a son without
  std::unique_ptr<Spill> _Spill;
};

ZORMatTreeStructure::SonIndex::Hash
ZORMatTreeStructure::SonIndex::Of(ZORMatTreeValue *value) {
  Hash hash;
  hash.known = value && value->GetIdentityHash(hash.value);
  return hash;
}

bool ZORMatTreeStructure::SonIndex::Differ(Hash one, Hash other) {
  // Values that are IsSameAs each other have equal hashes when both have one.
  return one.known && other.known && one.value != other.value;
}

ZORMatTreeStructure::SonIndex::SonIndex() noexcept = default;

ZORMatTreeStructure::SonIndex::~SonIndex() = default;

ZORMatTreeStructure::SonIndex::Hash
ZORMatTreeStructure::SonIndex::OwnHash(ZORMatTreeValue *own) const {
  return _Table ? _Table->Own() : Of(own);
}

bool ZORMatTreeStructure::SonIndex::RulesOut(ZORMatTreeValue *own, Hash hash) const {
  return hash.known && Differ(OwnHash(own), hash);
}

void ZORMatTreeStructure::SonIndex::ValueSet(ZORMatTreeValue *own) {
  if (_Table)
    _Table->SetOwn(Of(own));
}

ZORMatTreeStructure::SonIndex::Hash
ZORMatTreeStructure::SonIndex::HashForLookUp(ZORMatTreeValue *value) const {
  // The value is asked for a hash only by a node that keeps its sons' hashes:
  // a client of plain values is spared the call.
  return _Table ? Of(value) : Hash();
}

ZORMatTreeStructure *
ZORMatTreeStructure::SonIndex::FirstSonSameAs(const Sons &sons, ZORMatTreeValue *value) {
  if (sons.empty())
    return nullptr;
  return FirstSonSameAs(sons, value, HashForLookUp(value));
}

ZORMatTreeStructure *ZORMatTreeStructure::SonIndex::FirstSonSameAs(const Sons &sons,
                                                                   ZORMatTreeValue *value,
                                                                   Hash hash) {
  auto isSameAs = [value](const ZOROmxSR<ZORMatTreeStructure> &son) {
    return son && son->_spTValue && son->_spTValue->IsSameAs(value);
  };
  if (!_Table || !hash.known) {
    for (const ZOROmxSR<ZORMatTreeStructure> &son : sons)
      if (son && son->_spTValue && !son->_SonIndex.RulesOut(son->_spTValue.get(), hash) &&
          isSameAs(son))
        return son.get();
    return nullptr;
  }
  CatchUp(sons);
  const std::size_t position = _Table->FirstMatch(
      hash.value, [&](std::size_t candidate) { return isSameAs(sons[candidate]); });
  return position == Table::kNone ? nullptr : sons[position].get();
}

void ZORMatTreeStructure::SonIndex::PrepareAdding(const Sons &sons, ZORMatTreeValue *own,
                                                  Hash hash) {
  if (!_Table) {
    // Sons of plain values get no index: it could not spare a single call.
    if (sons.size() + 1 < kSonsWorthHashes || !hash.known)
      return;
    _Table = std::make_unique<Table>(Of(own));
  }
  CatchUp(sons);
  _Table->Reserve(hash);
}

void ZORMatTreeStructure::SonIndex::Added(Hash hash) noexcept {
  if (_Table)
    _Table->Add(hash);
}

void ZORMatTreeStructure::SonIndex::SonsTakenOut(const Sons &sons) {
  if (!_Table)
    return;
  const Hash own = _Table->Own();
  _Table.reset();
  _Table = std::make_unique<Table>(own);
  CatchUp(sons);
}

void ZORMatTreeStructure::SonIndex::CatchUp(const Sons &sons) {
  for (std::size_t position = _Table->Count(); position < sons.size(); ++position) {
    ZORMatTreeStructure *son = sons[position].get();
    const Hash hash = son ? son->_SonIndex.OwnHash(son->_spTValue.get()) : Hash();
    _Table->Reserve(hash);
    _Table->Add(hash);
  }
}

ZORMatTreeStructure::ZORMatTreeStructure(ZORMatTreeValue *value)
    : _pFather(nullptr), _spTValue(value) {}

ZORMatTreeStructure::~ZORMatTreeStructure() {
  // A son that someone else still holds must not keep a link to freed memory.
  for (ZOROmxSR<ZORMatTreeStructure> &son : _Sons)
    if (son)
      son->_pFather = nullptr;
  // A leaf has nothing whose release could nest: it releases its value itself.
  if (_Sons.empty())
    _spTValue = nullptr;
  else
    ReleaseSonsThenValue();
}

namespace {

// Node destructions nested in one another on this thread.
thread_local unsigned releaseNesting = 0;

// Deeper than this, nested destructions would risk exhausting the stack.
constexpr unsigned kMostNestedReleases = 256;

// Whether `node` is held by its father alone: its release destroys it.
bool HeldByFatherAlone(ZORBaseUnknown *node) {
  node->AddRef();
  return node->Release() == 1;
}

} // namespace

void ZORMatTreeStructure::ReleaseSonsThenValue() {
  if (releaseNesting < kMostNestedReleases) {
    ++releaseNesting;
    for (ZOROmxSR<ZORMatTreeStructure> &son : _Sons)
      son = nullptr;
    std::vector<ZOROmxSR<ZORMatTreeStructure>>().swap(_Sons);
    _spTValue = nullptr;
    --releaseNesting;
    return;
  }
  ReleaseSubtreeInALoop();
  _spTValue = nullptr;
}

void ZORMatTreeStructure::ReleaseSubtreeInALoop() {
  // Too deep to nest: the sons are released here, each subtree in the order
  // a nesting would release it, without allocating (a destructor cannot
  // fail). A son whose release would destroy sons of its own is entered
  // instead, through the nodes' own links: its sons reversed, so that the
  // next to release is the last, and its father link to come back. Once
  // empty, it is released as a leaf.
  std::reverse(_Sons.begin(), _Sons.end());
  ZORMatTreeStructure *node = this;
  for (;;) {
    if (node->_Sons.empty()) {
      if (node == this)
        break;
      ZORMatTreeStructure *father = node->_pFather;
      node->_pFather = nullptr;
      father->_Sons.pop_back(); // destroys `node`, a leaf now
      node = father;
      continue;
    }
    ZORMatTreeStructure *son = node->_Sons.back().get();
    if (son && !son->_Sons.empty() && HeldByFatherAlone(son)) {
      son->_pFather = node;
      std::reverse(son->_Sons.begin(), son->_Sons.end());
      node = son;
      continue;
    }
    if (son)
      son->_pFather = nullptr;
    node->_Sons.pop_back();
  }
  std::vector<ZOROmxSR<ZORMatTreeStructure>>().swap(_Sons);
}

ZORMatTreeStructure *ZORMatTreeStructure::CreateTree(ZORMatTreeValue *value) {
  return new ZORMatTreeStructure(value);
}

HRESULT ZORMatTreeStructure::SetValue(ZORMatTreeValue *value) {
  if (!_spTValue) {
    _spTValue = value;
    _SonIndex.ValueSet(value);
    return S_OK;
  }
  if (ZORComCmp(value, _spTValue.get()))
    return S_OK;
  ZORFatalError("AssertionFailed:ZORComCmp(pValue, _spTValue)", nullptr, nullptr, nullptr,
                __FILE__, __LINE__);
}

HRESULT ZORMatTreeStructure::AddSon(ZORMatTreeStructure *son) {
  ZOROmxSR<ZORMatTreeStructure> reference(son);
  return AttachSon(reference, SonLookUp::NotDone);
}

HRESULT ZORMatTreeStructure::AdoptSon(ZOROmxSR<ZORMatTreeStructure> &son) {
  return AttachSon(son, SonLookUp::NotDone);
}

HRESULT ZORMatTreeStructure::AttachSon(ZOROmxSR<ZORMatTreeStructure> &reference,
                                       SonLookUp lookUp) {
  ZORMatTreeStructure *son = reference.get();
  if (!son || son->_pFather)
    return E_INVALIDARG;
  return AttachSon(reference, lookUp, son->_SonIndex.OwnHash(son->_spTValue.get()));
}

HRESULT ZORMatTreeStructure::AttachSon(ZOROmxSR<ZORMatTreeStructure> &reference,
                                       SonLookUp lookUp, SonIndex::Hash sonHash) {
  ZORMatTreeStructure *son = reference.get();
  if (!son || son->_pFather)
    return E_INVALIDARG;
  const HRESULT refusal = RefusalOfSon(son->_spTValue.get(), sonHash, lookUp);
  if (refusal != S_OK)
    return refusal;
  LinkSon(reference, sonHash);
  return S_OK;
}

HRESULT ZORMatTreeStructure::AddSonOfValue(ZORMatTreeValue *value) {
  // What a new node of `value` would answer for its hash.
  const SonIndex::Hash hash = SonIndex::Of(value);
  const HRESULT refusal = RefusalOfSon(value, hash, SonLookUp::NotDone);
  if (refusal != S_OK)
    return refusal;
  ZOROmxSR<ZORMatTreeStructure> son =
      ZOROmxSR<ZORMatTreeStructure>::Adopt(CreateTree(value));
  if (!son)
    return E_OUTOFMEMORY;
  LinkSon(son, hash);
  return S_OK;
}

HRESULT ZORMatTreeStructure::RefusalOfSon(ZORMatTreeValue *value, SonIndex::Hash hash,
                                          SonLookUp lookUp) {
  if (_spTValue && !_SonIndex.RulesOut(_spTValue.get(), hash) &&
      _spTValue->IsSameAs(value))
    return E_INVALIDARG;
  if (lookUp == SonLookUp::NotDone && value &&
      _SonIndex.FirstSonSameAs(_Sons, value, hash))
    return S_FALSE;
  return S_OK;
}

void ZORMatTreeStructure::LinkSon(ZOROmxSR<ZORMatTreeStructure> &son,
                                  SonIndex::Hash hash) {
  // All the room first: once the son is linked, nothing may fail.
  ReserveOneMoreSon();
  _SonIndex.PrepareAdding(_Sons, _spTValue.get(), hash);
  son->_pFather = this;
  _Sons.push_back(std::move(son));
  _SonIndex.Added(hash);
}

void ZORMatTreeStructure::ReserveOneMoreSon() {
  if (_Sons.size() < _Sons.capacity())
    return;
  // A node that gets a second son mostly gets a few more: growing one by one
  // would cost a copy for each. A single son needs no room for more.
  _Sons.reserve(_Sons.empty()       ? 1
                : _Sons.size() == 1 ? kSecondSonCapacity
                                    : 2 * _Sons.size());
}

ZORMatTreeStructure *ZORMatTreeStructure::LocateSonOfValue(ZORMatTreeValue *value) {
  ZORMatTreeStructure *son = value ? FirstSonSameAs(value) : nullptr;
  if (son)
    son->AddRef();
  return son;
}

ZORMatTreeStructure *ZORMatTreeStructure::FirstSonSameAs(ZORMatTreeValue *value) {
  return _SonIndex.FirstSonSameAs(_Sons, value);
}

unsigned char ZORMatTreeStructure::IsLeaf() { return _Sons.empty() ? 1 : 0; }

unsigned char ZORMatTreeStructure::IsRoot() { return _pFather ? 0 : 1; }

std::size_t ZORMatTreeStructure::GetSonCount() { return _Sons.size(); }

ZORMatTreeStructure *ZORMatTreeStructure::GetSon(std::size_t index) {
  return index < _Sons.size() ? _Sons[index].get() : nullptr;
}

ZORMatTreeValue *ZORMatTreeStructure::GetValue() { return _spTValue.get(); }

unsigned char ZORMatTreeStructure::HasValue(ZORMatTreeValue *value) {
  if (!value)
    return _spTValue ? 0 : 1;
  return value->IsSameAs(_spTValue.get());
}

unsigned char ZORMatTreeStructure::IsValueOnWayToRoot(ZORMatTreeValue *value) {
  WayToRoot way;
  way.Enter(this);
  return way.Holds(value);
}

namespace {

// A shorter way is scanned: an index of its hashes would not pay.
constexpr std::size_t kStepsWorthAnIndex = 32;

} // namespace

void ZORMatTreeStructure::WayToRoot::Enter(ZORMatTreeStructure *node) {
  auto stepOf = [](ZORMatTreeStructure *on) {
    return Step{on, on->_SonIndex.OwnHash(on->_spTValue.get()), kNoStep};
  };
  while (!_Steps.empty() && _Steps.back().node != node->_pFather)
    Pop();
  if (_Steps.empty()) {
    // Hashes are asked from the father up.
    std::vector<Step> above;
    for (ZORMatTreeStructure *up = node->_pFather; up; up = up->_pFather)
      above.push_back(stepOf(up));
    for (auto step = above.rbegin(); step != above.rend(); ++step)
      Push(*step);
  }
  Push(stepOf(node));
  if (!_Indexed && _Steps.size() > kStepsWorthAnIndex)
    IndexSteps();
}

void ZORMatTreeStructure::WayToRoot::Push(Step step) {
  const std::size_t position = _Steps.size();
  if (_Indexed) {
    std::size_t &lowest =
        step.hash.known
            ? _LowestOfHash.try_emplace(step.hash.value, kNoStep).first->second
            : _LowestUnhashed;
    step.upperAlike = lowest;
    lowest = position;
  }
  _Steps.push_back(step);
}

void ZORMatTreeStructure::WayToRoot::Pop() {
  const Step &step = _Steps.back();
  if (_Indexed && !step.hash.known)
    _LowestUnhashed = step.upperAlike;
  else if (_Indexed && step.upperAlike == kNoStep)
    _LowestOfHash.erase(step.hash.value);
  else if (_Indexed)
    _LowestOfHash[step.hash.value] = step.upperAlike;
  _Steps.pop_back();
}

void ZORMatTreeStructure::WayToRoot::IndexSteps() {
  std::vector<Step> steps;
  steps.swap(_Steps);
  _Indexed = true;
  for (const Step &step : steps)
    Push(step);
}

unsigned char ZORMatTreeStructure::WayToRoot::Holds(ZORMatTreeValue *value) const {
  if (!value || _Steps.empty())
    return 0;
  // As for sons: the value is asked for a hash only when the lowest node has
  // one.
  const SonIndex::Hash hash =
      _Steps.back().hash.known ? SonIndex::Of(value) : SonIndex::Hash();
  auto asks = [value](const Step &step) {
    ZORMatTreeValue *held = step.node->_spTValue.get();
    return held && value->IsSameAs(held);
  };
  if (hash.known && _Indexed)
    return AskAlike(hash.value, asks);
  for (auto step = _Steps.rbegin(); step != _Steps.rend(); ++step) {
    // The hashes are at hand: a node they rule out is not even read.
    if (!SonIndex::Differ(step->hash, hash) && asks(*step))
      return 1;
  }
  return 0;
}

// The steps of hash `hash` and those without hash, lowest first, as the scan
// asks them.
template <class Ask>
unsigned char ZORMatTreeStructure::WayToRoot::AskAlike(std::size_t hash, Ask ask) const {
  const auto found = _LowestOfHash.find(hash);
  std::size_t ofHash = found == _LowestOfHash.end() ? kNoStep : found->second;
  std::size_t unhashed = _LowestUnhashed;
  // Positions count from the root: of two steps, the one at the larger
  // position is the lower.
  while (ofHash != kNoStep || unhashed != kNoStep) {
    const bool hashedFirst =
        unhashed == kNoStep || (ofHash != kNoStep && ofHash > unhashed);
    std::size_t &next = hashedFirst ? ofHash : unhashed;
    const Step &step = _Steps[next];
    if (ask(step))
      return 1;
    next = step.upperAlike;
  }
  return 0;
}

ZORMatTreeStructure *
ZORMatTreeStructure::BranchWalk::Down(ZORMatTreeStructure *top,
                                      const std::vector<ZOROmxSR<ZORMatTreeValue>> &path,
                                      HRESULT &result, BranchMemo *memo) {
  result = S_OK;
  if (path.empty()) {
    result = E_INVALIDARG;
    return nullptr;
  }
  std::vector<std::pair<ZORMatTreeValue *, ZORMatTreeStructure *>> noLevels;
  auto &levels = memo ? memo->_Levels : noLevels;
  auto fail = [&](std::size_t validLevels, HRESULT code = E_FAIL) {
    if (levels.size() > validLevels)
      levels.resize(validLevels);
    result = code;
    return nullptr;
  };
  // The tree owns every node on the way: plain pointers suffice until the end.
  ZORMatTreeStructure *node = top;
  // Whether path[index] is known to stand for `node` already.
  bool checked = false;
  // Whether `node` is where the last walk of the memo was at this level.
  bool onLastWalk = memo != nullptr;
  for (std::size_t index = 0;; ++index) {
    ZORMatTreeValue *expected = path[index].get();
    onLastWalk = onLastWalk && index < levels.size() && levels[index].second == node;
    // The very value object that the last walk found standing for this node
    // needs no second asking.
    checked = checked || (onLastWalk && levels[index].first == expected);
    // Each level checks that the path's value is the one of the node it is at
    // (the path's value is asked).
    if (!checked && (!expected || !expected->IsSameAs(node->_spTValue.get())))
      return fail(index);
    if (memo) {
      if (!onLastWalk && levels.size() > index)
        levels.resize(index);
      if (index < levels.size())
        levels[index].first = expected;
      else
        levels.emplace_back(expected, node);
    }
    if (index + 1 == path.size()) {
      if (levels.size() > path.size())
        levels.resize(path.size());
      return node;
    }
    ZORMatTreeValue *next = path[index + 1].get();
    if (!next)
      return fail(index + 1);
    checked = false;
    ZORMatTreeStructure *seenSon = nullptr;
    if (onLastWalk && index + 1 < levels.size()) {
      // The very value object the last walk went down with leads to the same
      // son, already checked.
      seenSon = levels[index + 1].second;
      checked = levels[index + 1].first == next;
    }
    HRESULT failure = S_OK;
    ZORMatTreeStructure *son =
        checked ? seenSon : SonOfBranch(node, next, seenSon, checked, failure);
    if (!son)
      return fail(index + 1, failure);
    node = son;
  }
}

ZORMatTreeStructure *ZORMatTreeStructure::BranchWalk::SonOfBranch(
    ZORMatTreeStructure *node, ZORMatTreeValue *next, ZORMatTreeStructure *seenSon,
    bool &checked, HRESULT &failure) {
  if (seenSon) {
    // The son the last walk went to is asked about first, as the next
    // level's check: sons are never IsSameAs each other, so when it is the
    // one, a look-up could find no other.
    checked = next->IsSameAs(seenSon->_spTValue.get()) != 0;
    if (checked)
      return seenSon;
  }
  // Asked once, for the look-up and for the son made when it finds none.
  const SonIndex::Hash hash = node->_SonIndex.HashForLookUp(next);
  if (ZORMatTreeStructure *son = node->_SonIndex.FirstSonSameAs(node->_Sons, next, hash))
    return son;
  ZOROmxSR<ZORMatTreeStructure> made =
      ZOROmxSR<ZORMatTreeStructure>::Adopt(node->CreateTree(next));
  ZORMatTreeStructure *son = made.get();
  if (!son) {
    failure = E_OUTOFMEMORY;
    return nullptr;
  }
  // A son made of `next` has the hash the look-up asked, when it asked one.
  const SonIndex::Hash sonHash = son->_spTValue.get() == next && hash.known
                                     ? hash
                                     : son->_SonIndex.OwnHash(son->_spTValue.get());
  // A node the tree refuses would be thrown away with everything made below
  // it: the branch fails instead.
  if (node->AttachSon(made, SonLookUp::Done, sonHash) == S_OK)
    return son;
  failure = E_FAIL;
  return nullptr;
}

HRESULT ZORMatTreeStructure::AddBranch(std::vector<ZOROmxSR<ZORMatTreeValue>> path) {
  return OutOfMemoryAsResult([&] {
    HRESULT result = S_OK;
    BranchWalk::Down(this, path, result);
    return result;
  });
}

ZORMatTreeStructure *ZORMatTreeStructure::FindTreeOfValue(ZORMatTreeValue *value) {
  auto matches = [value](ZORMatTreeStructure *node) {
    return node->_spTValue && node->_spTValue->IsSameAs(value);
  };
  if (matches(this))
    return this;
  // Depth first, sons in order, in a loop: deep trees must not exhaust the
  // stack.
  std::vector<std::pair<ZORMatTreeStructure *, std::size_t>> pending{{this, 0}};
  while (!pending.empty()) {
    auto &[node, nextSon] = pending.back();
    if (nextSon == node->_Sons.size()) {
      pending.pop_back();
      continue;
    }
    ZORMatTreeStructure *son = node->_Sons[nextSon++].get();
    if (!son)
      continue;
    if (matches(son))
      return son;
    pending.emplace_back(son, 0);
  }
  return nullptr;
}

ZORMatTreeValue *ZORMatTreeStructure::FindUpwardTreeValue(const GUID &iid) {
  for (ZORMatTreeStructure *node = this; node; node = node->_pFather) {
    if (!node->_spTValue)
      continue;
    void *pointer = nullptr;
    node->_spTValue->QueryValueInterface(iid, &pointer);
    if (pointer) {
      static_cast<IUnknown *>(pointer)->Release();
      return node->_spTValue.get();
    }
  }
  return nullptr;
}

HRESULT
ZORMatTreeStructure::GetAllValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &values) {
  // Post-order in a loop, each node held while its subtree is walked; the
  // sons of a node are counted when the walk enters it.
  struct Frame {
    ZOROmxSR<ZORMatTreeStructure> node;
    std::uint32_t nextSon;
    std::uint32_t sonCount;
  };
  auto frameOf = [](ZOROmxSR<ZORMatTreeStructure> node) {
    const auto sonCount = static_cast<std::uint32_t>(node->_Sons.size());
    return Frame{std::move(node), 0, sonCount};
  };
  std::vector<Frame> pending;
  pending.push_back(frameOf(ZOROmxSR<ZORMatTreeStructure>(this)));
  while (!pending.empty()) {
    Frame &frame = pending.back();
    if (frame.nextSon < frame.sonCount) {
      ZOROmxSR<ZORMatTreeStructure> son = frame.node->_Sons[frame.nextSon++];
      if (son)
        pending.push_back(frameOf(std::move(son)));
      continue;
    }
    values.push_back(frame.node->_spTValue);
    pending.pop_back();
  }
  return S_OK;
}

HRESULT ZORMatTreeStructure::GetLeaves(std::vector<ZOROmxSR<ZORMatTreeStructure>> &leaves,
                                       std::vector<ZOROmxSR<ZORMatTreeValue>> &values) {
  // A node answers S_OK exactly when a leaf with a value lies in its subtree;
  // depth first, sons in order, in a loop.
  bool appended = false;
  std::vector<std::pair<ZORMatTreeStructure *, std::size_t>> pending{{this, 0}};
  while (!pending.empty()) {
    auto &[node, nextSon] = pending.back();
    if (node->_Sons.empty()) {
      if (node->_spTValue) {
        values.push_back(node->_spTValue);
        leaves.emplace_back(node);
        appended = true;
      }
      pending.pop_back();
    } else if (nextSon == node->_Sons.size()) {
      pending.pop_back();
    } else if (ZORMatTreeStructure *son = node->_Sons[nextSon++].get()) {
      pending.emplace_back(son, 0);
    }
  }
  return appended ? S_OK : E_FAIL;
}

ZOROmbObjectInContext *ZORMatTreeStructure::GetCOIC() {
  return _spTValue ? _spTValue->ComputeCOIC(this) : nullptr;
}

void ZORMatTreeStructure::ReleaseSons(const std::vector<ZORMatTreeStructure *> &gone) {
  if (gone.empty())
    return;
  std::vector<ZORMatTreeStructure *> sorted(gone);
  std::sort(sorted.begin(), sorted.end());
  // Room made before any son is taken out: the pass below cannot fail.
  std::vector<ZOROmxSR<ZORMatTreeStructure>> released;
  released.reserve(sorted.size());
  std::size_t kept = 0;
  for (ZOROmxSR<ZORMatTreeStructure> &son : _Sons) {
    if (son && std::binary_search(sorted.begin(), sorted.end(), son.get())) {
      son->_pFather = nullptr;
      released.push_back(std::move(son));
    } else {
      _Sons[kept++] = std::move(son);
    }
  }
  _Sons.resize(kept);
  _SonIndex.SonsTakenOut(_Sons);
  // The node is whole again before anything below it goes.
  released.clear();
}
