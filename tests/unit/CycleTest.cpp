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

// A client that tells its parts apart by identity, not by name: a part
// called "bolt" may hold another part called "bolt". Its identity hash, when
// on, is the name's, so those two collide.
struct Part {
  std::string name;
  std::vector<const Part *> sons;
};

class PartValue : public ZORMatTreeValue {
public:
  PartValue(const Part &part, bool hashed) : _Part(part), _Hashed(hashed) {}

  HRESULT GetSonValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &sonValues) override {
    for (const Part *son : _Part.sons)
      sonValues.push_back(ZOROmxSR<ZORMatTreeValue>::Adopt(new PartValue(*son, _Hashed)));
    return S_OK;
  }
  unsigned char HasSonValues() override { return _Part.sons.empty() ? 0 : 1; }
  unsigned char IsValidRoot() override { return 1; }
  HRESULT GetMatConnections(const ZORUnicodeString &, zortest::ConnectionVector &,
                            zortest::PathList &) override {
    return S_OK;
  }
  HRESULT QueryValueInterface(const GUID &, void **) override { return E_NOINTERFACE; }
  unsigned char IsSameAs(ZORMatTreeValue *other) override {
    auto *part = dynamic_cast<PartValue *>(other);
    return part && &part->_Part == &_Part;
  }
  HRESULT GetDisplayName(ZORUnicodeString &name) override {
    name = ZORUnicodeString(_Part.name);
    return S_OK;
  }
  ZOROmbObjectInContext *ComputeCOIC(ZORMatTreeStructure *) override { return nullptr; }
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
