// Cycles in a client's hierarchy (an object among its own descendants): the
// completion refuses a son value that is already on the way to the root,
// reports E_FAIL and completes everything else; acyclic hierarchies come out
// as before, also when objects share names or sub-objects.
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "NodeProbe.h"
#include "PlainValue.h"
#include "TestHierarchy.h"

namespace {

using Names = std::vector<std::string>;
using Hierarchy = std::vector<std::pair<std::string, Names>>;

using zortest::ShapeOf;

struct CompletionCase {
  const char *name;
  Hierarchy hierarchy;
  std::string shape; // the tree DoComplete makes below "root"
  HRESULT result;
};

const CompletionCase kCompletionCases[] = {
    {"SonIsTheRoot",
     {{"root", {"a"}}, {"a", {"b"}}, {"b", {"root", "c"}}},
     "root(a(b(c)))",
     E_FAIL},
    {"SonIsAGrandfather",
     {{"root", {"a"}}, {"a", {"b"}}, {"b", {"a", "c"}}, {"c", {"d"}}},
     "root(a(b(c(d))))",
     E_FAIL},
    {"SonIsItself", {{"root", {"a"}}, {"a", {"a", "b"}}}, "root(a(b))", E_FAIL},
    {"CycleInOneBranchOnly",
     {{"root", {"a", "b"}}, {"a", {"root"}}, {"b", {"c"}}},
     "root(a,b(c))",
     E_FAIL},
    {"SharedSubObject",
     {{"root", {"a", "b"}}, {"a", {"x"}}, {"b", {"x"}}, {"x", {"y"}}},
     "root(a(x(y)),b(x(y)))",
     S_OK},
    {"BrotherAgainAsNephew",
     {{"root", {"a", "b"}}, {"a", {"b"}}, {"b", {"c"}}},
     "root(a(b(c)),b(c))",
     S_OK},
};

void PrintTo(const CompletionCase &example, std::ostream *out) { *out << example.name; }

// Each case with and without identity hashes, which the guard compares first.
class CycleCompletion : public testing::TestWithParam<std::tuple<CompletionCase, bool>> {
};

TEST_P(CycleCompletion, RefusesOnlyValuesOnTheWayToTheRoot) {
  const CompletionCase &example = std::get<0>(GetParam());
  zortest::TestHierarchy h;
  for (const auto &object : example.hierarchy)
    h.Add(object.first, object.second);
  h.EnableIdentityHash(std::get<1>(GetParam()));
  auto tree = ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreTree(h.Value("root").get()));
  EXPECT_EQ(tree->DoComplete(), example.result);
  EXPECT_EQ(ShapeOf(tree.get()), example.shape);
}

INSTANTIATE_TEST_SUITE_P(
    Hierarchies, CycleCompletion,
    testing::Combine(testing::ValuesIn(kCompletionCases), testing::Bool()),
    [](const testing::TestParamInfo<CycleCompletion::ParamType> &info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "Hashed" : "Unhashed");
    });

// A build over a cyclic hierarchy terminates with S_OK for both tree
// classes; the completion below the decorated node reports the cycle.
TEST(CycleBuild, TerminatesAndCompletesTheRest) {
  zortest::TestHierarchy h;
  h.Add("root", {"a"}).Add("a", {"b"}).Add("b", {"a", "c"});
  ZOROmxSR<ZORBaseUnknown> connection = zortest::MakeConnection();
  h.Connect(zortest::kCovering, connection.get(), {"root", "a"});
  h.Connect(zortest::kCore, connection.get(), {"root"});
  const ZOROmxSR<ZORMatTreeValue> root = h.Value("root");
  const ZOROmxSR<ZORMatCoreTree> trees[] = {
      ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreTree),
      ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreAndCoveringTree)};
  for (const ZOROmxSR<ZORMatCoreTree> &tree : trees) {
    EXPECT_EQ(tree->BuildTree(root.get()), S_OK);
    EXPECT_EQ(ShapeOf(tree.get()), "root(a(b(c)))");
    EXPECT_EQ(tree->CompleteUnderFirstDeco(), E_FAIL);
  }
}

// A cycle that appears through an update: the client gives "b" (at
// root/a/b) a son value that is on the way to the root, or itself. The
// updated tree answers as a new build over the changed hierarchy, which
// refuses that son and completes the rest.
struct UpdatedCycleCase {
  const char *name;
  Names newSons;     // of "b"
  bool wholeSubtree; // ResyncSubtree from the root, else ResyncSons of b
};

const UpdatedCycleCase kUpdatedCycleCases[] = {
    {"SonIsTheRoot", {"root", "c"}, false},
    {"SonIsTheFather", {"a", "c"}, false},
    {"SonIsItself", {"c", "b"}, false},
    {"SonIsTheFatherFromTheRoot", {"a", "c"}, true},
};

void PrintTo(const UpdatedCycleCase &example, std::ostream *out) { *out << example.name; }

