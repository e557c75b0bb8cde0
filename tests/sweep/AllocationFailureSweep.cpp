// Every allocation a scenario makes is failed in turn: the scenario runs
// again and again, failing allocation 1, then 2, 3 ..., until a run gets
// through without a failure. Each run must end with a result that tells the
// truth (a build that says S_OK made the whole tree; any other says
// E_OUTOFMEMORY, or std::bad_alloc reaches the caller of a query), a tree
// that holds together and answers its queries, and, once released, nothing
// left: no component, no heap block.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailingHeap.h"
#include "NamedConnections.h"
#include "NodeProbe.h"
#include "TestHierarchy.h"

namespace {

using zortest::ConnectionVector;
using zortest::kCore;
using zortest::kCovering;
using zortest::NamedConnections;
using zortest::NodeProbe;
using zortest::TestHierarchy;
using zortest::ValueVector;
using Tree = ZORMatCoreAndCoveringTree;
using TreeRef = ZOROmxSR<Tree>;

std::string NameOf(ZORMatTreeValue *value) {
  auto *testValue = dynamic_cast<zortest::TestValue *>(value);
  return testValue ? testValue->Name() : "";
}

// ------------------------------------------------------------ the client

// A product with cores and coverings, sub-assemblies shared by two
// assemblies, a level of 70 parts, and paths the tree must refuse.
struct Product {
  TestHierarchy hierarchy;
  NamedConnections connections;

  explicit Product(bool hashing) {
    std::vector<std::string> parts;
    for (int index = 0; index < 70; ++index)
      parts.push_back("w" + std::to_string(index));
    hierarchy.Add("r", {"a", "b", "wide", "p"})
        .Add("a", {"x", "y"})
        .Add("b", {"x", "y"})
        .Add("y", {"z", "t"})
        .Add("wide", parts)
        .Add("p", {"q"})
        .Add("q", {"u", "v"});
    hierarchy.EnableIdentityHash(hashing);
    hierarchy.LogReleases(false);
    // Hashes that collide, and a value without hash among hashing ones.
    hierarchy.OverrideIdentityHash("w7", true, 7);
    hierarchy.OverrideIdentityHash("w8", true, 7);
    hierarchy.OverrideIdentityHash("w9", false, 0);
    Core("A", {"r", "a"});
    Core("W", {"r", "wide"});
    Core("Y", {"r", "b", "y"});
    Core("Q", {"r", "p", "q"});
    Core("bad first value", {"b", "x"});
    Covering("C1", {"r", "a", "x"});
    Covering("C2", {"r", "a", "x"});
    Covering("C3", {"r", "b"});
    Covering("C4", {"r", "wide", "w5"});
    Covering("C5", {"r", "p", "q", "u"});
    Covering("no such son", {"r", "a", "nothing"});
  }

  void Core(const std::string &name, const std::vector<std::string> &path) {
    Connect(kCore, name, path);
  }
  void Covering(const std::string &name, const std::vector<std::string> &path) {
    Connect(kCovering, name, path);
  }
  // Takes the connection of `name` out of the client's lists.
  void Drop(const std::string &name) {
    hierarchy.ClearConnections(kCore);
    hierarchy.ClearConnections(kCovering);
    const std::vector<Listed> kept = listed;
    listed.clear();
    for (const Listed &entry : kept)
      if (entry.name != name)
        Connect(entry.kind, entry.name, entry.path);
  }

private:
  struct Listed {
    std::string kind;
    std::string name;
    std::vector<std::string> path;
  };
  std::vector<Listed> listed;

