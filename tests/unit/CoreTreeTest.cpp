// The core tree: decorated branches, the build with its completion, the
// materialisation test and the three downward queries.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "NamedConnections.h"
#include "NodeProbe.h"
#include "TestHierarchy.h"

namespace {

using zortest::ConnectionVector;
using zortest::NamesOf;
using zortest::RefCountOf;
using zortest::ValueVector;
using Names = std::vector<std::string>;
using Hierarchy = std::vector<std::pair<std::string, Names>>;

// A node that a test puts together by hand: it attaches sons of its own, and
// may be marked decorated without a branch, as a derived tree can.
class HandMadeNode : public ZORMatCoreTree {
public:
  using ZORMatCoreTree::ZORMatCoreTree;
  HRESULT Attach(ZORMatTreeStructure *son) { return AddSon(son); }
  void MarkDecorated() { _HasDeco = 1; }
};
using HandMadeRef = ZOROmxSR<HandMadeNode>;

class CoreTree : public testing::Test {
protected:
  ZORBaseUnknown *Cnx(const std::string &name) { return connections.Get(name); }

  void Declare(const Hierarchy &hierarchy) {
    for (const auto &object : hierarchy)
      h.Add(object.first, object.second);
  }
  // A core connection named after its target's path, e.g. "root/a".
  void ConnectCore(const Names &path) {
    std::string name;
    for (const std::string &object : path)
      name += (name.empty() ? "" : "/") + object;
    h.Connect(zortest::kCore, Cnx(name), path);
  }

  // Builds a new tree from "root", dropping the previous one.
  HRESULT BuildNew() {
    tree = ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreTree);
    return tree->BuildTree(h.Value("root").get());
  }
  ZORMatCoreTree *Node(const std::string &name) {
    auto *node =
        dynamic_cast<ZORMatCoreTree *>(tree->FindTreeOfValue(h.Value(name).get()));
    EXPECT_NE(node, nullptr) << "no node for " << name;
    return node;
  }
  std::string Shape() { return zortest::ShapeOf(tree.get(), true); }
  std::string DecoOf(const std::string &name) {
    auto deco = ZOROmxSR<ZORBaseUnknown>::Adopt(Node(name)->GetDeco());
    return connections.NameOf(deco.get());
  }

  zortest::TestHierarchy h;
  zortest::NamedConnections connections;
  ZOROmxSR<ZORMatCoreTree> tree = ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreTree);
};

// --- Build -----------------------------------------------------------------

TEST_F(CoreTree, BuildWithoutRootValueIsInvalidArgument) {
  EXPECT_EQ(tree->BuildTree(nullptr), E_INVALIDARG);
  EXPECT_TRUE(tree->HasValue(nullptr));
}

TEST_F(CoreTree, BuildFromRefusedRootChangesNothing) {
  h.Add("root", {"a"});
  h.RefuseRoot("root");
  ConnectCore({"root", "a"});
  EXPECT_EQ(BuildNew(), E_INVALIDARG);
  EXPECT_TRUE(tree->HasValue(nullptr));
  EXPECT_EQ(h.Calls("root").getMatConnections, 0);
  EXPECT_TRUE(tree->IsLeaf());
}

TEST_F(CoreTree, BuildWithoutConnectionsGivesTheRootAlone) {
  h.Add("root", {"a", "b"});
  EXPECT_EQ(BuildNew(), S_OK);
  EXPECT_EQ(Shape(), "root");
  EXPECT_TRUE(tree->HasValue(h.Value("root").get()));
  EXPECT_EQ(h.Calls("root").getSonValues, 0);
}

TEST_F(CoreTree, MismatchedVectorsFailWithoutBranchOrCompletion) {
  using Longer = zortest::TestHierarchy::Longer;
  for (Longer longer : {Longer::Paths, Longer::Connections}) {
    SCOPED_TRACE(longer == Longer::Paths ? "more paths" : "more connections");
    h = zortest::TestHierarchy();
    h.Add("root", {"a"}).Add("a", {"a1"});
    ConnectCore({"root"});
    ConnectCore({"root", "a"});
    h.MismatchVectors(zortest::kCore, longer);
    EXPECT_EQ(BuildNew(), E_FAIL);
    EXPECT_EQ(Shape(), "root");
    EXPECT_TRUE(tree->HasValue(h.Value("root").get()));
    EXPECT_EQ(h.TotalCalls().getSonValues, 0);
  }
}

