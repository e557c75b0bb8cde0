// Look-ups among the sons of wide nodes: whatever a node's width and however
// its sons' values hash (each its own hash, one hash for all, some without
// hash, some sons without value), a look-up finds the first son in order
// whose value IsSameAs the one sought and asks only the sons that no hash
// rules out; a son that a derived class appends to the son vector itself is
// found like any other. An attachment that runs out of memory leaves the node
// as it was.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PlainValue.h"
#include "TestHierarchy.h"

namespace {

using zortest::RefCountOf;

// While not negative, the number of allocations through operator new that
// still succeed; the ones after throw std::bad_alloc.
long allocationsBeforeFailure = -1;

// For its lifetime, the next `count` allocations succeed and the later ones
// fail.
class FailingNews {
public:
  explicit FailingNews(long count) { allocationsBeforeFailure = count; }
  ~FailingNews() { allocationsBeforeFailure = -1; }
  FailingNews(const FailingNews &) = delete;
  FailingNews &operator=(const FailingNews &) = delete;
};

// How one son's value answers: whether there is a value at all, and its
// identity hash when it has one.
struct SonKind {
  bool valued;
  bool hashed;
  std::size_t hash;
};

// A value known by a key; its identity hash is the one its kind says, so
// that hashes collide where a test wants them to. Every IsSameAs is counted.
class KeyValue : public zortest::PlainValue {
public:
  KeyValue(long &asked, int key, SonKind kind) : _Asked(asked), _Key(key), _Kind(kind) {}

  HRESULT GetSonValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &) override { return S_OK; }
  unsigned char HasSonValues() override { return 0; }
  unsigned char IsSameAs(ZORMatTreeValue *other) override {
    ++_Asked;
    auto *key = dynamic_cast<KeyValue *>(other);
    return key && key->_Key == _Key ? 1 : 0;
  }
  HRESULT GetDisplayName(ZORUnicodeString &name) override {
    name = ZORUnicodeString(std::to_string(_Key));
    return S_OK;
  }
  unsigned char GetIdentityHash(std::size_t &hash) override {
    if (_Kind.hashed)
      hash = _Kind.hash;
    return _Kind.hashed ? 1 : 0;
  }

private:
  long &_Asked;
  int _Key;
  SonKind _Kind;
};

// A node that opens the son operations to the test, and appends sons to the
// son vector itself, as a derived tree class may.
class WideNode : public ZORMatTreeStructure {
public:
  using ZORMatTreeStructure::AddSon;
  using ZORMatTreeStructure::LocateSonOfValue;
  using ZORMatTreeStructure::ReleaseSons;
  using ZORMatTreeStructure::SetValue;
  using ZORMatTreeStructure::ZORMatTreeStructure;

  void AppendDirectly(ZORMatTreeStructure *son) {
    if (son)
      son->*(&WideNode::_pFather) = this;
    _Sons.emplace_back(son);
  }
  std::size_t SonCount() const { return _Sons.size(); }
  ZORMatTreeStructure *Son(std::size_t position) const { return _Sons[position].get(); }
  static ZORMatTreeStructure *FatherOf(ZORMatTreeStructure *node) {
    return node->*(&WideNode::_pFather);
  }
};

// The father's value collides with the sons of a shared hash: only IsSameAs
// can tell it from them.
constexpr std::size_t kSharedHash = 42;
constexpr int kFatherKey = -1;

struct Mix {
  const char *name;
  std::function<SonKind(int position)> kindOf;
};

const Mix kMixes[] = {
    {"EachItsOwnHash",
     [](int position) {
       return SonKind{true, true, std::size_t(position)};
     }},
    {"OneHashForAll",
     [](int) {
       return SonKind{true, true, kSharedHash};
     }},
    {"HashesSharedByFive",
     [](int position) {
       return SonKind{true, true, std::size_t(position / 5)};
     }},
    {"HashesDifferingInHighBitsOnly",
     [](int position) {
       return SonKind{true, true, std::size_t(position) << 40};
     }},
    {"HashedAndPlainMixed",
     [](int position) {
       return SonKind{true, position % 3 != 1, std::size_t(position) * 2654435761u};
     }},
    {"SonsWithoutValueAmongHashed",
     [](int position) {
       return SonKind{position % 4 != 2, true, std::size_t(position)};
     }},
    {"PlainValuesOnly",
     [](int) {
       return SonKind{true, false, 0};
     }},
};