  void Connect(const std::string &kind, const std::string &name,
               const std::vector<std::string> &path) {
    hierarchy.Connect(kind, connections.Get(name), path);
    listed.push_back({kind, name, path});
  }
};

// ----------------------------------------------- reading a tree, unarmed

// Every node by its path of names, with its decorations.
struct NodeState {
  std::string core; // "-" when not decorated by a core
  std::vector<std::string> coverings;
};
using TreeState = std::map<std::string, NodeState>;

bool operator==(const NodeState &a, const NodeState &b) {
  return a.core == b.core && a.coverings == b.coverings;
}

void ReadState(Tree *node, const std::string &path, const NamedConnections &connections,
               TreeState &state) {
  NodeState &read = state[path];
  const ZOROmxSR<ZORBaseUnknown> core = ZOROmxSR<ZORBaseUnknown>::Adopt(node->GetDeco());
  read.core = NodeProbe::HasDeco(node) ? connections.NameOf(core.get()) : "-";
  read.coverings = connections.NamesOf(NodeProbe::CoveringStack(node));
  for (const auto &son : NodeProbe::Sons(node))
    ReadState(static_cast<Tree *>(son.get()),
              path + "/" + NameOf(NodeProbe::Value(son.get())), connections, state);
}

TreeState StateOf(Tree *root, const NamedConnections &connections) {
  TreeState state;
  ReadState(root, NameOf(NodeProbe::Value(root)), connections, state);
  return state;
}

// What every node of a tree keeps whatever happened to it: fathers, sons that
// its look-ups find and that are no two the same object, coverings whose
// latest is the current one.
void ExpectSound(Tree *node, TestHierarchy &hierarchy) {
  const auto &sons = NodeProbe::Sons(node);
  std::map<std::string, int> seen;
  for (const auto &son : sons) {
    ASSERT_TRUE(son);
    EXPECT_EQ(NodeProbe::Father(son.get()), node);
    const std::string name = NameOf(NodeProbe::Value(son.get()));
    EXPECT_EQ(++seen[name], 1) << "two sons for " << name;
    EXPECT_NE(name, NameOf(NodeProbe::Value(node)));
    ZOROmxSR<ZORMatTreeValue> asked = hierarchy.Value(name);
    EXPECT_EQ(NodeProbe::LocateSon(node, asked.get()), son.get()) << name;
  }
  const ConnectionVector &stack = NodeProbe::CoveringStack(node);
  EXPECT_EQ(NodeProbe::HasCovering(node) != 0, !stack.empty());
  if (!stack.empty()) {
    EXPECT_EQ(stack.back().get(), NodeProbe::Covering(node));
  }
  for (const auto &son : sons)
    ExpectSound(static_cast<Tree *>(son.get()), hierarchy);
}

// `part` holds nothing `whole` does not: each node is in `whole`, with the
// same core or none, and coverings among `whole`'s, in its order.
void ExpectPartOf(const TreeState &part, const TreeState &whole) {
  for (const auto &[path, state] : part) {
    auto found = whole.find(path);
    ASSERT_NE(found, whole.end()) << path;
    if (state.core != "-") {
      EXPECT_EQ(state.core, found->second.core) << path;
    }
    auto next = found->second.coverings.begin();
    for (const std::string &covering : state.coverings) {
      next = std::find(next, found->second.coverings.end(), covering);
      ASSERT_NE(next, found->second.coverings.end()) << path << " " << covering;
      ++next;
    }
  }
}

// --------------------------------------------------------------- queries

std::vector<Tree *> NodesOf(Tree *root) {
  std::vector<Tree *> nodes{root};
  for (std::size_t index = 0; index < nodes.size(); ++index)
    for (const auto &son : NodeProbe::Sons(nodes[index]))
      nodes.push_back(static_cast<Tree *>(son.get()));
  return nodes;
}

// What the queries answer on one node, as the library handed it out.
struct RawAnswers {
  ZOROmxSR<ZORBaseUnknown> shown;
  ConnectionVector stack;
  ValueVector decoValues;
  ConnectionVector decoConnections;
  ValueVector underDeco;
  ValueVector upperValues;
  ConnectionVector upperConnections;
  std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves;
  ValueVector leafValues;
  ZORMatTreeStructure *found = nullptr;
  unsigned char full = 0;
};

void Ask(Tree *root, Tree *node, RawAnswers &answers) {
  ZORBaseUnknown *shown = nullptr;
  node->GetVisualizedMatConnection(shown);
  answers.shown = ZOROmxSR<ZORBaseUnknown>::Adopt(shown);
  node->GetStackOfMatConnection(answers.stack);
  node->GetAllDecosValuesInTree(answers.decoValues, answers.decoConnections);
  node->GetAllValuesUnderDeco(answers.underDeco);
  node->GetDecoAndUpperNonDecoTrees(answers.upperValues, answers.upperConnections);
  node->GetLeaves(answers.leaves, answers.leafValues);
  answers.found = root->FindTreeOfValue(NodeProbe::Value(node));
  answers.full = node->IsFullyMaterialized();
}

std::string Text(const RawAnswers &answers, const NamedConnections &connections) {
  auto values = [](const ValueVector &list) {
    std::string text;
    for (const auto &value : list)
      text += NameOf(value.get()) + ",";
    return text;
  };
  auto named = [&](const ConnectionVector &list) {
    std::string text;
    for (const std::string &name : connections.NamesOf(list))
      text += name + ",";
    return text;
  };
  return connections.NameOf(answers.shown.get()) + "|" + named(answers.stack) + "|" +
         values(answers.decoValues) + named(answers.decoConnections) + "|" +
         values(answers.underDeco) + "|" + values(answers.upperValues) +
         named(answers.upperConnections) + "|" + values(answers.leafValues) + "|" +
         std::to_string(answers.leaves.size()) + "|" +
         (answers.found ? NameOf(NodeProbe::Value(answers.found)) : "none") + "|" +
         std::to_string(answers.full);
}

std::vector<std::string> AnswersOf(Tree *root, const NamedConnections &connections) {
  std::vector<std::string> texts;
  for (Tree *node : NodesOf(root)) {
    RawAnswers answers;
    Ask(root, node, answers);
    texts.push_back(Text(answers, connections));
  }
  return texts;
}

// ------------------------------------------------------------- the sweep

// Runs `scenario` failing allocation 1, 2, ... until a run fails none, each
// failure point twice: failing that allocation alone, then it and every one
// after it. `scenario` arms the heap itself around what it tries, and checks
// unarmed. Stops at the first run that breaks a check. The number of failure
// points tried.
std::size_t Sweep(const char *name, const std::function<void(std::size_t)> &scenario) {
  // A first run fails nothing: what the client keeps from it (its call
  // counts, say) is then not counted as a leak of the runs after it.
  scenario(0);
  const testing::TestResult &test =
      *testing::UnitTest::GetInstance()->current_test_info()->result();
  const int partsBefore = test.total_part_count();
  std::size_t failAt = 1;
  bool failed = true;
  for (; failed; ++failAt) {
    for (zorsweep::Failing failing :
         {zorsweep::Failing::Once, zorsweep::Failing::FromThenOn}) {
      const std::size_t liveComponents = ZORCountLiveComponents();
      const long liveBlocks = zorsweep::LiveHeapBlocks();
      zorsweep::SetFailing(failing);
      scenario(failAt);
      zorsweep::SetFailing(zorsweep::Failing::Once);
      failed = zorsweep::AllocationFailed();
      const char *how = failing == zorsweep::Failing::Once ? "" : " and every one after";
      EXPECT_EQ(ZORCountLiveComponents(), liveComponents)
          << "failing allocation " << failAt << how;
      EXPECT_EQ(zorsweep::LiveHeapBlocks(), liveBlocks)
          << "failing allocation " << failAt << how;
      if (test.total_part_count() != partsBefore) {
        ADD_FAILURE() << name << ": failing allocation " << failAt << how
                      << " broke a check";
        return failAt;
      }
    }
  }
  std::printf("%s: failure points tried: %zu\n", name, failAt - 1);
  return failAt - 1;
}

// What an armed build left: the tree (null when it could not be made) and
// the result.
struct ArmedBuild {
  TreeRef tree;
  HRESULT result = S_OK;
};

// Builds a tree of `product`, armed. The build must let no exception
// through, and whatever the tree holds must be sound.
ArmedBuild BuildArmed(Product &product, std::size_t failAt) {
  ZOROmxSR<ZORMatTreeValue> rootValue = product.hierarchy.Value("r");
  ArmedBuild build;
  bool thrown = false;
  {
    zorsweep::ArmedHeap armed(failAt);
    try {
      build.tree = TreeRef::Adopt(new Tree);
      if (build.tree)
        build.result = build.tree->BuildTree(rootValue.get());
    } catch (const std::bad_alloc &) {
      thrown = true;
    }
  }
  EXPECT_FALSE(thrown) << "std::bad_alloc came through BuildTree";
  if (build.tree)
    ExpectSound(build.tree.get(), product.hierarchy);
  return build;
}

TreeRef BuildUnarmed(Product &product) {
  TreeRef tree = TreeRef::Adopt(new Tree);
  ZOROmxSR<ZORMatTreeValue> rootValue = product.hierarchy.Value("r");
  EXPECT_EQ(tree->BuildTree(rootValue.get()), S_OK);
  return tree;
}

TreeState StateOfAWholeBuild(Product &product) {
  TreeRef tree = BuildUnarmed(product);
  return StateOf(tree.get(), product.connections);
}

class AllocationFailure : public testing::TestWithParam<bool> {};

TEST_P(AllocationFailure, EveryBuildFailureIsReportedAndLeavesASoundPartOfTheTree) {
  Product product(GetParam());
  const TreeState whole = StateOfAWholeBuild(product);
  Sweep(GetParam() ? "build, hashing values" : "build, plain values",
        [&](std::size_t failAt) {
          auto [tree, result] = BuildArmed(product, failAt);
          if (!tree)
            return;
          const TreeState state = StateOf(tree.get(), product.connections);
          // Success means the whole tree; any other result says why not.
          if (result == S_OK)
            EXPECT_EQ(state, whole);
          else
            EXPECT_EQ(result, E_OUTOFMEMORY) << "result 0x" << std::hex << result;
          ExpectPartOf(state, whole);
          AnswersOf(tree.get(), product.connections); // answers, whatever they are
        });
}

TEST_P(AllocationFailure, QueriesThatCannotAllocateThrowAndChangeNothing) {
  Product product(GetParam());
  TreeRef tree = BuildUnarmed(product);
  const TreeState before = StateOf(tree.get(), product.connections);
  const std::vector<std::string> expected = AnswersOf(tree.get(), product.connections);
  const std::vector<Tree *> nodes = NodesOf(tree.get());
  Sweep(GetParam() ? "queries, hashing values" : "queries, plain values",
        [&](std::size_t failAt) {
          std::vector<RawAnswers> answers(nodes.size());
          bool thrown = false;
          {
            zorsweep::ArmedHeap armed(failAt);
            try {
              for (std::size_t index = 0; index < nodes.size(); ++index)
                Ask(tree.get(), nodes[index], answers[index]);
            } catch (const std::bad_alloc &) {
              thrown = true;
            }
          }
          EXPECT_EQ(thrown, zorsweep::AllocationFailed());
          EXPECT_EQ(StateOf(tree.get(), product.connections).size(), before.size());
          ExpectSound(tree.get(), product.hierarchy);
          if (thrown)
            return;
          for (std::size_t index = 0; index < nodes.size(); ++index)
            EXPECT_EQ(Text(answers[index], product.connections), expected[index]);
        });
}

INSTANTIATE_TEST_SUITE_P(Values, AllocationFailure, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                           return info.param ? "Hashing" : "Plain";
                         });