TEST_F(CoreTree, ConnectionOnTheRootCompletesTheWholeHierarchy) {
  h.Add("root", {"a", "b"}).Add("a", {"a1"});
  ConnectCore({"root"});
  EXPECT_EQ(BuildNew(), S_OK);
  EXPECT_EQ(Shape(), "root*(a(a1),b)");
  EXPECT_EQ(DecoOf("root"), "root");
  ValueVector values;
  EXPECT_EQ(tree->GetAllValuesUnderDeco(values), S_OK);
  EXPECT_EQ(NamesOf(values), (Names{"a1", "a", "b", "root"}));
}

TEST_F(CoreTree, NullConnectionIsSkippedByTheBuildButDecoratesWhenInserted) {
  h.Add("root", {"a"});
  h.Connect(zortest::kCore, nullptr, {"root", "a"});
  EXPECT_EQ(BuildNew(), S_OK);
  EXPECT_EQ(Shape(), "root");

  EXPECT_EQ(tree->AddBranchWithDecoCore(h.Path({"root", "a"}), nullptr), S_OK);
  EXPECT_EQ(Shape(), "root(a*)");
  EXPECT_EQ(Node("a")->GetDeco(), nullptr);
}

TEST_F(CoreTree, SecondConnectionOnANodeReplacesTheFirst) {
  h.Add("root", {"a"});
  h.Connect(zortest::kCore, Cnx("first"), {"root", "a"});
  h.Connect(zortest::kCore, Cnx("second"), {"root", "a"});
  const unsigned long firstReferences = RefCountOf(Cnx("first"));
  EXPECT_EQ(BuildNew(), S_OK);
  EXPECT_EQ(Shape(), "root(a*)");
  EXPECT_EQ(DecoOf("a"), "second");
  EXPECT_EQ(RefCountOf(Cnx("first")), firstReferences);
}

TEST_F(CoreTree, BranchesShareTheirUpperNodes) {
  Declare({{"root", {"a", "b"}}, {"a", {"a1", "a2", "a3"}}});
  ConnectCore({"root", "a", "a1"});
  ConnectCore({"root", "a", "a2"});
  EXPECT_EQ(BuildNew(), S_OK);
  EXPECT_EQ(Shape(), "root(a(a1*,a2*))");
  EXPECT_EQ(DecoOf("a1"), "root/a/a1");
  EXPECT_EQ(DecoOf("a2"), "root/a/a2");
}

TEST_F(CoreTree, GetDecoAddsAReferenceForTheCaller) {
  h.Add("root", {"a"});
  ConnectCore({"root", "a"});
  ASSERT_EQ(BuildNew(), S_OK);
  EXPECT_EQ(tree->GetDeco(), nullptr);

  ZORBaseUnknown *connection = Cnx("root/a");
  const unsigned long references = RefCountOf(connection);
  ZORBaseUnknown *deco = Node("a")->GetDeco();
  EXPECT_EQ(deco, connection);
  EXPECT_EQ(RefCountOf(connection), references + 1);
  deco->Release();
}

