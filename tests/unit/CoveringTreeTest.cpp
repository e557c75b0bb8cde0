// The core-and-covering tree: covering branches, the two-pass build, and the
// resolution of the visualised connection and of the connection stack.
#include <algorithm>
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
using zortest::ValueVector;
using Names = std::vector<std::string>;

using CoveringTreeProbe = zortest::NodeProbe;

// A connection of one kind ending at the last object of `path`; an empty
// connection name stands for a null connection.
struct Deco {
  bool covering;
  Names path;
  std::string connection;
};
Deco Covering(Names path, std::string connection) {
  return {true, std::move(path), std::move(connection)};
}
Deco Core(Names path, std::string connection) {
  return {false, std::move(path), std::move(connection)};
}

const Names root = {"root"};
const Names a = {"root", "a"};
const Names a1 = {"root", "a", "a1"};

class CoveringTree : public testing::Test {
protected:
  // Builds a new tree from "root", dropping the previous one.
  HRESULT BuildNew() {
    tree = ZOROmxSR<ZORMatCoreAndCoveringTree>::Adopt(new ZORMatCoreAndCoveringTree);
    return tree->BuildTree(h.Value("root").get());
  }
  // Inserts each decoration straight into the tree, in order, then completes
  // below the decorated nodes as the build does.
  void Decorate(const std::vector<Deco> &decos) {
    for (const Deco &deco : decos) {
      ZORBaseUnknown *connection =
          deco.connection.empty() ? nullptr : connections.Get(deco.connection);
      ValueVector path = h.Path(deco.path);
      EXPECT_EQ(deco.covering
                    ? tree->AddBranchWithDecoCovering(std::move(path), connection)
                    : tree->AddBranchWithDecoCore(std::move(path), connection),
                S_OK);
    }
    tree->CompleteUnderFirstDeco();
  }
  ZORMatCoreAndCoveringTree *Node(const std::string &name) {
    auto *node = dynamic_cast<ZORMatCoreAndCoveringTree *>(
        tree->FindTreeOfValue(h.Value(name).get()));
    EXPECT_NE(node, nullptr) << "no covering-tree node for " << name;
    return node;
  }
  Names CoveringsOf(const std::string &name) {
    return connections.NamesOf(CoveringTreeProbe::CoveringStack(Node(name)));
  }

  zortest::TestHierarchy h;
  zortest::NamedConnections connections;
  ZOROmxSR<ZORMatCoreAndCoveringTree> tree =
      ZOROmxSR<ZORMatCoreAndCoveringTree>::Adopt(new ZORMatCoreAndCoveringTree);
};

// --- Resolution ------------------------------------------------------------

TEST_F(CoveringTree, VisualizedConnectionFollowsPrecedence) {
  struct Case {
    const char *what;
    std::vector<Deco> decos;
    std::string node;
    std::string shown;
  };
  const Case cases[] = {
      {"coverings on node and father: the father's",
       {Covering(a1, "node"), Covering(a, "father")},
       "a1",
       "father"},
      {"covering above a core on the node: the covering",
       {Core(a1, "core"), Covering(a, "father")},
       "a1",
       "father"},
      {"covering and core on the node: the covering",
       {Core(a1, "core"), Covering(a1, "node")},
       "a1",
       "node"},
      {"covering on the root beats everything below",
       {Covering(a1, "node"), Core(a1, "core"), Covering(root, "root")},
       "a1",
       "root"},
      {"latest covering of a node",
       {Covering(a, "older"), Covering(a1, "node"), Covering(a, "newer")},
       "a1",
       "newer"},
      {"cores on node and root: the node's",
       {Core(root, "rootCore"), Core(a1, "core")},
       "a1",
       "core"},
      {"cores on father and root: the father's",
       {Core(root, "rootCore"), Core(a, "fatherCore")},
       "a1",
       "fatherCore"},
      {"core on the root only", {Core(root, "rootCore")}, "a1", "rootCore"},
      {"null core on the node is the nearest core",
       {Core(root, "rootCore"), Core(a1, "")},
       "a1",
       ""},
      {"null covering on the node counts as found",
       {Core(a1, "core"), Covering(a1, "")},
       "a1",
       ""},
      {"null covering on the node, covering on the father",
       {Covering(a1, ""), Covering(a, "father")},
       "a1",
       "father"},
      {"null covering on the father beats the node's",
       {Covering(a1, "node"), Covering(a, "")},
       "a1",
       ""},
      {"a root answers from its own decorations",
       {Covering(a1, "node"), Core(root, "rootCore")},
       "root",
       "rootCore"},
  };
  h.Add("root", {"a"}).Add("a", {"a1"});
  for (const Case &test : cases) {
    SCOPED_TRACE(test.what);
    ASSERT_EQ(BuildNew(), S_OK);
    Decorate(test.decos);
    const auto referencesBefore = connections.RefCounts();

    ZORBaseUnknown *shown = nullptr;
    EXPECT_EQ(Node(test.node)->GetVisualizedMatConnection(shown), S_OK);
    EXPECT_EQ(connections.NameOf(shown), test.shown);
    // The caller holds exactly one reference, on the winner; every earlier
    // offer was given back.
    auto referencesAfter = connections.RefCounts();
    if (shown)
      --referencesAfter[test.shown];
    EXPECT_EQ(referencesAfter, referencesBefore);
    if (shown)
      shown->Release();
  }
}