// An update of a tree built over the product, after the client changed its
// model as `change` says. `prepare` makes the update's arguments, unarmed,
// and returns the update itself.
using Update = std::function<HRESULT(Tree *)>;
struct UpdateCase {
  const char *name;
  std::function<void(Product &)> change;
  std::function<Update(Product &)> prepare;
};

// A sub-assembly that no build of the product reaches, put under p.
void AddUnreachedAssembly(Product &product) {
  product.hierarchy.Add("p", {"q", "s"}).Add("s", {"s1", "s2"}).Add("s2", {"s3"});
}

ConnectionVector Named(Product &product, const std::vector<std::string> &names) {
  ConnectionVector list;
  for (const std::string &name : names)
    list.emplace_back(product.connections.Get(name));
  return list;
}

// ResyncSons on both nodes of y, a son of a and of b.
Update ResyncSonsOfY(Product &product) {
  return [underA = product.hierarchy.Path({"r", "a", "y"}),
          underB = product.hierarchy.Path({"r", "b", "y"})](Tree *tree) mutable {
    const HRESULT result = tree->ResyncSons(std::move(underA));
    if (FAILED(result))
      return result;
    return tree->ResyncSons(std::move(underB));
  };
}

const UpdateCase kUpdateCases[] = {
    {"update: a core added",
     [](Product &product) {
       AddUnreachedAssembly(product);
       product.Core("N", {"r", "p", "s"});
     },
     [](Product &product) -> Update {
       return [path = product.hierarchy.Path({"r", "p", "s"}),
               core = product.connections.Get("N")](Tree *tree) mutable {
         return tree->AddCoreConnection(std::move(path), core);
       };
     }},
    {"update: a covering added",
     [](Product &product) {
       AddUnreachedAssembly(product);
       product.Covering("C6", {"r", "p", "s"});
     },
     [](Product &product) -> Update {
       return [path = product.hierarchy.Path({"r", "p", "s"}),
               covering = product.connections.Get("C6")](Tree *tree) mutable {
         return tree->AddCoveringConnection(std::move(path), covering);
       };
     }},
    {"update: connections taken away, nodes pruned",
     [](Product &product) {
       product.Drop("W");
       product.Drop("C4");
     },
     [](Product &product) -> Update {
       return [wide = product.hierarchy.Path({"r", "wide"}),
               part = product.hierarchy.Path({"r", "wide", "w5"})](Tree *tree) mutable {
         const HRESULT result = tree->SetConnections(std::move(wide), {}, {});
         if (FAILED(result))
           return result;
         return tree->SetCoveringConnections(std::move(part), {});
       };
     }},
    {"update: coverings replaced",
     [](Product &product) {
       product.Drop("C1");
       product.Covering("C6", {"r", "a", "x"});
     },
     [](Product &product) -> Update {
       return [path = product.hierarchy.Path({"r", "a", "x"}),
               coverings = Named(product, {"C2", "C6"})](Tree *tree) mutable {
         return tree->SetCoveringConnections(std::move(path), coverings);
       };
     }},
    {"update: sons resynchronised",
     [](Product &product) {
       product.hierarchy.Add("y", {"z", "s"}).Add("s", {"s1", "s2"});
     },
     ResyncSonsOfY},
    // A son that cannot be made, then one that can: the lack of memory is
    // still told.
    {"update: two sons added at once",
     [](Product &product) {
       product.hierarchy.Add("y", {"z", "t", "s", "u"}).Add("s", {"s1"});
     },
     ResyncSonsOfY},
    {"update: every connection resynchronised",
     [](Product &product) {
       AddUnreachedAssembly(product);
       product.Drop("W");
       product.Drop("C1");
       product.Core("N", {"r", "p", "s"});
       product.Covering("C6", {"r", "b", "y", "t"});
     },
     [](Product &) -> Update {
       return [](Tree *tree) { return tree->ResyncAllConnections(); };
     }},
};