// A branch either reaches its end and decorates it, or decorates nothing;
// a node the tree refuses (its value repeats its father's) is not kept.
TEST_F(CoreTree, AddBranchWithDecoCoreDecoratesOnlyTheEndOfAnAcceptedPath) {
  struct Case {
    const char *what;
    Names path;
    HRESULT result;
    std::string shape;
    std::size_t nodesMade;
  };
  const Case cases[] = {
      {"empty path", {}, E_INVALIDARG, "root", 0},
      {"first value not the root's", {"x", "a"}, E_FAIL, "root", 0},
      {"null value inside", {"root", ""}, E_FAIL, "root", 0},
      {"root alone", {"root"}, S_OK, "root*", 0},
      {"two new nodes", {"root", "a", "a1"}, S_OK, "root(a(a1*))", 2},
      {"son repeating the root", {"root", "root"}, E_FAIL, "root", 0},
      {"son repeating its father", {"root", "a", "a"}, E_FAIL, "root(a)", 1},
  };
  ZORBaseUnknown *connection = Cnx("c");
  for (const Case &test : cases) {
    SCOPED_TRACE(test.what);
    ASSERT_EQ(BuildNew(), S_OK);
    const unsigned long references = RefCountOf(connection);
    const std::size_t live = ZORCountLiveComponents();

    EXPECT_EQ(tree->AddBranchWithDecoCore(h.Path(test.path), connection), test.result);
    EXPECT_EQ(Shape(), test.shape);
    // Each node kept holds its value; the path and any refused node are gone.
    EXPECT_EQ(ZORCountLiveComponents() - live, 2 * test.nodesMade);
    EXPECT_EQ(RefCountOf(connection), references + (test.result == S_OK ? 1 : 0));
  }
}

// --- Completion ------------------------------------------------------------

TEST_F(CoreTree, CompletionStopsAtObjectsWithoutSonsAndSkipsNullSons) {
  Declare({{"root", {"a", "b"}}, {"a", {"", "a1", "a2"}}, {"a1", {"a11"}}});
  ConnectCore({"root", "a"});
  EXPECT_EQ(BuildNew(), S_OK);
  EXPECT_EQ(Shape(), "root(a*(a1(a11),a2))");
  EXPECT_EQ(h.Calls("a11").getSonValues, 0);
  EXPECT_EQ(h.Calls("a2").getSonValues, 0);

  // Completing again reuses every node.
  EXPECT_EQ(tree->CompleteUnderFirstDeco(), S_OK);
  EXPECT_EQ(Shape(), "root(a*(a1(a11),a2))");
}

// A son value that has its node already gets no new node, not even one
// thrown away: with no component left to allocate, the completion succeeds.
TEST_F(CoreTree, CompletionMakesNoNodeForSonsThatHaveOne) {
  Declare({{"root", {"a"}}, {"a", {"a1", "a2"}}});
  h.KeepValueObjects(true);
  ConnectCore({"root", "a", "a2"});
  ConnectCore({"root", "a", "a1"});
  ConnectCore({"root", "a"});
  EXPECT_EQ(BuildNew(), S_OK);
  {
    zortest::FailingAllocations noneLeft(0);
    EXPECT_EQ(tree->CompleteUnderFirstDeco(), S_OK);
  }
  EXPECT_EQ(Shape(), "root(a*(a2*,a1*))");
}

TEST_F(CoreTree, CompletionStartsAtTheUpperOfTwoDecoratedNodes) {
  Declare({{"root", {"a"}}, {"a", {"a1", "a2"}}, {"a1", {"a11"}}});
  ConnectCore({"root", "a", "a1"});
  ConnectCore({"root", "a"});
  EXPECT_EQ(BuildNew(), S_OK);
  EXPECT_EQ(Shape(), "root(a*(a1*(a11),a2))");
  EXPECT_EQ(DecoOf("a"), "root/a");
  EXPECT_EQ(DecoOf("a1"), "root/a/a1");
  // The lower one is completed once, as part of the upper one's subtree.
  EXPECT_EQ(h.Calls("a1").getSonValues, 1);
}

// A completion that cannot make a node for a son value reports it, and keeps
// the nodes it made.
TEST_F(CoreTree, CompletionThatCannotMakeANodeFails) {
  Declare({{"root", {"a", "b"}}});
  h.KeepValueObjects(true);
  const ValueVector sonValues = h.Path({"a", "b"}); // made before memory runs out
  for (long allowed : {0L, 1L}) {
    SCOPED_TRACE(allowed);
    tree = ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreTree(h.Value("root").get()));
    HRESULT result = S_OK;
    {
      zortest::FailingAllocations failing(allowed);
      result = tree->DoComplete();
    }
    EXPECT_TRUE(FAILED(result));
    EXPECT_EQ(Shape(), allowed == 0 ? "root" : "root(a)");
  }
}