// Around every width at which a node changes how it keeps its sons' hashes
// (none, kept hashes, more than fit in place, a table and each of its
// growths), and far beyond.
const int kWidths[] = {1,   2,   3,   4,   5,   7,   8,   9,    15,   16,  17,
                       31,  32,  33,  34,  63,  64,  65,  66,   127,  128, 129,
                       130, 255, 256, 257, 511, 512, 513, 1000, 1025, 4097};

// The widths up to ZOR_WIDE_NODE_MAX_WIDTH when it is set: a run under
// valgrind, some fifty times slower, takes the thresholds and leaves the
// widest nodes, whose plain values ask millions of IsSameAs, to the others.
std::vector<int> TestedWidths() {
  const char *limit = std::getenv("ZOR_WIDE_NODE_MAX_WIDTH");
  const long maxWidth =
      limit ? std::strtol(limit, nullptr, 10) : kWidths[std::size(kWidths) - 1];
  std::vector<int> widths;
  for (int width : kWidths)
    if (width <= maxWidth)
      widths.push_back(width);
  return widths;
}

// A wide node and the kinds of its sons, in son order; a son's key is its
// position among the sons made.
class WideNodeCheck {
public:
  explicit WideNodeCheck(const Mix &mix)
      : _Mix(mix), _Father(ZOROmxSR<WideNode>::Adopt(new WideNode(
                       Value(kFatherKey, {true, true, kSharedHash}).get()))) {}

  ZOROmxSR<ZORMatTreeValue> Value(int key, SonKind kind) {
    return ZOROmxSR<ZORMatTreeValue>::Adopt(new KeyValue(_Asked, key, kind));
  }
  // A new node for the son at `key`, one reference held.
  ZOROmxSR<ZORMatTreeStructure> NewSon(int key) {
    const SonKind kind = _Mix.kindOf(key);
    return ZOROmxSR<ZORMatTreeStructure>::Adopt(
        new WideNode(kind.valued ? Value(key, kind).get() : nullptr));
  }

  void AddSons(int count) {
    for (int made = 0; made < count; ++made) {
      const int key = _NextKey++;
      ASSERT_EQ(_Father->AddSon(NewSon(key).get()), S_OK) << "son " << key;
      _Keys.push_back(key);
    }
  }
  // Sons appended without AddSon, a null entry among them.
  void AppendDirectly(int count) {
    if (_Keys.size() < _AttachedFirst)
      _AttachedFirst = _Keys.size();
    _Father->AppendDirectly(nullptr);
    _Keys.push_back(kNullEntry);
    for (int made = 0; made < count; ++made) {
      const int key = _NextKey++;
      _Father->AppendDirectly(NewSon(key).get());
      _Keys.push_back(key);
    }
  }

  // Each son with a value is found, at its place, asking exactly the sons in
  // front of it that no hash rules out; a value of no son is not found.
  void ExpectEverySonFound() {
    ASSERT_EQ(_Father->SonCount(), _Keys.size());
    for (std::size_t position = 0; position < _Keys.size(); ++position) {
      const int key = _Keys[position];
      if (key == kNullEntry || !_Mix.kindOf(key).valued)
        continue;
      EXPECT_EQ(LookUp(key, _Mix.kindOf(key)), _Father->Son(position)) << "son " << key;
      ExpectAsked(position, _Mix.kindOf(key), 1);
    }
    for (SonKind missing :
         {_Mix.kindOf(0), SonKind{true, true, kSharedHash}, SonKind{true, false, 0}}) {
      EXPECT_EQ(LookUp(kMissingKey, missing), nullptr);
      ExpectAsked(_Keys.size(), missing, 0);
    }
  }

  // Attaches sons as AddSons does, each after attempts that run out of
  // memory at each of its allocations in turn: an attempt that fails links
  // nothing, takes no reference, and leaves every look-up as it was.
  void AddSonsWhileMemoryRunsOut(int count) {
    for (int made = 0; made < count; ++made) {
      const int key = _NextKey++;
      ZOROmxSR<ZORMatTreeStructure> son = NewSon(key);
      for (long allowed = 0;; ++allowed) {
        const std::size_t sons = _Father->SonCount();
        HRESULT result = E_FAIL;
        if (!RunsOutOfMemory(allowed, [&] { result = _Father->AddSon(son.get()); })) {
          ASSERT_EQ(result, S_OK) << "son " << key;
          break;
        }
        ASSERT_EQ(_Father->SonCount(), sons) << "son " << key;
        ASSERT_EQ(WideNode::FatherOf(son.get()), nullptr) << "son " << key;
        ASSERT_EQ(RefCountOf(son.get()), 1u) << "son " << key;
      }
      _Keys.push_back(key);
    }
  }
  // Takes every `step`-th son out, from the first (null entries stay); the
  // others are found where they moved to, and the ones taken out are not
  // found any more.
  void TakeOut(std::size_t step) {
    std::vector<ZORMatTreeStructure *> gone;
    std::vector<int> goneKeys, kept;
    for (std::size_t position = 0; position < _Keys.size(); ++position) {
      if (position % step == 0 && _Keys[position] != kNullEntry) {
        gone.push_back(_Father->Son(position));
        goneKeys.push_back(_Keys[position]);
      } else {
        kept.push_back(_Keys[position]);
      }
    }
    _Father->ReleaseSons(gone);
    _Keys = kept;
    for (int key : goneKeys) {
      if (_Mix.kindOf(key).valued) {
        EXPECT_EQ(LookUp(key, _Mix.kindOf(key)), nullptr) << "son " << key;
      }
    }
    ExpectEverySonFound();
  }