TEST_P(AllocationFailure, EveryUpdateFailureIsReportedAndAResyncMendsTheTree) {
  for (const UpdateCase &c : kUpdateCases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + (GetParam() ? ", hashing" : ", plain");
    Sweep(name.c_str(), [&](std::size_t failAt) {
      Product product(GetParam());
      TreeRef tree = BuildUnarmed(product);
      c.change(product);
      Update update = c.prepare(product);
      HRESULT result = S_OK;
      bool thrown = false;
      {
        zorsweep::ArmedHeap armed(failAt);
        try {
          result = update(tree.get());
        } catch (const std::bad_alloc &) {
          thrown = true;
        }
      }
      EXPECT_FALSE(thrown) << "std::bad_alloc came through the update";
      ExpectSound(tree.get(), product.hierarchy);
      AnswersOf(tree.get(), product.connections); // answers, whatever they are
      const TreeState whole = StateOfAWholeBuild(product);
      if (SUCCEEDED(result)) {
        EXPECT_EQ(StateOf(tree.get(), product.connections), whole);
        return;
      }
      EXPECT_EQ(result, E_OUTOFMEMORY) << "result 0x" << std::hex << result;
      // Once memory is back, the resynchronisations make what a build makes.
      EXPECT_EQ(tree->ResyncSubtree(product.hierarchy.Path({"r"})), S_OK);
      EXPECT_EQ(tree->ResyncAllConnections(), S_OK);
      EXPECT_EQ(StateOf(tree.get(), product.connections), whole);
    });
  }
}