TEST_F(CoreTree, DecoratedLeafThatCannotExpandIsNotAskedForSons) {
  Declare({{"root", {"a"}}, {"a", {"a1"}}});
  h.AnswerHasSonValues("a", false);
  ConnectCore({"root", "a"});
  EXPECT_EQ(BuildNew(), S_OK);
  EXPECT_EQ(Shape(), "root(a*)");
  EXPECT_GT(h.Calls("a").hasSonValues, 0);
  EXPECT_EQ(h.Calls("a").getSonValues, 0);

  h.ResetCalls();
  EXPECT_EQ(tree->CompleteUnderFirstDeco(), S_OK);
  EXPECT_EQ(h.Calls("a").getSonValues, 0);
}

// A decorated node whose value answers that it has no sons, while the tree
// already has sons below it, is completed all the same; so is a node below it
// in the same case.
TEST_F(CoreTree, CompletionExpandsANodeWithSonsWhateverHasSonValuesAnswers) {
  Declare({{"root", {"a"}}, {"a", {"a1", "a2"}}, {"a1", {"a11", "a12"}}});
  h.AnswerHasSonValues("a", false);
  h.AnswerHasSonValues("a1", false);
  ConnectCore({"root", "a"});
  ConnectCore({"root", "a", "a1", "a11"});
  EXPECT_EQ(BuildNew(), S_OK);
  EXPECT_EQ(Shape(), "root(a*(a1(a11*,a12),a2))");
}

// Which nodes without value make a completion fail: a decorated one, or one
// below a decorated one; an undecorated one above the decorations is walked
// through. Whatever fails, the other sons are completed.
TEST_F(CoreTree, CompletionFailsOnNodesWithoutValueItHasToComplete) {
  struct Node {
    const char *name; // "" for a node without value
    int father;       // index of an earlier node; -1 for the root
    bool decorated;
  };
  struct Case {
    const char *what;
    std::vector<Node> nodes; // the root first
    HRESULT result;
    std::string shape;
  };
  const Case cases[] = {
      {"a decorated node without value, beside a decorated one",
       {{"root", -1, false}, {"", 0, true}, {"b", 0, true}},
       E_FAIL,
       "root(*,b*(b1))"},
      {"a decorated root without value", {{"", -1, true}}, E_FAIL, "*"},
      {"an undecorated node without value above a decorated one",
       {{"root", -1, false}, {"", 0, false}, {"a", 1, true}},
       S_OK,
       "root((a*(a1)))"},
      {"an undecorated root without value above a decorated one",
       {{"", -1, false}, {"a", 0, true}},
       S_OK,
       "(a*(a1))"},
      {"a node without value below a decorated one",
       {{"root", -1, true}, {"", 0, false}},
       E_FAIL,
       "root*(,a(a1),b(b1))"},
  };
  Declare({{"root", {"a", "b"}}, {"a", {"a1"}}, {"b", {"b1"}}});
  for (const Case &test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<HandMadeRef> nodes;
    for (const Node &node : test.nodes) {
      nodes.push_back(HandMadeRef::Adopt(new HandMadeNode(h.Value(node.name).get())));
      if (node.decorated)
        nodes.back()->MarkDecorated();
      if (node.father >= 0) {
        ASSERT_EQ(nodes[node.father]->Attach(nodes.back().get()), S_OK);
      }
    }
    EXPECT_EQ(nodes.front()->CompleteUnderFirstDeco(), test.result);
    EXPECT_EQ(zortest::ShapeOf(nodes.front().get(), true), test.shape);
  }
}