TEST_F(CoveringTree, NothingOnTheWayToTheRootLeavesTheOutputAlone) {
  struct Case {
    const char *what;
    std::vector<Deco> decos;
    std::string node;
  };
  const Case cases[] = {
      {"no decoration at all", {}, "root"},
      {"decorations only below the node", {Covering(a1, "node"), Core(a1, "core")}, "a"},
  };
  ZORBaseUnknown *sentinel = connections.Get("sentinel");
  h.Add("root", {"a"}).Add("a", {"a1"});
  for (const Case &test : cases) {
    SCOPED_TRACE(test.what);
    ASSERT_EQ(BuildNew(), S_OK);
    Decorate(test.decos);
    const auto referencesBefore = connections.RefCounts();

    ZORBaseUnknown *shown = sentinel;
    EXPECT_EQ(Node(test.node)->GetVisualizedMatConnection(shown), S_OK);
    EXPECT_EQ(shown, sentinel);
    EXPECT_EQ(connections.RefCounts(), referencesBefore);
  }
}

TEST_F(CoveringTree, StackListsCoveringsUpwardThenOneCore) {
  struct Case {
    const char *what;
    std::vector<Deco> decos;
    std::string node;
    Names stack;
  };
  const Case cases[] = {
      {"node's coverings oldest first, father's, root's, then the nearest core",
       {Covering(root, "root1"), Covering(a1, "node1"), Covering(a, "father1"),
        Covering(a1, "node2"), Core(root, "rootCore"), Core(a, "fatherCore")},
       "a1",
       {"node1", "node2", "father1", "root1", "fatherCore"}},
      {"the node's own core",
       {Core(root, "rootCore"), Core(a1, "core"), Covering(a, "father1")},
       "a1",
       {"father1", "core"}},
      {"a null core leaves the slot to a core above",
       {Core(root, "rootCore"), Core(a1, "")},
       "a1",
       {"rootCore"}},
      {"nothing on the way: one null element", {Covering(a1, "node1")}, "a", {""}},
      {"a null covering stays in the stack", {Covering(a1, "")}, "a1", {"", ""}},
      {"the same covering twice",
       {Covering(a1, "node1"), Covering(a1, "node1")},
       "a1",
       {"node1", "node1", ""}},
      {"a root answers from its own decorations",
       {Covering(root, "root1"), Covering(a1, "node1"), Core(a1, "core")},
       "root",
       {"root1", ""}},
  };
  h.Add("root", {"a"}).Add("a", {"a1"});
  ZORBaseUnknown *earlier = connections.Get("earlier");
  for (const Case &test : cases) {
    SCOPED_TRACE(test.what);
    ASSERT_EQ(BuildNew(), S_OK);
    Decorate(test.decos);
    const auto referencesBefore = connections.RefCounts();

    // Asked twice into one vector, after what it held before.
    ConnectionVector stack{earlier};
    EXPECT_EQ(Node(test.node)->GetStackOfMatConnection(stack), S_OK);
    EXPECT_EQ(Node(test.node)->GetStackOfMatConnection(stack), S_OK);
    Names expected{"earlier"};
    for (int call = 0; call < 2; ++call)
      expected.insert(expected.end(), test.stack.begin(), test.stack.end());
    const Names names = connections.NamesOf(stack);
    EXPECT_EQ(names, expected);

    // Every element holds a reference of its own.
    auto referencesHeld = referencesBefore;
    for (auto &entry : referencesHeld)
      entry.second += std::count(names.begin(), names.end(), entry.first);
    EXPECT_EQ(connections.RefCounts(), referencesHeld);
    stack.clear();
    EXPECT_EQ(connections.RefCounts(), referencesBefore);
  }
}