// A release allocates nothing, however deep the tree: it cannot fail.
TEST(AllocationFailureOnRelease, NothingIsAllocatedAndEverythingIsReleased) {
  struct Case {
    const char *name;
    int chainLength; // 0: the product
  };
  const Case cases[] = {{"release of a shallow tree", 0},
                        {"release of a chain of 320", 320},
                        {"release of a chain of 5000", 5000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Product product(true);
    if (c.chainLength) {
      for (int level = 0; level < c.chainLength; ++level)
        product.hierarchy.Add(level ? "c" + std::to_string(level) : "a",
                              {"c" + std::to_string(level + 1)});
      product.hierarchy.Add("c" + std::to_string(c.chainLength), {"end"});
    }
    const std::size_t tried = Sweep(c.name, [&](std::size_t failAt) {
      TreeRef tree = BuildUnarmed(product);
      zorsweep::ArmedHeap armed(failAt);
      tree = nullptr;
    });
    EXPECT_EQ(tried, 1u);
    EXPECT_EQ(zorsweep::CountedAllocations(), 0u);
  }
}

// Below the destructors' nesting limit the release goes on in a loop
// through the nodes' own links: a node held elsewhere is not entered, and
// outlives the tree as a root with its whole subtree.
TEST(DeepRelease, ANodeHeldElsewhereOutlivesItsTree) {
  TestHierarchy hierarchy;
  const int length = 700;
  for (int level = 0; level < length; ++level)
    hierarchy.Add("c" + std::to_string(level),
                  {"c" + std::to_string(level + 1), "side" + std::to_string(level)});
  ZOROmxSR<ZORBaseUnknown> core = zortest::MakeConnection();
  hierarchy.Connect(kCore, core.get(), {"c0"});
  const std::size_t liveBefore = ZORCountLiveComponents();
  TreeRef tree = TreeRef::Adopt(new Tree);
  ZOROmxSR<ZORMatTreeValue> rootValue = hierarchy.Value("c0");
  ASSERT_EQ(tree->BuildTree(rootValue.get()), S_OK);
  std::vector<Tree *> chain{tree.get()};
  while (chain.size() < 650)
    chain.push_back(static_cast<Tree *>(NodeProbe::Sons(chain.back())[0].get()));
  TreeRef held(chain[600]);
  const std::string heldShape = zortest::ShapeOf(held.get());
  tree = nullptr;
  EXPECT_TRUE(held->IsRoot());
  EXPECT_EQ(zortest::ShapeOf(held.get()), heldShape);
  ExpectSound(held.get(), hierarchy);
  held = nullptr;
  rootValue = nullptr;
  EXPECT_EQ(ZORCountLiveComponents(), liveBefore);
}

// A node of many hashing sons grows its son table while allocations fail;
// whatever it holds then, a second build completes it into the whole tree,
// without a second node for any object.
TEST(AllocationFailureOnAWideNode, ASecondBuildMakesTheWholeTree) {
  for (bool hashing : {true, false}) {
    SCOPED_TRACE(hashing);
    Product product(hashing);
    std::vector<std::string> parts;
    for (int index = 0; index < 80; ++index)
      parts.push_back("n" + std::to_string(index));
    product.hierarchy.Add("r", parts);
    product.hierarchy.OverrideIdentityHash("n40", true, 7);
    product.hierarchy.OverrideIdentityHash("n41", true, 7);
    product.hierarchy.OverrideIdentityHash("n42", false, 0);
    // Branches to some parts first, then the completion adds the rest.
    for (const char *part : {"n3", "n50", "n41"})
      product.Core(std::string("on ") + part, {"r", part});
    product.Core("root", {"r"});
    const TreeState whole = StateOfAWholeBuild(product);
    Sweep(hashing ? "wide node, hashing values" : "wide node, plain values",
          [&](std::size_t failAt) {
            auto [tree, result] = BuildArmed(product, failAt);
            if (!tree)
              return;
            EXPECT_TRUE(result == S_OK || result == E_OUTOFMEMORY);
            ZOROmxSR<ZORMatTreeValue> rootValue = product.hierarchy.Value("r");
            // The second build: the root keeps its value object.
            EXPECT_EQ(tree->BuildTree(NodeProbe::Value(tree.get())), S_OK);
            ExpectSound(tree.get(), product.hierarchy);
            TreeState rebuilt = StateOf(tree.get(), product.connections);
            // Coverings are appended again by a second build.
            for (auto &[path, state] : rebuilt)
              state.coverings.clear();
            TreeState expected = whole;
            for (auto &[path, state] : expected)
              state.coverings.clear();
            EXPECT_EQ(rebuilt.size(), expected.size());
            for (const auto &[path, state] : expected) {
              ASSERT_TRUE(rebuilt.count(path)) << path;
              EXPECT_EQ(rebuilt[path].core, state.core) << path;
            }
          });
  }
}

// A completion that meets a cycle (E_FAIL), then lacks memory, or lacks it
// first, says E_OUTOFMEMORY: lack of memory is the failure that says most.
// The cycle is met at "a" before anything below "b" is made.
TEST(AllocationFailureAfterACycle, IsReportedAsLackOfMemory) {
  for (bool hashing : {true, false}) {
    SCOPED_TRACE(hashing);
    TestHierarchy hierarchy;
    hierarchy.Add("r", {"a", "b"}).Add("a", {"r"}).Add("b", {"c", "d"}).Add("d", {"e"});
    hierarchy.EnableIdentityHash(hashing);
    hierarchy.LogReleases(false);
    const ZOROmxSR<ZORMatTreeValue> rootValue = hierarchy.Value("r");
    Sweep(hashing ? "cycle, hashing values" : "cycle, plain values",
          [&](std::size_t failAt) {
            const TreeRef tree = TreeRef::Adopt(new Tree(rootValue.get()));
            HRESULT result = S_OK;
            bool thrown = false;
            {
              zorsweep::ArmedHeap armed(failAt);
              try {
                result = tree->DoComplete();
              } catch (const std::bad_alloc &) {
                thrown = true;
              }
            }
            EXPECT_FALSE(thrown) << "std::bad_alloc came through DoComplete";
            EXPECT_EQ(result, zorsweep::AllocationFailed() ? E_OUTOFMEMORY : E_FAIL)
                << "result 0x" << std::hex << result;
            ExpectSound(tree.get(), hierarchy);
          });
  }
}

// Attaching a son that the caller holds: when it cannot be done, the son
// stays a root the caller can use, and the father keeps the sons it had.
TEST(AllocationFailureOnAddSon, AHeldSonIsAttachedWholeOrNotAtAll) {
  class SonAdder : public Tree {
  public:
    static HRESULT Add(ZORMatTreeStructure *father, ZORMatTreeStructure *son) {
      return (father->*(&SonAdder::AddSon))(son);
    }
  };
  for (bool hashing : {true, false}) {
    SCOPED_TRACE(hashing);
    Product product(hashing);
    Sweep(hashing ? "son added, hashing values" : "son added, plain values",
          [&](std::size_t failAt) {
            // A father of one son: the second one makes room for more, and
            // an index of hashes.
            auto node = [&](const char *name) {
              return TreeRef::Adopt(new Tree(product.hierarchy.Value(name).get()));
            };
            TreeRef father = node("r");
            EXPECT_EQ(SonAdder::Add(father.get(), node("a").get()), S_OK);
            TreeRef son = node("b");
            const std::size_t sonsBefore = NodeProbe::Sons(father.get()).size();
            HRESULT result = S_OK;
            bool thrown = false;
            {
              zorsweep::ArmedHeap armed(failAt);
              try {
                result = SonAdder::Add(father.get(), son.get());
              } catch (const std::bad_alloc &) {
                thrown = true;
              }
            }
            ExpectSound(father.get(), product.hierarchy);
            if (thrown) {
              EXPECT_TRUE(son->IsRoot());
              EXPECT_EQ(NodeProbe::Sons(father.get()).size(), sonsBefore);
            } else {
              EXPECT_EQ(result, S_OK);
              EXPECT_EQ(NodeProbe::Father(son.get()), father.get());
            }
          });
  }
}

} // namespace