  // Look-ups that run out of memory (registering sons appended directly)
  // until one does not; then the look-ups answer as if none had failed.
  void LookUpWhileMemoryRunsOut() {
    const int key = _Keys.back();
    for (long allowed = 0;
         RunsOutOfMemory(allowed, [&] { LookUp(key, _Mix.kindOf(key)); }); ++allowed) {
    }
    ExpectEverySonFound();
  }

  // AddSon refuses a son of a brother's object, and one of its father's
  // object, leaving everything as it was.
  void ExpectRepeatsRefused() {
    const std::size_t sons = _Father->SonCount();
    const std::size_t step = sons > 300 ? 37 : 1;
    for (std::size_t position = 0; position < sons; position += step) {
      const int key = _Keys[position];
      if (key == kNullEntry || !_Mix.kindOf(key).valued)
        continue;
      ZOROmxSR<ZORMatTreeStructure> repeat = NewSon(key);
      EXPECT_EQ(_Father->AddSon(repeat.get()), S_FALSE) << "son " << key;
      EXPECT_EQ(WideNode::FatherOf(repeat.get()), nullptr);
      EXPECT_EQ(RefCountOf(repeat.get()), 1u);
    }
    auto fatherAgain = ZOROmxSR<ZORMatTreeStructure>::Adopt(
        new WideNode(Value(kFatherKey, {true, true, kSharedHash}).get()));
    EXPECT_EQ(_Father->AddSon(fatherAgain.get()), E_INVALIDARG);
    EXPECT_EQ(_Father->SonCount(), sons);
  }

  WideNode *Father() { return _Father.get(); }

private:
  static constexpr int kNullEntry = -2;
  static constexpr int kMissingKey = 1 << 30;

  // Whether `task` threw std::bad_alloc, the first `allowed` allocations
  // succeeding.
  template <class Task> static bool RunsOutOfMemory(long allowed, Task task) {
    FailingNews failing(allowed);
    try {
      task();
    } catch (const std::bad_alloc &) {
      return true;
    }
    return false;
  }

  ZORMatTreeStructure *LookUp(int key, SonKind kind) {
    ZOROmxSR<ZORMatTreeValue> sought = Value(key, kind);
    _Asked = 0;
    auto found =
        ZOROmxSR<ZORMatTreeStructure>::Adopt(_Father->LocateSonOfValue(sought.get()));
    return found.get();
  }

  // The last look-up, of a value of kind `sought`, asked the sons with a
  // value in front of `end` that no hash rules out (both hashes known and
  // different), then `more`. A node that had one or two sons when sons were
  // first appended directly may ask them all.
  void ExpectAsked(std::size_t end, SonKind sought, long more) const {
    long unruled = more, valued = more;
    for (std::size_t position = 0; position < end; ++position) {
      if (_Keys[position] == kNullEntry || !_Mix.kindOf(_Keys[position]).valued)
        continue;
      const SonKind son = _Mix.kindOf(_Keys[position]);
      ++valued;
      if (!(sought.hashed && son.hashed && son.hash != sought.hash))
        ++unruled;
    }
    if (std::min(_AttachedFirst, _Keys.size()) > 2) {
      EXPECT_EQ(_Asked, unruled) << "looking in front of position " << end;
    } else {
      EXPECT_GE(_Asked, unruled);
      EXPECT_LE(_Asked, valued);
    }
  }

  const Mix &_Mix;
  long _Asked = 0;
  ZOROmxSR<WideNode> _Father;
  std::vector<int> _Keys; // by son position
  int _NextKey = 0;
  // The sons attached by AddSon before any was appended directly.
  std::size_t _AttachedFirst = std::numeric_limits<std::size_t>::max();
};

void PrintTo(const Mix &mix, std::ostream *out) { *out << mix.name; }

