// The generic tree node: attachment, son look-up, value, lifetime, branch
// insertion and whole-tree queries.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestHierarchy.h"

namespace {

using zortest::NamesOf;
using zortest::RefCountOf;
using zortest::TestHierarchy;
using zortest::TestValue;
using zortest::ValueVector;
using Names = std::vector<std::string>;

// What the nodes of one test tree share: how many nodes CreateTree made.
struct NodeFactory {
  // Counts CreateTree's nodes, not those a test makes itself through Node(), so a root is never
  // part of the number. A node the tree refuses afterwards is still counted.
  int made = 0;
};

// A node that opens the protected operations to tests and makes its sons of
// its own class, counting them.
class ProbeNode : public ZORMatTreeStructure {
public:
  // The factory is kept by reference and has to outlive the node. In the tests it is a member of
  // the fixture, which is destroyed after the local references of the test body.
  explicit ProbeNode(NodeFactory &factory, ZORMatTreeValue *value = nullptr)
      : ZORMatTreeStructure(value), _Factory(factory) {}

  using ZORMatTreeStructure::AddBranch;
  using ZORMatTreeStructure::AddSon;
  using ZORMatTreeStructure::AdoptSon;
  using ZORMatTreeStructure::GetAllValues;
  using ZORMatTreeStructure::IsValueOnWayToRoot;
  using ZORMatTreeStructure::LocateSonOfValue;
  using ZORMatTreeStructure::SetValue;

  ZORMatTreeStructure *BaseCreateTree(ZORMatTreeValue *value) {
    // The qualified name bypasses the override below, so the base's own way of making a node can
    // be tested from a ProbeNode.
    return ZORMatTreeStructure::CreateTree(value);
  }

  // Null for a root. As with Value(), the pointer comes without a reference.
  ZORMatTreeStructure *Father() const { return _pFather; }
  ZORMatTreeValue *Value() const { return _spTValue.get(); }
  std::size_t SonCount() const { return _Sons.size(); }
  // Son `index`, or null when it is not of this class.
  ProbeNode *Son(std::size_t index) const {
    // at() throws for an index past the end, so a wrong index in a test fails cleanly. A null
    // entry also gives null here, since a dynamic_cast of null is null.
    return dynamic_cast<ProbeNode *>(_Sons.at(index).get());
  }
  // Puts a null entry among the sons, as a derived tree might leave one.
  void AppendNullSon() { _Sons.emplace_back(nullptr); }

  // The subtree in one line: "a(b(c),d)"; "-" for a node without value,
  // "null" for a null son entry, "?" for a son of another class.
  std::string Shape() const {
    auto *value = dynamic_cast<TestValue *>(_spTValue.get());
    std::string shape = value ? value->Name() : "-";
    // A node without sons ends here, without brackets. The brackets in the text therefore also
    // show which nodes have sons.
    if (_Sons.empty())
      return shape;
    shape += "(";
    for (std::size_t index = 0; index < _Sons.size(); ++index) {
      if (index)
        shape += ",";
      // The null entry is tested before Son() is asked, because Son() answers null for an entry of
      // another class too and the two must print differently.
      if (!_Sons[index])
        shape += "null";
      else
        shape += Son(index) ? Son(index)->Shape() : "?";
    }
    return shape + ")";
  }

protected:
  // The tree calls this for the nodes AddBranch lacks, which is how a branch under a ProbeNode
  // consists of ProbeNodes.
  ZORMatTreeStructure *CreateTree(ZORMatTreeValue *value) override {
    auto *node = new ProbeNode(_Factory, value);
    // `new` gives null when a test limits allocations. Such an attempt is not counted, and the
    // null goes back for the caller to report.
    if (node)
      ++_Factory.made;
    return node;
  }

private:
  NodeFactory &_Factory;
};

using ProbeRef = ZOROmxSR<ProbeNode>;

class TreeTest : public testing::Test {
protected:
  // A new root node for object `name` ("" for no value).
  ProbeRef Node(const std::string &name) {
    // The temporary reference from Value() goes at the end of the statement, after the node has
    // taken its own. The node is then the value's sole holder, and later checks expect a count of
    // 1.
    return ProbeRef::Adopt(new ProbeNode(_Factory, _Hierarchy.Value(name).get()));
  }
  ValueVector Path(const Names &names) const { return _Hierarchy.Path(names); }
  // A tree whose root stands for the first object of every path.
  ProbeRef Tree(const std::vector<Names> &paths) {
    // Throws if the list or its first path is empty. The other paths must start with the same
    // object, or AddBranch fails with E_FAIL.
    ProbeRef root = Node(paths.at(0).at(0));
    // Non-fatal checks are used because GoogleTest's ASSERT macros work just in functions that
    // return void.
    for (const Names &path : paths)
      EXPECT_EQ(root->AddBranch(Path(path)), S_OK);
    return root;
  }
  static std::string NameOf(ZORMatTreeValue *value) {
    // The cast relies on the values of these trees coming from TestHierarchy, which hands out
    // TestValue objects.
    return value ? static_cast<TestValue *>(value)->Name() : "";
  }