// --- Release -----------------------------------------------------------------

// A node releases its coverings, then its core, then its sons in order, then
// its value.
TEST_F(CoveringTree, ReleaseGoesThroughConnectionsThenSonsThenTheValue) {
  h.Add("root", {"a", "b"});
  {
    auto top = ZOROmxSR<ZORMatCoreAndCoveringTree>::Adopt(
        new ZORMatCoreAndCoveringTree(h.Value("root").get()));
    const std::vector<Deco> decos = {
        Core(a, "a core"),
        Covering(a, "a covering"),
        Core(root, "root core"),
        Covering(root, "root covering"),
        Core({"root", "b"}, "b core"),
    };
    for (const Deco &deco : decos) {
      ZOROmxSR<ZORBaseUnknown> connection = h.LoggedConnection(deco.connection);
      ValueVector path = h.Path(deco.path);
      ASSERT_EQ(deco.covering
                    ? top->AddBranchWithDecoCovering(std::move(path), connection.get())
                    : top->AddBranchWithDecoCore(std::move(path), connection.get()),
                S_OK);
    }
    h.ResetReleased();
  }
  EXPECT_EQ(h.Released(), (Names{"root covering", "root core", "a covering", "a core",
                                 "a", "b core", "b", "root"}));
}

// A build releases the client's covering paths before it fetches the cores,
// and the core paths once the completion is done: released before it, their
// values would leave holes in the heap among which the completion's nodes
// would be scattered. Each call makes new value objects here.
TEST_F(CoveringTree, BuildReleasesTheCorePathsAfterTheCompletion) {
  h.Add("root", {"a"}).Add("a", {"b", "c"});
  h.Connect(zortest::kCovering, connections.Get("cover a"), a);
  h.Connect(zortest::kCore, connections.Get("core b"), {"root", "a", "b"});
  h.ResetReleased();
  ASSERT_EQ(BuildNew(), S_OK);
  // The covering path's root; the completion's value of "b", which has its
  // node already; then the core path's root and "a", which the covering
  // path's "a" stands for. The values the nodes were made of stay.
  EXPECT_EQ(h.Released(), (Names{"root", "b", "root", "a"}));
}

// --- Covering branches and the build ---------------------------------------

// A covering is recorded on the end of an accepted path only; a node the tree
// refuses (its value repeats its father's) is not kept.
TEST_F(CoveringTree, AddBranchWithDecoCoveringRecordsOnlyOnAnAcceptedPath) {
  struct Case {
    const char *what;
    Names path;
    HRESULT result;
    std::size_t nodesMade;
  };
  const Case cases[] = {
      {"empty path", {}, E_INVALIDARG, 0},
      {"first value not the root's", {"x", "a"}, E_FAIL, 0},
      {"null value inside", {"root", ""}, E_FAIL, 0},
      {"son repeating the root", {"root", "root"}, E_FAIL, 0},
      {"son repeating its father", {"root", "a", "a"}, E_FAIL, 1},
      {"new node", {"root", "a"}, S_OK, 1},
  };
  ZORBaseUnknown *connection = connections.Get("covering");
  for (const Case &test : cases) {
    SCOPED_TRACE(test.what);
    ASSERT_EQ(BuildNew(), S_OK);
    const unsigned long references = zortest::RefCountOf(connection);
    const std::size_t live = ZORCountLiveComponents();

    EXPECT_EQ(tree->AddBranchWithDecoCovering(h.Path(test.path), connection),
              test.result);
    // Each node kept holds its value; the path and any refused node are gone.
    EXPECT_EQ(ZORCountLiveComponents() - live, 2 * test.nodesMade);
    ValueVector decorated;
    ConnectionVector cores;
    tree->GetAllDecosValuesInTree(decorated, cores);
    if (test.result == S_OK) {
      EXPECT_EQ(NamesOf(decorated), Names{test.path.back()});
      EXPECT_EQ(CoveringsOf(test.path.back()), Names{"covering"});
      // One reference as the current covering, one in the stack.
      EXPECT_EQ(zortest::RefCountOf(connection), references + 2);
    } else {
      EXPECT_TRUE(decorated.empty());
      EXPECT_EQ(zortest::RefCountOf(connection), references);
    }
  }
}