// A core connection ends on the node a path leads to only when that node is
// a core-tree node; a node of another class fails the branch, undecorated,
// and the nodes made on the way stay.
TEST_F(CoreTree, BranchEndingOnANodeOfAnotherClassDecoratesNothing) {
  struct Case {
    const char *what;
    Names path;
    std::string shape;
  };
  const Case cases[] = {
      {"a plain son", {"root", "a"}, "root(a)"},
      {"a node that a plain son made", {"root", "a", "a1"}, "root(a(a1))"},
  };
  ZORBaseUnknown *connection = Cnx("c");
  for (const Case &test : cases) {
    SCOPED_TRACE(test.what);
    auto root = HandMadeRef::Adopt(new HandMadeNode(h.Value("root").get()));
    auto plain =
        ZOROmxSR<ZORMatTreeStructure>::Adopt(new ZORMatTreeStructure(h.Value("a").get()));
    ASSERT_EQ(root->Attach(plain.get()), S_OK);
    const unsigned long references = RefCountOf(connection);

    EXPECT_EQ(root->AddBranchWithDecoCore(h.Path(test.path), connection), E_FAIL);
    EXPECT_EQ(zortest::ShapeOf(root.get(), true), test.shape);
    EXPECT_EQ(RefCountOf(connection), references);
  }
}

// A build walks each branch from the nodes the branch before went through;
// an object met again under another father is another node.
TEST_F(CoreTree, BranchesThroughEqualObjectsUnderOtherFathersGetTheirOwnNodes) {
  for (bool keeping : {false, true}) {
    SCOPED_TRACE(keeping ? "value objects kept" : "value objects made on every call");
    h = zortest::TestHierarchy();
    Declare({{"root", {"a", "b"}}, {"a", {"x"}}, {"b", {"x"}}, {"x", {"y"}}});
    h.KeepValueObjects(keeping);
    ConnectCore({"root", "a", "x", "y"});
    ConnectCore({"root", "b", "x", "y"});
    ConnectCore({"root", "a", "x"});
    ConnectCore({"root", "b"});
    EXPECT_EQ(BuildNew(), S_OK);
    EXPECT_EQ(Shape(), "root(a(x*(y*)),b*(x(y*)))");
    ValueVector values;
    ConnectionVector found;
    EXPECT_EQ(tree->GetAllDecosValuesInTree(values, found), S_OK);
    EXPECT_EQ(connections.NamesOf(found),
              (Names{"root/a/x", "root/a/x/y", "root/b", "root/b/x/y"}));
  }
}

// --- Materialisation -------------------------------------------------------

TEST_F(CoreTree, IsFullyMaterialized) {
  struct Case {
    const char *what;
    Hierarchy hierarchy;
    std::vector<Names> cores;
    std::string node;
    unsigned char expected;
  };
  const Hierarchy twoLevels = {{"root", {"a"}}, {"a", {"a1", "a2"}}};
  const Case cases[] = {
      {"decorated node", twoLevels, {{"root", "a"}}, "a", 1},
      {"undecorated root without son objects", {}, {}, "root", 1},
      {"a son object without node", {{"root", {"a", "b"}}}, {{"root", "a"}}, "root", 0},
      {"a son object without node one level down",
       twoLevels,
       {{"root", "a", "a1"}},
       "root",
       0},
      {"the node above that miss", twoLevels, {{"root", "a", "a1"}}, "a", 0},
      {"every son object decorated, one level down",
       twoLevels,
       {{"root", "a", "a1"}, {"root", "a", "a2"}},
       "root",
       1},
      {"a null son value is passed over",
       {{"root", {"", "a"}}},
       {{"root", "a"}},
       "root",
       1},
      {"an undecorated son without son objects",
       {{"root", {"a", "b"}}},
       {{"root", "a"}, {"root", "b", "b"}},
       "root",
       1},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.what);
    h = zortest::TestHierarchy();
    Declare(test.hierarchy);
    for (const Names &path : test.cores)
      ConnectCore(path);
    ASSERT_EQ(BuildNew(), S_OK);
    ZORMatCoreTree *node = Node(test.node);
    h.ResetCalls();

    EXPECT_EQ(node->IsFullyMaterialized(), test.expected);
    // A decorated node answers without looking below.
    if (node->IsDeco()) {
      EXPECT_EQ(h.TotalCalls().getSonValues, 0);
    }
  }
}