class UpdatedCycle : public testing::TestWithParam<std::tuple<UpdatedCycleCase, bool>> {};

TEST_P(UpdatedCycle, AnswersAsANewBuild) {
  const UpdatedCycleCase &example = std::get<0>(GetParam());
  zortest::TestHierarchy h;
  h.Add("root", {"a"}).Add("a", {"b"}).Add("b", {}).Add("c", {});
  h.EnableIdentityHash(std::get<1>(GetParam()));
  ZOROmxSR<ZORBaseUnknown> connection = zortest::MakeConnection();
  h.Connect(zortest::kCore, connection.get(), {"root"});
  const auto updated = ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreTree);
  ASSERT_EQ(updated->BuildTree(h.Value("root").get()), S_OK);
  ASSERT_EQ(ShapeOf(updated.get()), "root(a(b))");

  h.Add("b", example.newSons);
  const HRESULT result = example.wholeSubtree
                             ? updated->ResyncSubtree(h.Path({"root"}))
                             : updated->ResyncSons(h.Path({"root", "a", "b"}));
  const auto fresh = ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreTree);
  EXPECT_EQ(result, fresh->BuildTree(h.Value("root").get()));
  EXPECT_EQ(ShapeOf(fresh.get(), true), "root*(a(b(c)))");
  EXPECT_EQ(ShapeOf(updated.get(), true), ShapeOf(fresh.get(), true));
  EXPECT_EQ(fresh->CompleteUnderFirstDeco(), E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Updates, UpdatedCycle,
                         testing::Combine(testing::ValuesIn(kUpdatedCycleCases),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<UpdatedCycle::ParamType> &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Hashed" : "Unhashed");
                         });

// A chain "<prefix><from>" down to "<prefix><to>", the last one with the
// sons `below` ("" for none), as ShapeOf writes it.
std::string ChainShape(const std::string &prefix, int from, int to,
                       const std::string &below = "") {
  std::string shape =
      prefix + std::to_string(to) + (below.empty() ? "" : "(" + below + ")");
  for (int level = to - 1; level >= from; --level)
    shape = prefix + std::to_string(level) + "(" + shape + ")";
  return shape;
}

// Declares the chain "<prefix>0" .. "<prefix><last>"; the last one gets the
// sons `lastSons`.
void AddChain(zortest::TestHierarchy &h, const std::string &prefix, int last,
              const Names &lastSons) {
  for (int level = 0; level < last; ++level)
    h.Add(prefix + std::to_string(level), {prefix + std::to_string(level + 1)});
  h.Add(prefix + std::to_string(last), lastSons);
}

// Ways long enough to be indexed by hash. The guard asks, from the lowest
// node up, only the nodes whose value has the asked value's hash or has no
// hash, and stops at the first that is the same object.
struct DeepWayCase {
  const char *name;
  bool hashing;
  std::string asked;
  std::vector<int> unhashed;  // levels whose values answer no hash
  std::vector<int> colliding; // levels whose values share the asked one's hash
  unsigned char onWay;
  int questions; // IsSameAs calls the asked value receives
};

constexpr int kDeepest = 39;

const DeepWayCase kDeepWayCases[] = {
    {"AncestorAtOnce", true, "n5", {}, {}, 1, 1},
    {"UnhashedBelowFirst", true, "n5", {2, 20}, {}, 1, 2},
    {"CollidingBelowFirst", true, "n5", {}, {3, 30}, 1, 2},
    {"UnhashedAndCollidingInWayOrder", true, "n5", {12, 33}, {8, 20}, 1, 5},
    {"NotOnTheWay", true, "x", {12}, {7, 30}, 0, 3},
    {"LowestWithoutHashAsksEveryNode", true, "n5", {kDeepest}, {}, 1, kDeepest - 4},
    {"PlainValuesAskEveryNode", false, "n5", {}, {}, 1, kDeepest - 4},
    {"PlainValueNotOnTheWay", false, "x", {}, {}, 0, kDeepest + 1},
};

void PrintTo(const DeepWayCase &example, std::ostream *out) { *out << example.name; }

class DeepWay : public testing::TestWithParam<DeepWayCase> {};

TEST_P(DeepWay, AsksWhatTheScanAsks) {
  const DeepWayCase &example = GetParam();
  zortest::TestHierarchy h;
  AddChain(h, "n", kDeepest, {});
  h.EnableIdentityHash(example.hashing);
  constexpr std::size_t kSharedHash = 77;
  h.OverrideIdentityHash(example.asked, true, kSharedHash);
  for (int level : example.colliding)
    h.OverrideIdentityHash("n" + std::to_string(level), true, kSharedHash);
  for (int level : example.unhashed)
    h.OverrideIdentityHash("n" + std::to_string(level), false, 0);
  auto tree = ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreTree(h.Value("n0").get()));
  ASSERT_EQ(tree->DoComplete(), S_OK);
  ZORMatTreeStructure *lowest = tree.get();
  while (!lowest->IsLeaf())
    lowest = lowest->GetSon(0);
  const ZOROmxSR<ZORMatTreeValue> asked = h.Value(example.asked);
  h.ResetCalls();
  EXPECT_EQ(zortest::NodeProbe::OnWayToRoot(lowest, asked.get()), example.onWay);
  EXPECT_EQ(h.Calls(example.asked).isSameAs, example.questions);
}