// A root to which a test attaches sons of its own.
class AttachingRoot : public ZORMatCoreAndCoveringTree {
public:
  using ZORMatCoreAndCoveringTree::ZORMatCoreAndCoveringTree;
  HRESULT Attach(ZORMatTreeStructure *son) { return AddSon(son); }
};

// A covering ends only on a covering-tree node; a core connection ends on any
// core-tree node. The nodes made on the way stay either way.
TEST_F(CoveringTree, BranchEndsOnANodeOfItsOwnKindOnly) {
  struct Case {
    const char *what;
    bool covering;
    Names path;
    HRESULT result;
    std::string shape;
  };
  const Case cases[] = {
      {"covering on a core-tree son", true, a, E_FAIL, "root(a)"},
      {"covering on a node that son made", true, a1, E_FAIL, "root(a(a1))"},
      {"core on a core-tree son", false, a, S_OK, "root(a*)"},
      {"core on a node that son made", false, a1, S_OK, "root(a(a1*))"},
  };
  ZORBaseUnknown *connection = connections.Get("c");
  for (const Case &test : cases) {
    SCOPED_TRACE(test.what);
    auto coveringRoot =
        ZOROmxSR<AttachingRoot>::Adopt(new AttachingRoot(h.Value("root").get()));
    auto coreSon =
        ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreTree(h.Value("a").get()));
    ASSERT_EQ(coveringRoot->Attach(coreSon.get()), S_OK);
    const unsigned long references = zortest::RefCountOf(connection);

    ValueVector path = h.Path(test.path);
    EXPECT_EQ(test.covering
                  ? coveringRoot->AddBranchWithDecoCovering(std::move(path), connection)
                  : coveringRoot->AddBranchWithDecoCore(std::move(path), connection),
              test.result);
    EXPECT_EQ(zortest::ShapeOf(coveringRoot.get(), true), test.shape);
    EXPECT_EQ(zortest::RefCountOf(connection),
              references + (test.result == S_OK ? 1 : 0));
  }
}

TEST_F(CoveringTree, CoveringOnTheRootAloneIsLeftOutByTheBuildOnly) {
  h.Add("root", {"a"});
  h.Connect(zortest::kCovering, connections.Get("covering"), root);
  EXPECT_EQ(BuildNew(), S_OK);
  EXPECT_FALSE(CoveringTreeProbe::HasCovering(tree.get()));
  EXPECT_FALSE(tree->IsDeco());
  EXPECT_TRUE(tree->IsLeaf());

  EXPECT_EQ(tree->AddBranchWithDecoCovering(h.Path(root), connections.Get("covering")),
            S_OK);
  EXPECT_TRUE(CoveringTreeProbe::HasCovering(tree.get()));
  EXPECT_TRUE(tree->IsDeco());
  EXPECT_FALSE(CoveringTreeProbe::HasDeco(tree.get()));
  EXPECT_EQ(CoveringsOf("root"), Names{"covering"});
}

TEST_F(CoveringTree, MismatchedCoveringVectorsStopBothPasses) {
  using Longer = zortest::TestHierarchy::Longer;
  for (Longer longer : {Longer::Paths, Longer::Connections}) {
    SCOPED_TRACE(longer == Longer::Paths ? "more paths" : "more connections");
    h = zortest::TestHierarchy();
    h.Add("root", {"a"}).Add("a", {"a1"});
    h.Connect(zortest::kCovering, connections.Get("covering"), a);
    h.Connect(zortest::kCore, connections.Get("core"), root);
    h.MismatchVectors(zortest::kCovering, longer);
    EXPECT_EQ(BuildNew(), E_FAIL);
    EXPECT_TRUE(tree->IsLeaf());
    EXPECT_FALSE(tree->IsDeco());
    // The core connections were never asked for.
    EXPECT_EQ(h.Calls("root").getMatConnections, 1);
    EXPECT_EQ(h.TotalCalls().getSonValues, 0);
  }
}