class WideNodeTest : public testing::TestWithParam<Mix> {};

TEST_P(WideNodeTest, EverySonIsFoundAndNoRepeatIsAttached) {
  for (int width : TestedWidths()) {
    SCOPED_TRACE("width " + std::to_string(width));
    WideNodeCheck check(GetParam());
    check.AddSons(width);
    check.ExpectEverySonFound();
    check.ExpectRepeatsRefused();
  }
}

// Sons appended to the son vector directly, between sons attached by AddSon,
// are found by later look-ups and count as brothers for AddSon.
TEST_P(WideNodeTest, SonsAppendedDirectlyAreFoundLikeTheOthers) {
  for (int width : TestedWidths()) {
    SCOPED_TRACE("width " + std::to_string(width));
    WideNodeCheck check(GetParam());
    check.AddSons(width);
    check.AppendDirectly(3);
    check.ExpectEverySonFound();
    check.AddSons(2);
    check.AppendDirectly(width);
    check.ExpectRepeatsRefused();
    check.AddSons(1);
    check.ExpectEverySonFound();
  }
}

// Sons taken out of a node, some appended directly before: the others move
// up and are found at their new places, and new sons are attached after them.
TEST_P(WideNodeTest, SonsTakenOutLeaveTheOthersFound) {
  for (int width : TestedWidths()) {
    SCOPED_TRACE("width " + std::to_string(width));
    WideNodeCheck check(GetParam());
    check.AddSons(width);
    check.AppendDirectly(2);
    check.TakeOut(3);
    check.AddSons(3);
    check.ExpectRepeatsRefused();
    check.ExpectEverySonFound();
  }
}

TEST_P(WideNodeTest, AnAttachmentThatRunsOutOfMemoryChangesNothing) {
  for (int width : TestedWidths()) {
    SCOPED_TRACE("width " + std::to_string(width));
    WideNodeCheck check(GetParam());
    check.AddSonsWhileMemoryRunsOut(width);
    check.ExpectEverySonFound();
    check.AppendDirectly(width);
    check.LookUpWhileMemoryRunsOut();
    check.AddSonsWhileMemoryRunsOut(2);
    check.ExpectEverySonFound();
  }
}

INSTANTIATE_TEST_SUITE_P(Mixes, WideNodeTest, testing::ValuesIn(kMixes),
                         [](const testing::TestParamInfo<Mix> &info) {
                           return std::string(info.param.name);
                         });

// A node that gets its value after its sons applies the rule with that value's
// hash: a son of its object is refused whether that son's value hashes or
// not, and a son of another hash is attached without asking the father's
// value, unless that value has no hash.
TEST(LateValue, IsComparedWithItsOwnHash) {
  for (int width : {1, 3, 40}) {
    for (bool fatherHashed : {true, false}) {
      SCOPED_TRACE("width " + std::to_string(width) +
                   (fatherHashed ? ", hashing value" : ", plain value"));
      long asked = 0;
      auto value = [&asked](int key, SonKind kind) {
        return ZOROmxSR<ZORMatTreeValue>::Adopt(new KeyValue(asked, key, kind));
      };
      auto node = [](const ZOROmxSR<ZORMatTreeValue> &of) {
        return ZOROmxSR<WideNode>::Adopt(new WideNode(of.get()));
      };
      ZOROmxSR<WideNode> father = node(nullptr);
      for (int key = 0; key < width; ++key)
        ASSERT_EQ(father->AddSon(node(value(key, {true, true, std::size_t(key)})).get()),
                  S_OK);
      ASSERT_EQ(
          father->SetValue(value(kFatherKey, {true, fatherHashed, kSharedHash}).get()),
          S_OK);

      for (bool sonHashed : {true, false}) {
        auto repeat = node(value(kFatherKey, {true, sonHashed, kSharedHash}));
        EXPECT_EQ(father->AddSon(repeat.get()), E_INVALIDARG);
      }
      asked = 0;
      EXPECT_EQ(father->AddSon(node(value(width, {true, true, 7777})).get()), S_OK);
      EXPECT_EQ(asked, fatherHashed ? 0 : 1);
    }
  }
}

} // namespace

// Every allocation of the program goes through these, so that a test can make
// them fail. (g++ takes a replaced operator delete that frees for a mismatch.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void *operator new(std::size_t size) {
  if (allocationsBeforeFailure == 0)
    throw std::bad_alloc();
  if (allocationsBeforeFailure > 0)
    --allocationsBeforeFailure;
  if (void *block = std::malloc(size ? size : 1))
    return block;
  throw std::bad_alloc();
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