  TestHierarchy _Hierarchy;
  NodeFactory _Factory;
};

// ------------------------------------------------------------ a single node

TEST_F(TreeTest, NewNodeIsARootLeafHoldingItsValue) {
  ZOROmxSR<ZORMatTreeValue> value = _Hierarchy.Value("a");
  auto node = ProbeRef::Adopt(new ProbeNode(_Factory, value.get()));
  EXPECT_TRUE(node->IsRoot());
  EXPECT_TRUE(node->IsLeaf());
  EXPECT_EQ(node->Value(), value.get());
  // One reference is the test's and one the node's; dropping the node below takes the count back
  // to 1.
  EXPECT_EQ(RefCountOf(value.get()), 2u);
  node = nullptr;
  EXPECT_EQ(RefCountOf(value.get()), 1u);
}

TEST_F(TreeTest, HasValueAsksTheGivenValue) {
  ProbeRef valued = Node("a");
  ProbeRef empty = Node("");
  struct Case {
    const char *name;
    ProbeNode *node;
    ZORMatTreeValue *asked;
    bool has;
  };
  // A second value component for the same object as the one in `valued`. HasValue must accept it,
  // so it compares the objects behind the values and not the pointers.
  ZOROmxSR<ZORMatTreeValue> sameObject = _Hierarchy.Value("a");
  ZOROmxSR<ZORMatTreeValue> otherObject = _Hierarchy.Value("b");
  // Null matches a node without value and nothing else, so HasValue(nullptr) can serve as the
  // question whether a node is still empty.
  const Case cases[] = {
      {"null on a node without value", empty.get(), nullptr, true},
      {"null on a node with value", valued.get(), nullptr, false},
      {"its own value object", valued.get(), valued->Value(), true},
      {"another value of the same object", valued.get(), sameObject.get(), true},
      {"a value of another object", valued.get(), otherObject.get(), false},
      {"a value on a node without value", empty.get(), sameObject.get(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.node->HasValue(c.asked), c.has ? 1 : 0);
  }
}

TEST_F(TreeTest, BaseFactoryMakesAPlainNodeWithOneReference) {
  ProbeRef root = Node("a");
  ZOROmxSR<ZORMatTreeValue> value = _Hierarchy.Value("b");
  // The node comes with one reference that belongs to the caller, so it is adopted. Counting it
  // again would give 2 and leak it.
  auto made = ZOROmxSR<ZORMatTreeStructure>::Adopt(root->BaseCreateTree(value.get()));
  ASSERT_TRUE(made);
  // Not a ProbeNode, which proves that the base's factory ran and not the override.
  EXPECT_EQ(dynamic_cast<ProbeNode *>(made.get()), nullptr);
  EXPECT_EQ(RefCountOf(made.get()), 1u);
  EXPECT_TRUE(made->HasValue(value.get()));
  EXPECT_TRUE(made->IsRoot());
  EXPECT_TRUE(made->IsLeaf());
  // Set after the node and the value exist, so the single allocation it hits is that of the new
  // node. The factory then answers null and does not throw.
  zortest::FailingAllocations failing(0);
  EXPECT_EQ(root->BaseCreateTree(value.get()), nullptr);
}

// ---------------------------------------------------------------- SetValue

TEST_F(TreeTest, SetValueStoresAFirstValueOnce) {
  ProbeRef node = Node("");
  ZOROmxSR<ZORMatTreeValue> value = _Hierarchy.Value("a");
  EXPECT_EQ(node->SetValue(value.get()), S_OK);
  EXPECT_EQ(node->Value(), value.get());
  EXPECT_EQ(RefCountOf(value.get()), 2u);
  // Storing the same value again is accepted and takes no further reference: the count stays at 2,
  // one here and one in the node.
  EXPECT_EQ(node->SetValue(value.get()), S_OK);
  EXPECT_EQ(node->Value(), value.get());
  EXPECT_EQ(RefCountOf(value.get()), 2u);
}

TEST_F(TreeTest, SetValueNullOnANodeWithoutValueLeavesItOpen) {
  ProbeRef node = Node("");
  // Null on an empty node succeeds but does not settle the question: the node still accepts a
  // first value afterwards.
  EXPECT_EQ(node->SetValue(nullptr), S_OK);
  EXPECT_TRUE(node->HasValue(nullptr));
  ZOROmxSR<ZORMatTreeValue> value = _Hierarchy.Value("a");
  EXPECT_EQ(node->SetValue(value.get()), S_OK);
  EXPECT_EQ(node->Value(), value.get());
}

using TreeDeathTest = TreeTest;

// Identity for SetValue is the component: another value object of the same
// object is a different value, and so is null.
TEST_F(TreeDeathTest, SetValueWithAnotherValueIsFatal) {
  ProbeRef node = Node("a");
  ZOROmxSR<ZORMatTreeValue> sameObject = _Hierarchy.Value("a");
  // No brackets: GoogleTest's regular expressions on Windows lack them.
  const char *expected = "AssertionFailed:ZORComCmp\\(pValue, _spTValue\\).*"
                         "ZORMatTreeStructure\\.cpp:.+";
  // HasValue would accept this value, but SetValue compares components and ends the program. Each
  // statement dies in a child process, so `node` is unchanged for the next one.
  EXPECT_DEATH(node->SetValue(sameObject.get()), expected);
  EXPECT_DEATH(node->SetValue(_Hierarchy.Value("b").get()), expected);
  EXPECT_DEATH(node->SetValue(nullptr), expected);
}

// ------------------------------------------------------------------ AddSon

TEST_F(TreeTest, AddSonLinksFatherAndSon) {
  ProbeRef father = Node("a");
  ProbeRef son = Node("b");
  EXPECT_EQ(father->AddSon(son.get()), S_OK);
  EXPECT_FALSE(father->IsLeaf());
  EXPECT_TRUE(father->IsRoot());
  EXPECT_FALSE(son->IsRoot());
  EXPECT_TRUE(son->IsLeaf());
  EXPECT_EQ(son->Father(), father.get());
  ASSERT_EQ(father->SonCount(), 1u);
  EXPECT_EQ(father->Son(0), son.get());
  // The father holds a counted reference besides the one here.
  EXPECT_EQ(RefCountOf(son.get()), 2u);
}

TEST_F(TreeTest, AddSonRefusesWhatWouldBreakTheTree) {
  struct Case {
    const char *name;
    const char *father;
    std::vector<const char *> brothers; // attached first
    const char *son;
    HRESULT expected;
  };
  // An object already among the sons gives S_FALSE, the father's own object E_INVALIDARG. The case
  // with "c" makes sure the search does not stop at the first son, and the last one that brothers
  // do not hide the father rule.
  const Case cases[] = {
      {"a brother's object", "a", {"b"}, "b", S_FALSE},
      {"a later brother's object", "a", {"b", "c"}, "c", S_FALSE},
      {"the father's object", "a", {}, "a", E_INVALIDARG},
      {"the father's object, brothers present", "a", {"b"}, "a", E_INVALIDARG},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRef father = Node(c.father);
    // The brothers are temporaries that go at once; they live on because AddSon takes its own
    // reference.
    for (const char *brother : c.brothers)
      ASSERT_EQ(father->AddSon(Node(brother).get()), S_OK);
    const std::string shapeBefore = father->Shape();
    ProbeRef son = Node(c.son);
    EXPECT_EQ(father->AddSon(son.get()), c.expected);
    EXPECT_EQ(father->Shape(), shapeBefore);
    // A refused son must be left as it was: no father set, and no reference kept by the tree.
    EXPECT_TRUE(son->IsRoot());
    EXPECT_EQ(RefCountOf(son.get()), 1u);
  }
}

TEST_F(TreeTest, AdoptSonTakesOverTheCallersReferenceOnlyOnSuccess) {
  ProbeRef father = Node("a");
  // Built from the pointer of a temporary, which goes at the end of the statement, so this is the
  // one reference to the node.
  ZOROmxSR<ZORMatTreeStructure> son(Node("b").get());
  ZORMatTreeStructure *adopted = son.get();
  EXPECT_EQ(father->AdoptSon(son), S_OK);
  // The reference has moved into the tree: the caller's is empty and the count is still 1, where
  // AddSon would have made it 2.
  EXPECT_EQ(son.get(), nullptr);
  ASSERT_EQ(father->SonCount(), 1u);
  EXPECT_EQ(father->Son(0), adopted);
  EXPECT_EQ(RefCountOf(adopted), 1u);

  // Another node for "b" breaks the brother rule. On refusal the caller keeps its reference and
  // remains responsible for the node.
  ZOROmxSR<ZORMatTreeStructure> refused(Node("b").get());
  EXPECT_EQ(father->AdoptSon(refused), S_FALSE);
  ASSERT_NE(refused.get(), nullptr);
  EXPECT_EQ(RefCountOf(refused.get()), 1u);
  ZOROmxSR<ZORMatTreeStructure> none;
  EXPECT_EQ(father->AdoptSon(none), E_INVALIDARG);
  EXPECT_EQ(father->SonCount(), 1u);
}

TEST_F(TreeTest, AddSonRefusesNull) {
  ProbeRef father = Node("a");
  EXPECT_EQ(father->AddSon(nullptr), E_INVALIDARG);
  EXPECT_TRUE(father->IsLeaf());
}

TEST_F(TreeTest, ANodeKeepsItsFirstFather) {
  ProbeRef first = Node("a");
  ProbeRef second = Node("x");
  ProbeRef son = Node("b");
  ASSERT_EQ(first->AddSon(son.get()), S_OK);
  EXPECT_EQ(second->AddSon(son.get()), E_INVALIDARG);
  // The same son under the same father again gives E_INVALIDARG and not the S_FALSE of the brother
  // rule, so having a father is decided first.
  EXPECT_EQ(first->AddSon(son.get()), E_INVALIDARG);
  EXPECT_EQ(son->Father(), first.get());
  EXPECT_EQ(first->Shape(), "a(b)");
  EXPECT_TRUE(second->IsLeaf());
  EXPECT_EQ(RefCountOf(son.get()), 2u);
}

TEST_F(TreeTest, SonsWithoutValueAreExemptFromTheBrotherRule) {
  ProbeRef father = Node("a");
  // Two nodes without value stand side by side here, although two equal values could not. There is
  // no object to compare, so neither counts as a duplicate.
  EXPECT_EQ(father->AddSon(Node("").get()), S_OK);
  EXPECT_EQ(father->AddSon(Node("").get()), S_OK);
  EXPECT_EQ(father->AddSon(Node("b").get()), S_OK);
  EXPECT_EQ(father->Shape(), "a(-,-,b)");
  // A father without value takes any son.
  ProbeRef empty = Node("");
  EXPECT_EQ(empty->AddSon(Node("a").get()), S_OK);
  EXPECT_EQ(empty->AddSon(Node("").get()), S_OK);
  EXPECT_EQ(empty->Shape(), "-(a,-)");
}

// -------------------------------------------------------- LocateSonOfValue

TEST_F(TreeTest, LocateSonOfValueFindsTheFirstMatchingSonWithAReference) {
  ProbeRef father = Node("a");
  // A son without value comes first, so the search has to pass over it to reach the others.
  ASSERT_EQ(father->AddSon(Node("").get()), S_OK);
  ASSERT_EQ(father->AddSon(Node("b").get()), S_OK);
  ASSERT_EQ(father->AddSon(Node("c").get()), S_OK);
  // The result carries a reference for the caller, so it is adopted. The count of 2 is the
  // father's reference and this one.
  auto found = ZOROmxSR<ZORMatTreeStructure>::Adopt(
      father->LocateSonOfValue(_Hierarchy.Value("c").get()));
  EXPECT_EQ(found.get(), father->Son(2));
  EXPECT_EQ(RefCountOf(found.get()), 2u);
  EXPECT_EQ(father->LocateSonOfValue(_Hierarchy.Value("d").get()), nullptr);
  // The node's own object is not found: the search covers the direct sons and leaves out the node
  // itself.
  EXPECT_EQ(father->LocateSonOfValue(_Hierarchy.Value("a").get()), nullptr);
}

TEST_F(TreeTest, LocateSonOfValueOfNullOrWithoutSonsFindsNothing) {
  ProbeRef father = Node("a");
  EXPECT_EQ(father->LocateSonOfValue(_Hierarchy.Value("b").get()), nullptr);
  ASSERT_EQ(father->AddSon(Node("b").get()), S_OK);
  // AddSon may have compared values, so the counters start again here. The 0 below then says that
  // null is answered without asking any value.
  _Hierarchy.ResetCalls();
  EXPECT_EQ(father->LocateSonOfValue(nullptr), nullptr);
  EXPECT_EQ(_Hierarchy.TotalCalls().isSameAs, 0);
}

// ----------------------------------------------------------------- lifetime

TEST_F(TreeTest, ReleasingTheRootReleasesTheWholeTree) {
  ZOROmxSR<ZORMatTreeValue> keptValue = _Hierarchy.Value("c"); // also held here
  // Taken after `keptValue` was made, so the kept value is part of the number and must still be
  // alive when the tree is gone.
  const std::size_t before = ZORCountLiveComponents();
  ProbeRef root = Tree({{"a", "b", "c"}, {"a", "b", "d"}, {"a", "e"}});
  ProbeNode *e = root->Son(1);
  // A second node for the object "c", which already stands under "b". That is allowed, since the
  // brother rule looks at the sons of one father and not at the whole tree.
  ASSERT_EQ(e->AddSon(ProbeRef::Adopt(new ProbeNode(_Factory, keptValue.get())).get()),
            S_OK);
  ASSERT_EQ(e->AddSon(Node("").get()), S_OK);
  EXPECT_EQ(root->Shape(), "a(b(c,d),e(c,-))");
  EXPECT_GT(ZORCountLiveComponents(), before);
  root = nullptr;
  // Back to the starting count, which a son holding a counted reference to its father would
  // prevent: the two would keep each other alive.
  EXPECT_EQ(ZORCountLiveComponents(), before);
  EXPECT_EQ(RefCountOf(keptValue.get()), 1u);
}

// A node releases its sons in order, each with its whole subtree, then its
// value: the values go in post-order, also in a tree deeper than
// destructions nest (a comb: each level a deeper node and a leaf).
TEST_F(TreeTest, ReleaseGoesThroughTheSonsInOrderThenTheValue) {
  struct Case {
    const char *what;
    std::function<ProbeRef()> make;
    Names released;
  };
  constexpr int kDepth = 1000;
  Names comb;
  // Builds the expected order from the bottom up. With the deeper node as first son and the leaf
  // as second, it reads node1000, leaf999, node999, leaf998, and so on to node0. The deepest level
  // has no leaf.
  for (int level = kDepth; level >= 0; --level) {
    if (level < kDepth)
      comb.push_back("leaf" + std::to_string(level));
    comb.push_back("node" + std::to_string(level));
  }
  const Case cases[] = {
      {"a small tree",
       [&] {
         return Tree({{"a", "b", "c"}, {"a", "b", "d"}, {"a", "e"}});
       },
       {"c", "d", "b", "e", "a"}},
      {"a deep comb",
       [&] {
         ProbeRef root = Node("node0");
         // A plain pointer is enough to walk down, because `root` keeps the whole chain alive.
         ProbeNode *level = root.get();
         for (int depth = 0; depth < kDepth; ++depth) {
           EXPECT_EQ(level->AddSon(Node("node" + std::to_string(depth + 1)).get()), S_OK);
           EXPECT_EQ(level->AddSon(Node("leaf" + std::to_string(depth)).get()), S_OK);
           // The deeper node was added before the leaf, so it is son 0. Swapping the two AddSon
           // calls would grow the comb from the leaves and break the expected order.
           level = level->Son(0);
         }
         return root;
       },
       comb},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProbeRef root = c.make();
    // Drops what was recorded while the tree was built, such as values of temporary paths, so that
    // the list holds just the release of the tree.
    _Hierarchy.ResetReleased();
    root = nullptr;
    EXPECT_EQ(_Hierarchy.Released(), c.released);
  }
}

// A son someone holds outlives its father: it becomes a root and answers
// from what it still has.
TEST_F(TreeTest, ASonThatOutlivesItsFatherBecomesARoot) {
  const GUID offeredByFather = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const GUID offeredBySon = {2, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  _Hierarchy.OfferInterface("a", offeredByFather);
  _Hierarchy.OfferInterface("b", offeredBySon);
  ProbeRef root = Tree({{"a", "b", "c"}});
  // A second reference to "b", besides the father's; it is what keeps the node alive below.
  ProbeRef son(root->Son(0));
  ProbeNode *grandson = son->Son(0);
  // Keeps the value of "a" alive after its node is gone, so that it can still be asked about
  // further down.
  ZOROmxSR<ZORMatTreeValue> fatherValue(root->Value());
  // Shows that the father's offer is reachable before the release, so the null answers afterwards
  // are due to the missing father.
  ASSERT_EQ(grandson->FindUpwardTreeValue(offeredByFather), root->Value());

  // Destroys the node "a". Its son has to forget the father here, or the upward searches below
  // would follow a dangling pointer.
  root = nullptr;

  EXPECT_TRUE(son->IsRoot());
  EXPECT_EQ(son->Father(), nullptr);
  EXPECT_EQ(son->FindUpwardTreeValue(offeredByFather), nullptr);
  EXPECT_EQ(grandson->FindUpwardTreeValue(offeredByFather), nullptr);
  // The link between "b" and "c" is intact, so the upward search from "c" still gets as far as
  // "b".
  EXPECT_EQ(grandson->FindUpwardTreeValue(offeredBySon), son->Value());
  EXPECT_FALSE(grandson->IsValueOnWayToRoot(fatherValue.get()));
  EXPECT_TRUE(grandson->IsValueOnWayToRoot(son->Value()));
  // What it has below stays linked to it.
  EXPECT_EQ(grandson->Father(), son.get());
  EXPECT_EQ(son->Shape(), "b(c)");
  // Being a root again, it can be attached elsewhere.
  ProbeRef newFather = Node("x");
  // Works because the father pointer was cleared; a node that still had one would be refused with
  // E_INVALIDARG.
  EXPECT_EQ(newFather->AddSon(son.get()), S_OK);
  EXPECT_EQ(son->Father(), newFather.get());
}

// --------------------------------------------------------------- AddBranch

TEST_F(TreeTest, AddBranchMakesTheMissingNodesOfTheRootsClass) {
  ProbeRef root = Node("a");
  EXPECT_EQ(root->AddBranch(Path({"a", "b", "c"})), S_OK);
  EXPECT_EQ(root->AddBranch(Path({"a", "b", "d"})), S_OK);
  EXPECT_EQ(root->AddBranch(Path({"a", "e"})), S_OK);
  EXPECT_EQ(root->Shape(), "a(b(c,d),e)"); // no "?": every node is a ProbeNode
  // The nodes b, c, d and e. The second and third path reuse what is there, and the root was made
  // by the test itself.
  EXPECT_EQ(_Factory.made, 4);
  ProbeNode *b = root->Son(0);
  EXPECT_EQ(b->Father(), root.get());
  EXPECT_EQ(b->Son(1)->Father(), b);
}

TEST_F(TreeTest, AddBranchTwiceReusesTheNodes) {
  ProbeRef root = Tree({{"a", "b", "c"}});
  ProbeNode *c = root->Son(0)->Son(0);
  EXPECT_EQ(root->AddBranch(Path({"a", "b", "c"})), S_OK);
  EXPECT_EQ(root->Shape(), "a(b(c))");
  // The same node as before and not an equal one in its place, so pointers to nodes stay valid
  // when a branch is added again.
  EXPECT_EQ(root->Son(0)->Son(0), c);
  EXPECT_EQ(_Factory.made, 2);
}

TEST_F(TreeTest, AddBranchOfTheRootAloneAddsNothing) {
  ProbeRef root = Node("a");
  EXPECT_EQ(root->AddBranch(Path({"a"})), S_OK);
  EXPECT_TRUE(root->IsLeaf());
  EXPECT_EQ(_Factory.made, 0);
}

TEST_F(TreeTest, AddBranchRefusesBadPaths) {
  struct Case {
    const char *name;
    Names path;
    HRESULT expected;
    std::string shapeAfter; // the tree starts as a(b)
  };
  // A path is worked through from the top and not checked beforehand. In a, b, c, null, e the node
  // for "c" is made before the null is met and it stays, which gives a(b(c)); nothing is rolled
  // back.
  const Case cases[] = {
      {"empty path", {}, E_INVALIDARG, "a(b)"},
      {"another first object", {"x", "b", "c"}, E_FAIL, "a(b)"},
      {"null first value", {"", "b", "c"}, E_FAIL, "a(b)"},
      {"null second value", {"a", "", "c"}, E_FAIL, "a(b)"},
      {"null value further down", {"a", "b", "c", "", "e"}, E_FAIL, "a(b(c))"},
      {"null last value", {"a", "f", ""}, E_FAIL, "a(b,f)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRef root = Tree({{"a", "b"}});
    EXPECT_EQ(root->AddBranch(Path(c.path)), c.expected);
    EXPECT_EQ(root->Shape(), c.shapeAfter);
  }
}

TEST_F(TreeTest, AddBranchFailsWhenNoNodeCanBeMade) {
  for (long allowed : {0L, 1L}) {
    SCOPED_TRACE(allowed);
    ProbeRef root = Node("a");
    // The path is built before the limit is set, because its values are components too and would
    // otherwise use up the allowance.
    ValueVector path = Path({"a", "b", "c"});
    const int madeBefore = _Factory.made;
    {
      // The limit holds for this block. With 0 the node for "b" fails; with 1 that node is made
      // and the one for "c" fails.
      zortest::FailingAllocations failing(allowed);
      EXPECT_EQ(root->AddBranch(std::move(path)), E_OUTOFMEMORY);
    }
    // The nodes made before the failure stay.
    EXPECT_EQ(root->Shape(), allowed == 0 ? "a" : "a(b)");
    EXPECT_EQ(_Factory.made - madeBefore, allowed);
  }
}

// A path that repeats its father's object, [a, a']: the node made for a' is
// refused by the tree, so the branch fails and the node is not kept.
TEST_F(TreeTest, AddBranchReportsANodeTheTreeRefuses) {
  struct Case {
    const char *name;
    Names path;
    std::string shapeAfter;
    int made; // nodes CreateTree made, the refused one included
  };
  const Case cases[] = {
      {"under the root", {"a", "a"}, "a", 1},
      {"under the root, more below", {"a", "a", "b"}, "a", 1},
      {"further down", {"a", "b", "b", "c"}, "a(b)", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRef root = Node("a");
    // The counter runs through all the cases, so it starts again for each one.
    _Factory.made = 0;
    ValueVector path = Path(c.path);
    const std::size_t before = ZORCountLiveComponents();
    // The path is moved in, so its values do not outlive the call unless a node took them. The
    // count below depends on that.
    EXPECT_EQ(root->AddBranch(std::move(path)), E_FAIL);
    EXPECT_EQ(root->Shape(), c.shapeAfter);
    EXPECT_EQ(_Factory.made, c.made);
    // Left alive: the kept nodes and the path values they hold. The refused
    // node and the other path values are gone.
    const std::size_t keptNodes = static_cast<std::size_t>(c.made - 1);
    // Each kept node adds itself and its value. For a, b, b, c: `before` is 6, the root with its
    // value and four path values; less 4, plus 2 for the one kept node, leaves 4, which are the
    // root, "b" and their values.
    EXPECT_EQ(ZORCountLiveComponents(), before - c.path.size() + 2 * keptNodes);
  }
}

// Which side of a comparison is asked IsSameAs, for a client whose values
// compare asymmetrically: the value handed in, the nodes' values, or the
// path's values.
TEST_F(TreeTest, ComparisonsAskTheDocumentedSide) {
  struct Case {
    const char *what;
    std::function<void(ProbeNode *root, ZORMatTreeValue *other)> compare;
    bool asksOther; // otherwise the tree's values are asked
  };
  const Case cases[] = {
      {"HasValue", [](ProbeNode *root, ZORMatTreeValue *other) { root->HasValue(other); },
       true},
      {"IsValueOnWayToRoot",
       [](ProbeNode *root, ZORMatTreeValue *other) {
         root->Son(0)->IsValueOnWayToRoot(other);
       },
       true},
      {"AddBranch, the path's values",
       [&](ProbeNode *root, ZORMatTreeValue *other) {
         // The path starts with "x" and the root stands for "a", so the call fails at its first
         // comparison. The tree is unchanged for the cases that follow.
         root->AddBranch({ZOROmxSR<ZORMatTreeValue>(other), _Hierarchy.Value("c")});
       },
       true},
      {"FindTreeOfValue",
       [](ProbeNode *root, ZORMatTreeValue *other) { root->FindTreeOfValue(other); },
       false},
      {"LocateSonOfValue",
       [](ProbeNode *root, ZORMatTreeValue *other) {
         // Adopting the result releases the reference that a found son would come with.
         ZOROmxSR<ZORMatTreeStructure>::Adopt(root->LocateSonOfValue(other));
       },
       false},
  };
  ProbeRef root = Tree({{"a", "b"}});
  ZOROmxSR<ZORMatTreeValue> other = _Hierarchy.Value("x");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Building the tree and the earlier cases asked values as well, so the counters are cleared
    // before each comparison.
    _Hierarchy.ResetCalls();
    c.compare(root.get(), other.get());
    const int treeAsked = _Hierarchy.Calls("a").isSameAs + _Hierarchy.Calls("b").isSameAs;
    // Exactly one side may be asked. The two checks together also catch a comparison that asks
    // both sides, or none.
    EXPECT_EQ(_Hierarchy.Calls("x").isSameAs > 0, c.asksOther);
    EXPECT_EQ(treeAsked > 0, !c.asksOther);
  }
}

// ------------------------------------------------------------ whole-tree queries

TEST_F(TreeTest, FindTreeOfValueSearchesDepthFirst) {
  struct Case {
    const char *name;
    std::vector<Names> tree;
    const char *sought;
    const char *fatherOfFound; // "" for the root itself, null for no match
  };
  // Where an object occurs twice, the father tells which node was found. In a(b(x),x) the answer
  // is the x under b: the search finishes the first son's subtree before it looks at the second
  // son.
  const Case cases[] = {
      {"the root itself", {{"a", "b", "a"}}, "a", ""},
      {"the upper of two levels", {{"a", "x", "y", "x"}}, "x", "a"},
      {"a first son's subtree before a later son",
       {{"a", "b", "x"}, {"a", "x"}},
       "x",
       "b"},
      {"the first of two subtrees", {{"a", "b", "x"}, {"a", "c", "x"}}, "x", "b"},
      {"no match", {{"a", "b", "c"}}, "z", nullptr},
      {"null", {{"a", "b", "c"}}, "", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRef root = Tree(c.tree);
    ZOROmxSR<ZORMatTreeValue> sought = _Hierarchy.Value(c.sought);
    ZORMatTreeStructure *found = root->FindTreeOfValue(sought.get());
    if (!c.fatherOfFound) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    // The tree was built by AddBranch from a ProbeNode, so its nodes are ProbeNodes and the cast
    // is valid.
    auto *node = static_cast<ProbeNode *>(found);
    EXPECT_EQ(NameOf(node->Value()), c.sought);
    ProbeNode *father = static_cast<ProbeNode *>(node->Father());
    EXPECT_EQ(father ? NameOf(father->Value()) : "", c.fatherOfFound);
    // FindTreeOfValue gives a plain pointer without a reference, unlike LocateSonOfValue, so the
    // caller must not release it.
    EXPECT_EQ(RefCountOf(found), 1u); // its holder's only
  }
}

// Every index from 0 to the count is asked, past it too: sons in
// attachment order, null entries as they are, null beyond the last.
TEST_F(TreeTest, GetSonWalksTheSonsInOrderWithoutAReference) {
  // The third path reuses "c", so the sons are "c" and "b", in the order of their first
  // appearance.
  ProbeRef root = Tree({{"a", "c", "x"}, {"a", "b"}, {"a", "c", "y"}});
  root->AppendNullSon();
  // Attached behind the null entry, which gives the null index 2 and "d" index 3.
  ASSERT_EQ(root->AddBranch(Path({"a", "d"})), S_OK);
  const Names expected{"c", "b", "", "d"};
  ASSERT_EQ(root->GetSonCount(), expected.size());
  for (std::size_t index = 0; index <= expected.size() + 1; ++index) {
    SCOPED_TRACE(index);
    ZORMatTreeStructure *son = root->GetSon(index);
    if (index >= expected.size() || expected[index].empty()) {
      EXPECT_EQ(son, nullptr);
      continue;
    }
    ASSERT_EQ(son, root->Son(index));
    EXPECT_EQ(NameOf(root->Son(index)->Value()), expected[index]);
    EXPECT_EQ(RefCountOf(son), 1u); // its father's only
  }
  // The largest possible index. A bounds check that adds 1 to it would wrap to 0 and let it
  // through.
  EXPECT_EQ(root->GetSon(static_cast<std::size_t>(-1)), nullptr);
  ZORMatTreeStructure *c = root->GetSon(0);
  ASSERT_EQ(c->GetSonCount(), 2u);
  EXPECT_EQ(NameOf(static_cast<ProbeNode *>(c->GetSon(1))->Value()), "y");
  EXPECT_EQ(c->GetSon(0)->GetSonCount(), 0u);
}

// Each node lends its own value, never one from above; the count of the
// value stays what the tree holds.
TEST_F(TreeTest, GetValueLendsTheNodesOwnValue) {
  ProbeRef root = Tree({{"a", "b", "c"}});
  ProbeNode *son = root->Son(0);
  for (ProbeNode *node : {root.get(), son, son->Son(0)}) {
    const unsigned long references = RefCountOf(node->Value());
    EXPECT_EQ(node->GetValue(), node->Value());
    EXPECT_EQ(RefCountOf(node->Value()), references);
  }
  auto bare = ProbeRef::Adopt(new ProbeNode(_Factory, nullptr));
  EXPECT_EQ(bare->GetValue(), nullptr);
}

TEST_F(TreeTest, FindUpwardTreeValueTakesTheNearestOffer) {
  const GUID iid = {0xABCD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  struct Case {
    const char *name;
    Names offering;
    const char *expected; // "" for no value found
  };
  const Case cases[] = {
      {"the node itself", {"c", "a"}, "c"},
      {"the father", {"b", "a"}, "b"},
      {"the root", {"a"}, "a"},
      {"nobody", {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own hierarchy, so the interfaces offered in one case do not carry over to
    // the next.
    TestHierarchy hierarchy;
    for (const std::string &name : c.offering)
      hierarchy.OfferInterface(name, iid);
    auto root = ProbeRef::Adopt(new ProbeNode(_Factory, hierarchy.Value("a").get()));
    ASSERT_EQ(root->AddBranch(hierarchy.Path({"a", "b", "c"})), S_OK);
    ProbeNode *leaf = root->Son(0)->Son(0);
    const std::size_t before = ZORCountLiveComponents();
    ZORMatTreeValue *found = leaf->FindUpwardTreeValue(iid);
    EXPECT_EQ(NameOf(found), c.expected);
    // The interface was released, and the value came without a reference.
    EXPECT_EQ(ZORCountLiveComponents(), before);
    // A count of 1 is the node's own reference; the path that brought the value is gone by now.
    if (found) {
      EXPECT_EQ(RefCountOf(found), 1u);
    }
  }
}

TEST_F(TreeTest, FindUpwardTreeValuePassesOverNodesWithoutValue) {
  const GUID iid = {0xABCD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  _Hierarchy.OfferInterface("a", iid);
  ProbeRef root = Node("a");
  ProbeRef empty = Node("");
  ProbeRef leaf = Node("c");
  // The tree is a(-(c)) and just "a" offers the interface. From "c" the search has to go on past a
  // node that has no value to ask.
  ASSERT_EQ(root->AddSon(empty.get()), S_OK);
  ASSERT_EQ(empty->AddSon(leaf.get()), S_OK);
  EXPECT_EQ(leaf->FindUpwardTreeValue(iid), root->Value());
  EXPECT_EQ(empty->FindUpwardTreeValue(iid), root->Value());
  ProbeRef lonely = Node("");
  EXPECT_EQ(lonely->FindUpwardTreeValue(iid), nullptr);
}

TEST_F(TreeTest, IsValueOnWayToRootLooksAtTheNodeAndItsAncestors) {
  ProbeRef root = Tree({{"a", "b", "c"}, {"a", "d"}});
  ProbeNode *b = root->Son(0);
  struct Case {
    const char *value;
    bool onWay;
  };
  // Seen from "b", the way to the root is "b" and "a". The son "c" and the brother "d" are off it,
  // and null is not on it either.
  const Case cases[] = {
      {"b", true}, {"a", true}, {"c", false}, {"d", false}, {"", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(b->IsValueOnWayToRoot(_Hierarchy.Value(c.value).get()), c.onWay ? 1 : 0);
  }
}

TEST_F(TreeTest, GetAllValuesListsPostOrderAndAppends) {
  ProbeRef root = Tree({{"a", "b", "c"}, {"a", "b", "d"}, {"a", "e"}});
  ValueVector values = Path({"kept"});
  EXPECT_EQ(root->GetAllValues(values), S_OK);
  // The sons' values come before their father's, in the same order in which a tree releases them.
  // What the vector held before stays in front.
  EXPECT_EQ(NamesOf(values), (Names{"kept", "c", "d", "b", "e", "a"}));
  EXPECT_EQ(values[1].get(), root->Son(0)->Son(0)->Value());
}

TEST_F(TreeTest, GetAllValuesOfANodeWithoutValueIsOneNull) {
  ProbeRef node = Node("");
  ValueVector values;
  EXPECT_EQ(node->GetAllValues(values), S_OK);
  // A node without value still adds an entry, a null one, so the caller must be ready for null
  // among the values.
  ASSERT_EQ(values.size(), 1u);
  EXPECT_FALSE(values[0]);
}

TEST_F(TreeTest, GetLeavesPairsEachValuedLeafWithItsValue) {
  ProbeRef root = Tree({{"a", "b", "c"}, {"a", "b", "d"}, {"a", "e"}});
  ASSERT_EQ(root->Son(1)->AddSon(Node("").get()), S_OK); // e gets a son without value
  // Starts with one null entry, matching the "kept" in `values`. New entries are appended to both,
  // so the leaf and the value at the same index belong together.
  std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves(1);
  ValueVector values = Path({"kept"});
  EXPECT_EQ(root->GetLeaves(leaves, values), S_OK);
  // "e" has a value but is no longer a leaf, and its son is a leaf but has no value, so neither of
  // them is listed.
  EXPECT_EQ(NamesOf(values), (Names{"kept", "c", "d"}));
  ASSERT_EQ(leaves.size(), 3u);
  EXPECT_EQ(leaves[1].get(), root->Son(0)->Son(0));
  EXPECT_EQ(leaves[2].get(), root->Son(0)->Son(1));
  // The vector holds counted references: one for the father and one for the entry in `leaves`.
  EXPECT_EQ(RefCountOf(leaves[1].get()), 2u);
  EXPECT_EQ(values[1].get(), root->Son(0)->Son(0)->Value());
}

TEST_F(TreeTest, GetLeavesFailsWhenNoLeafHasAValue) {
  struct Case {
    const char *name;
    std::vector<const char *> sons; // of a root "a"; none: the root is a leaf
    std::string root;
  };
  // In the second case the root has a value, but it is not a leaf, so it does not save the call
  // from failing.
  const Case cases[] = {
      {"a lone node without value", {}, ""},
      {"sons without value", {"", ""}, "a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRef root = Node(c.root);
    for (const char *son : c.sons)
      ASSERT_EQ(root->AddSon(Node(son).get()), S_OK);
    std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves;
    ValueVector values;
    EXPECT_EQ(root->GetLeaves(leaves, values), E_FAIL);
    EXPECT_TRUE(leaves.empty());
    EXPECT_TRUE(values.empty());
  }
}

TEST_F(TreeTest, GetLeavesOfALoneValuedNodeIsTheNode) {
  ProbeRef node = Node("a");
  std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves;
  ValueVector values;
  EXPECT_EQ(node->GetLeaves(leaves, values), S_OK);
  ASSERT_EQ(leaves.size(), 1u);
  // A node without sons is its own single leaf, although it is also the root.
  EXPECT_EQ(leaves[0].get(), node.get());
  EXPECT_EQ(NamesOf(values), (Names{"a"}));
}

TEST_F(TreeTest, NullSonEntriesArePassedOver) {
  ProbeRef root = Tree({{"a", "b", "c"}});
  root->AppendNullSon();
  root->Son(0)->AppendNullSon();
  // Adding a branch has to look for "d" among the sons, which leads it past the null entry.
  ASSERT_EQ(root->AddBranch(Path({"a", "d"})), S_OK);
  EXPECT_EQ(root->Shape(), "a(b(c,null),null,d)");
  EXPECT_EQ(root->FindTreeOfValue(_Hierarchy.Value("d").get()), root->Son(2));
  EXPECT_EQ(root->FindTreeOfValue(_Hierarchy.Value("z").get()), nullptr);
  ValueVector all;
  EXPECT_EQ(root->GetAllValues(all), S_OK);
  // The null entries add nothing here, in contrast to a node without value, which adds a null
  // value.
  EXPECT_EQ(NamesOf(all), (Names{"c", "b", "d", "a"}));
  std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves;
  ValueVector values;
  EXPECT_EQ(root->GetLeaves(leaves, values), S_OK);
  EXPECT_EQ(NamesOf(values), (Names{"c", "d"}));
  // The brother rule also gets past the null entry at index 1 and finds the "d" at index 2.
  EXPECT_EQ(root->AddSon(Node("d").get()), S_FALSE);
}

TEST_F(TreeTest, GetCOICAsksTheValueForThisNode) {
  ProbeRef node = Node("a");
  // GetCOIC hands its caller a reference, so the result is adopted.
  auto inContext = ZOROmxSR<ZOROmbObjectInContext>::Adopt(node->GetCOIC());
  ASSERT_TRUE(inContext);
  ASSERT_EQ(inContext->GetPath().size(), 1u);
  // The path holds the node's value itself, and the call count below shows that the value was
  // asked once to compute it.
  EXPECT_EQ(inContext->GetPath()[0].get(), node->Value());
  EXPECT_EQ(_Hierarchy.Calls("a").computeCOIC, 1);
}

TEST_F(TreeTest, GetCOICWithoutValueCallsNothing) {
  ProbeRef node = Node("");
  _Hierarchy.ResetCalls();
  // Without a value there is nothing to ask, so the answer is null; the counters then show that no
  // value of the hierarchy was called.
  EXPECT_EQ(node->GetCOIC(), nullptr);
  const zortest::CallCounts calls = _Hierarchy.TotalCalls();
  EXPECT_EQ(calls.computeCOIC, 0);
  EXPECT_EQ(calls.isSameAs, 0);
}

} // namespace