// The core pass of a covering tree refuses its own mismatched vectors, after
// the coverings are in.
TEST_F(CoveringTree, MismatchedCoreVectorsAddNoCoreBranch) {
  using Longer = zortest::TestHierarchy::Longer;
  for (Longer longer : {Longer::Paths, Longer::Connections}) {
    SCOPED_TRACE(longer == Longer::Paths ? "more paths" : "more connections");
    h = zortest::TestHierarchy();
    h.Add("root", {"a", "b"}).Add("a", {"a1"});
    h.Connect(zortest::kCovering, connections.Get("covering"), a);
    h.Connect(zortest::kCore, connections.Get("core"), {"root", "b"});
    h.MismatchVectors(zortest::kCore, longer);
    EXPECT_EQ(BuildNew(), E_FAIL);
    EXPECT_EQ(zortest::ShapeOf(tree.get(), true), "root(a*)");
    EXPECT_EQ(CoveringsOf("a"), Names{"covering"});
    EXPECT_EQ(h.TotalCalls().getSonValues, 0);
  }
}

TEST_F(CoveringTree, BuildStacksCoveringsInOrderThenAddsCores) {
  h.Add("root", {"a"}).Add("a", {"a1"});
  h.Connect(zortest::kCovering, connections.Get("older"), a);
  h.Connect(zortest::kCovering, nullptr, a1);
  h.Connect(zortest::kCovering, connections.Get("newer"), a);
  h.Connect(zortest::kCore, connections.Get("core"), a1);
  EXPECT_EQ(BuildNew(), S_OK);

  EXPECT_EQ(CoveringsOf("a"), (Names{"older", "newer"}));
  EXPECT_EQ(connections.NameOf(CoveringTreeProbe::Covering(Node("a"))), "newer");
  // The null covering was skipped; the core branch decorated a1.
  EXPECT_FALSE(CoveringTreeProbe::HasCovering(Node("a1")));
  EXPECT_TRUE(CoveringTreeProbe::HasDeco(Node("a1")));
  ZORBaseUnknown *shown = nullptr;
  Node("a1")->GetVisualizedMatConnection(shown);
  EXPECT_EQ(connections.NameOf(shown), "newer");
  if (shown)
    shown->Release();
}

TEST_F(CoveringTree, CoveringOnlyNodeIsCompletedAndCountsAsDecorated) {
  h.Add("root", {"a", "b"}).Add("a", {"a1", "a2"});
  h.Connect(zortest::kCovering, connections.Get("covering"), a);
  EXPECT_EQ(BuildNew(), S_OK);
  ZORMatCoreAndCoveringTree *covered = Node("a");
  EXPECT_FALSE(CoveringTreeProbe::HasDeco(covered));
  EXPECT_TRUE(covered->IsDeco());

  // The completion made nodes of the covering tree's class below it.
  std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves;
  ValueVector values;
  EXPECT_EQ(tree->GetLeaves(leaves, values), S_OK);
  EXPECT_EQ(NamesOf(values), (Names{"a1", "a2"}));
  ZORBaseUnknown *shown = nullptr;
  Node("a2")->GetVisualizedMatConnection(shown);
  EXPECT_EQ(connections.NameOf(shown), "covering");
  if (shown)
    shown->Release();

  EXPECT_EQ(covered->IsFullyMaterialized(), 1);
  EXPECT_EQ(tree->IsFullyMaterialized(), 0);
  values.clear();
  ConnectionVector cores;
  EXPECT_EQ(tree->GetAllDecosValuesInTree(values, cores), S_OK);
  EXPECT_EQ(NamesOf(values), Names{"a"});
  EXPECT_EQ(connections.NamesOf(cores), Names{""});
  values.clear();
  EXPECT_EQ(tree->GetAllValuesUnderDeco(values), S_OK);
  EXPECT_EQ(NamesOf(values), (Names{"a1", "a2", "a"}));
  values.clear();
  cores.clear();
  EXPECT_EQ(tree->GetDecoAndUpperNonDecoTrees(values, cores), S_OK);
  EXPECT_EQ(NamesOf(values), (Names{"a", "b"}));
  EXPECT_EQ(connections.NamesOf(cores), (Names{"", ""}));
}

} // namespace