// Every son value is looked up before the answer is given, also after one
// without node.
TEST_F(CoreTree, IsFullyMaterializedLooksUpEverySonValue) {
  Declare({{"root", {"b", "a"}}});
  ConnectCore({"root", "a"});
  ASSERT_EQ(BuildNew(), S_OK);
  h.ResetCalls();
  EXPECT_EQ(tree->IsFullyMaterialized(), 0);
  // The son node of "a" was asked about "b", then about "a".
  EXPECT_GE(h.Calls("a").isSameAs, 2);
}

// --- Queries ---------------------------------------------------------------

enum class Query { AllDecosValuesInTree, AllValuesUnderDeco, DecoAndUpperNonDecoTrees };

HRESULT Ask(Query query, ZORMatCoreTree *node, ValueVector &values,
            ConnectionVector &connections) {
  switch (query) {
  case Query::AllDecosValuesInTree:
    return node->GetAllDecosValuesInTree(values, connections);
  case Query::AllValuesUnderDeco:
    return node->GetAllValuesUnderDeco(values);
  case Query::DecoAndUpperNonDecoTrees:
    return node->GetDecoAndUpperNonDecoTrees(values, connections);
  }
  return E_NOTIMPL;
}

// One tree, "root(a*(a1*(a11),a2),b(b1*(b11)))", whose root object also has a
// null son and a son "c" without node, and "b" a son "b2" without node.
TEST_F(CoreTree, QueriesAppendInTheirOwnOrder) {
  struct Case {
    const char *what;
    Query query;
    std::string node;
    Names values;
    Names connections;
  };
  const Case cases[] = {
      {"decorated values, pre-order",
       Query::AllDecosValuesInTree,
       "root",
       {"a", "a1", "b1"},
       {"root/a", "root/a/a1", "root/b/b1"}},
      {"decorated values below an undecorated node",
       Query::AllDecosValuesInTree,
       "b",
       {"b1"},
       {"root/b/b1"}},
      {"decorated values of an undecorated leaf",
       Query::AllDecosValuesInTree,
       "a2",
       {},
       {}},
      {"values under decorations, post-order per decorated subtree",
       Query::AllValuesUnderDeco,
       "root",
       {"a11", "a1", "a2", "a", "b11", "b1"},
       {}},
      {"values under a decoration below a decoration",
       Query::AllValuesUnderDeco,
       "a1",
       {"a11", "a1"},
       {}},
      {"values under decorations of an undecorated leaf",
       Query::AllValuesUnderDeco,
       "a2",
       {},
       {}},
      {"decorated subtrees and bare objects, in son order",
       Query::DecoAndUpperNonDecoTrees,
       "root",
       {"a", "a1", "b1", "b2", "c"},
       {"root/a", "root/a/a1", "root/b/b1", "", ""}},
      {"decorated subtrees and bare objects below an undecorated node",
       Query::DecoAndUpperNonDecoTrees,
       "b",
       {"b1", "b2"},
       {"root/b/b1", ""}},
      {"decorated node: its decorated values",
       Query::DecoAndUpperNonDecoTrees,
       "a",
       {"a", "a1"},
       {"root/a", "root/a/a1"}},
  };
  Declare({{"root", {"a", "", "b", "c"}},
           {"a", {"a1", "a2"}},
           {"a1", {"a11"}},
           {"b", {"b1", "b2"}},
           {"b1", {"b11"}}});
  ConnectCore({"root", "a"});
  ConnectCore({"root", "a", "a1"});
  ConnectCore({"root", "b", "b1"});
  ASSERT_EQ(BuildNew(), S_OK);
  ASSERT_EQ(Shape(), "root(a*(a1*(a11),a2),b(b1*(b11)))");

  for (const Case &test : cases) {
    SCOPED_TRACE(test.what);
    // What the vectors held before stays in front.
    ValueVector values{h.Value("earlier")};
    ConnectionVector found{Cnx("earlier")};
    EXPECT_EQ(Ask(test.query, Node(test.node), values, found), S_OK);

    Names expectedValues{"earlier"};
    expectedValues.insert(expectedValues.end(), test.values.begin(), test.values.end());
    Names expectedConnections{"earlier"};
    expectedConnections.insert(expectedConnections.end(), test.connections.begin(),
                               test.connections.end());
    EXPECT_EQ(NamesOf(values), expectedValues);
    EXPECT_EQ(connections.NamesOf(found), expectedConnections);
  }
}