INSTANTIATE_TEST_SUITE_P(Ways, DeepWay, testing::ValuesIn(kDeepWayCases),
                         [](const testing::TestParamInfo<DeepWayCase> &info) {
                           return info.param.name;
                         });

// A deep branch walked, then left for its brother: the guard of the brother
// asks only what is on its own way, also when hashes collide.
struct DeepBranchesCase {
  const char *name;
  bool hashing;
  bool colliding; // "a10", "a20", "b10" and "b20" share one hash
  int questions;  // IsSameAs calls of the whole completion
};

const DeepBranchesCase kDeepBranchesCases[] = {
    // Only "b10" below "b39" is asked, by itself.
    {"Distinct", true, false, 1},
    // "a20" under "a19" asks "a10"; "b20" under "b19" asks "b10"; below
    // "b39", "a20" asks "b20" and "b10", and "b10" asks "b20" and itself.
    {"Colliding", true, true, 6},
    // Without hashes every son asks every node of its way.
    {"Plain", false, false, 2824},
};

void PrintTo(const DeepBranchesCase &example, std::ostream *out) { *out << example.name; }

class DeepBranches : public testing::TestWithParam<DeepBranchesCase> {};

TEST_P(DeepBranches, ForgetTheWayLeft) {
  const DeepBranchesCase &example = GetParam();
  zortest::TestHierarchy h;
  h.Add("r", {"a0", "b0"});
  AddChain(h, "a", kDeepest, {});
  AddChain(h, "b", kDeepest, {"a20", "b10", "end"});
  h.EnableIdentityHash(example.hashing);
  if (example.colliding)
    for (const char *name : {"a20", "b20", "b10", "a10"})
      h.OverrideIdentityHash(name, true, 5);
  auto tree = ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreTree(h.Value("r").get()));
  EXPECT_EQ(tree->DoComplete(), E_FAIL);
  EXPECT_EQ(ShapeOf(tree.get()),
            "r(" + ChainShape("a", 0, kDeepest) + "," +
                ChainShape("b", 0, kDeepest, ChainShape("a", 20, kDeepest) + ",end") +
                ")");
  EXPECT_EQ(h.TotalCalls().isSameAs, example.questions);
}

INSTANTIATE_TEST_SUITE_P(Hashes, DeepBranches, testing::ValuesIn(kDeepBranchesCases),
                         [](const testing::TestParamInfo<DeepBranchesCase> &info) {
                           return info.param.name;
                         });

// A client that tells its parts apart by identity, not by name: a part
// called "bolt" may hold another part called "bolt". Its identity hash, when
// on, is the name's, so those two collide.
struct Part {
  std::string name;
  std::vector<const Part *> sons;
};

class PartValue : public zortest::PlainValue {
public:
  PartValue(const Part &part, bool hashed) : _Part(part), _Hashed(hashed) {}

  HRESULT GetSonValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &sonValues) override {
    for (const Part *son : _Part.sons)
      sonValues.push_back(ZOROmxSR<ZORMatTreeValue>::Adopt(new PartValue(*son, _Hashed)));
    return S_OK;
  }
  unsigned char HasSonValues() override { return _Part.sons.empty() ? 0 : 1; }
  unsigned char IsSameAs(ZORMatTreeValue *other) override {
    auto *part = dynamic_cast<PartValue *>(other);
    return part && &part->_Part == &_Part;
  }
  HRESULT GetDisplayName(ZORUnicodeString &name) override {
    name = ZORUnicodeString(_Part.name);
    return S_OK;
  }
  unsigned char GetIdentityHash(std::size_t &hash) override {
    if (!_Hashed)
      return 0;
    hash = std::hash<std::string>()(_Part.name);
    return 1;
  }

private:
  const Part &_Part;
  bool _Hashed;
};

class SameNameOtherObject : public testing::TestWithParam<bool> {};

TEST_P(SameNameOtherObject, GetsItsNode) {
  const Part nut{"nut", {}};
  const Part washer{"washer", {}};
  const Part innerBolt{"bolt", {&nut}};
  const Part outerBolt{"bolt", {&innerBolt, &washer}};
  auto tree = ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreTree(
      ZOROmxSR<ZORMatTreeValue>::Adopt(new PartValue(outerBolt, GetParam())).get()));
  EXPECT_EQ(tree->DoComplete(), S_OK);
  EXPECT_EQ(ShapeOf(tree.get()), "bolt(bolt(nut),washer)");
}

INSTANTIATE_TEST_SUITE_P(Hashes, SameNameOtherObject, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                           return info.param ? "Hashed" : "Unhashed";
                         });

} // namespace