TEST_F(CoreTree, NodeWithoutValueFailsTheQueriesThatNeedIt) {
  auto root = HandMadeRef::Adopt(new HandMadeNode);
  auto son = ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreTree(h.Value("a").get()));
  ASSERT_EQ(son->AddBranchWithDecoCore(h.Path({"a"}), Cnx("a")), S_OK);
  ASSERT_EQ(root->Attach(son.get()), S_OK);

  for (Query query : {Query::AllDecosValuesInTree, Query::DecoAndUpperNonDecoTrees}) {
    ValueVector values;
    ConnectionVector found;
    EXPECT_EQ(Ask(query, root.get(), values, found), E_FAIL);
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(found.empty());
  }
  EXPECT_EQ(root->IsFullyMaterialized(), 0);
  // The walk under decorations needs no value above them.
  ValueVector values;
  EXPECT_EQ(root->GetAllValuesUnderDeco(values), S_OK);
  EXPECT_EQ(NamesOf(values), Names{"a"});

  // Below a node without value, the decorated values are out of reach.
  auto valued = HandMadeRef::Adopt(new HandMadeNode(h.Value("top").get()));
  ASSERT_EQ(valued->Attach(root.get()), S_OK);
  values.clear();
  ConnectionVector found;
  EXPECT_EQ(valued->GetAllDecosValuesInTree(values, found), S_OK);
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(found.empty());
}

// Nodes of several classes in one tree: the core-tree walks pass over a plain
// node and walk a covering node like any other, and the covering walks up
// stop below a father that is no covering node.
TEST_F(CoreTree, WalksTellTheClassesOfNodesApart) {
  h.Add("root", {"a", "b"});
  auto root = HandMadeRef::Adopt(new HandMadeNode(h.Value("root").get()));
  ASSERT_EQ(root->AddBranchWithDecoCore(h.Path({"root"}), Cnx("root")), S_OK);
  auto plain =
      ZOROmxSR<ZORMatTreeStructure>::Adopt(new ZORMatTreeStructure(h.Value("a").get()));
  auto covering = ZOROmxSR<ZORMatCoreAndCoveringTree>::Adopt(
      new ZORMatCoreAndCoveringTree(h.Value("b").get()));
  ASSERT_EQ(covering->AddBranchWithDecoCore(h.Path({"b"}), Cnx("b")), S_OK);
  ASSERT_EQ(root->Attach(plain.get()), S_OK);
  ASSERT_EQ(root->Attach(covering.get()), S_OK);

  ValueVector values;
  ConnectionVector found;
  EXPECT_EQ(root->GetAllDecosValuesInTree(values, found), S_OK);
  EXPECT_EQ(NamesOf(values), (Names{"root", "b"}));
  EXPECT_EQ(connections.NamesOf(found), (Names{"root", "b"}));
  values.clear();
  EXPECT_EQ(root->GetAllValuesUnderDeco(values), S_OK);
  EXPECT_EQ(NamesOf(values), (Names{"b", "root"}));

  ZORBaseUnknown *shown = nullptr;
  EXPECT_EQ(covering->GetVisualizedMatConnection(shown), S_OK);
  EXPECT_EQ(shown, Cnx("b"));
  ZOROmxSR<ZORBaseUnknown>::Adopt(shown);
  ConnectionVector stack;
  EXPECT_EQ(covering->GetStackOfMatConnection(stack), S_OK);
  EXPECT_EQ(connections.NamesOf(stack), (Names{"b"}));
}

} // namespace
