// Identity hashes, and value objects that a client keeps and hands out again,
// only spare comparisons: the same scenarios, built and queried with plain
// values and with values that answer identity hashes, with a new value object
// on every call and with one kept per object, must give the same answers, in
// the same order, with the same return codes and the same reference counts.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NodeProbe.h"
#include "TestHierarchy.h"

namespace {

using namespace zortest;
using Tree = ZORMatCoreAndCoveringTree;

// Counts from zero, so Numbered("s", 36) gives "s0" to "s35"; a count of 0 gives an empty list.
std::vector<std::string> Numbered(const std::string &prefix, int count) {
  std::vector<std::string> names;
  for (int index = 0; index < count; ++index)
    names.push_back(prefix + std::to_string(index));
  return names;
}

// Declares a hierarchy and its connections; the connections are made in the
// same order on every run, so that they can be named by their position.
struct Scenario {
  // Becomes the suffix of the GoogleTest name, so it has to differ between scenarios and hold no
  // spaces.
  const char *name;
  // Runs afresh for each BuildAndQuery, on an empty hierarchy and an empty connection vector, so
  // runs that are compared share no state.
  std::function<void(TestHierarchy &, ConnectionVector &)> declare;
};

// The new connection goes to the end of the vector, so the order of these calls within a scenario
// fixes the names "c0", "c1" and so on in the transcript. Moving a call renames the connections
// after it.
void Connect(TestHierarchy &hierarchy, ConnectionVector &connections, const char *kind,
             const std::vector<std::string> &path) {
  connections.push_back(MakeConnection());
  hierarchy.Connect(kind, connections.back().get(), path);
}

// Sons enough for an index, among them two that share a hash, two without
// hash, a repeated son and the root itself (a cycle).
std::vector<std::string> WideSons() {
  // The insertions depend on their order. The first puts "k1", "u1", "k2" at positions 5 to 7 and
  // moves "s5" to 8; the second then puts "u2" and "k3" at 20 and 21, before "s17". With the two
  // names pushed at the end, the list has 36 + 3 + 2 + 2 = 43 sons.
  std::vector<std::string> sons = Numbered("s", 36);
  sons.insert(sons.begin() + 5, {"k1", "u1", "k2"});
  sons.insert(sons.begin() + 20, {"u2", "k3"});
  sons.push_back("s7");
  sons.push_back("R");
  return sons;
}

void ShapeWideSons(TestHierarchy &hierarchy) {
  // There are two cycles here: "R" is among its own sons through WideSons, and "s10" lists itself
  // after two harmless sons.
  hierarchy.Add("R", WideSons()).Add("s10", {"x", "y", "s10"});
  for (const char *colliding : {"k1", "k2", "k3"})
    hierarchy.OverrideIdentityHash(colliding, true, 42);
  for (const char *unhashed : {"u1", "u2"})
    hierarchy.OverrideIdentityHash(unhashed, false, 0);
}

// In each scenario the object built from must be called "R", because BuildAndQuery asks the
// hierarchy for that name.
const Scenario kScenarios[] = {
    {"DecoratedWideRootIsCompletedThroughTheIndex",
     [](TestHierarchy &hierarchy, ConnectionVector &connections) {
       ShapeWideSons(hierarchy);
       // The cores sit on a son with a shared hash, on a son without a hash and on the root
       // itself, so finding "k2" and "u2" among their brothers can't rest on the hash alone.
       Connect(hierarchy, connections, kCore, {"R", "k2"});
       Connect(hierarchy, connections, kCore, {"R", "u2"});
       Connect(hierarchy, connections, kCore, {"R"});
       Connect(hierarchy, connections, kCovering, {"R", "s10", "x"});
     }},
    {"UndecoratedWideRootIsQueriedThroughTheIndex",
     [](TestHierarchy &hierarchy, ConnectionVector &connections) {
       ShapeWideSons(hierarchy);
       // Leaves four sons without a core, so the root has decorated and undecorated sons side by
       // side. "s7" is in the list twice and gets two cores on the same path, which makes 43 - 4 =
       // 39 connections, "c0" to "c38".
       for (const std::string &son : WideSons())
         if (son != "s3" && son != "k3" && son != "u1" && son != "R")
           Connect(hierarchy, connections, kCore, {"R", son});
       Connect(hierarchy, connections, kCore, {"R", "s10", "y"});
       // Two coverings on one path, at a node that already has a core from the loop, so the order
       // in the stack of connections shows in the transcript.
       Connect(hierarchy, connections, kCovering, {"R", "k1"});
       Connect(hierarchy, connections, kCovering, {"R", "k1"});
       Connect(hierarchy, connections, kCore, {"R", "", "s4"});
       // These two paths start at "Z", not at the "R" the tree is built from, and they share that
       // start with each other.
       Connect(hierarchy, connections, kCore, {"Z", "s5"});
       Connect(hierarchy, connections, kCore, {"Z", "s6"});
       // The path goes from the root to the son that is the root again, so it asks for a node that
       // closes a cycle.
       Connect(hierarchy, connections, kCore, {"R", "R"});
     }},
    {"WideAssemblyBelowACoveringIsCompleted",
     [](TestHierarchy &hierarchy, ConnectionVector &connections) {
       // W gets 42 sons: "p0" to "p39", "p3" a second time and W itself. "p2" also names its
       // father W, so the cycle turns up both directly below W and one level deeper.
       std::vector<std::string> parts = Numbered("p", 40);
       parts.push_back("p3");
       parts.push_back("W");
       hierarchy.Add("R", {"W", "V"}).Add("W", parts).Add("p2", {"W", "q"});
       Connect(hierarchy, connections, kCovering, {"R", "W"});
       Connect(hierarchy, connections, kCore, {"R", "W", "p2", "q"});
       Connect(hierarchy, connections, kCore, {"R", "V"});
     }},
    {"CollidingAndMissingHashesInASmallAssembly",
     [](TestHierarchy &hierarchy, ConnectionVector &connections) {
       hierarchy.Add("R", {"a", "b", "c", "b"}).Add("c", {"a", "c", "R", "d"});
       for (const char *name : {"a", "b", "c", "d"})
         hierarchy.OverrideIdentityHash(name, true, 7);
       // Has to follow the loop, which gave "b" the hash 7 too. Afterwards "a", "c" and "d"
       // collide while "b", itself a repeated son of the root, answers no hash.
       hierarchy.OverrideIdentityHash("b", false, 0);
       Connect(hierarchy, connections, kCore, {"R", "b"});
       Connect(hierarchy, connections, kCore, {"R", "c"});
       Connect(hierarchy, connections, kCovering, {"R", "c", "d"});
     }},
    {"CycleDownAChain",
     [](TestHierarchy &hierarchy, ConnectionVector &connections) {
       // Two of the three sons of "c" are on its own way to the root, so just "d" can be completed
       // below it.
       hierarchy.Add("R", {"a"})
           .Add("a", {"b"})
           .Add("b", {"c"})
           .Add("c", {"d", "a", "R"});
       Connect(hierarchy, connections, kCore, {"R", "a"});
       Connect(hierarchy, connections, kCovering, {"R", "a", "b", "c"});
       // Branches that share their start with one that failed below it, or
       // that stop above the end of the one before.
       Connect(hierarchy, connections, kCore, {"R", "a", "b", "b"});
       // Goes one level deeper than the covering on "c", and the next core stops at "b" again, so
       // a walk that continues from the previous branch has to go back up.
       Connect(hierarchy, connections, kCore, {"R", "a", "b", "c", "d"});
       Connect(hierarchy, connections, kCore, {"R", "a", "b"});
       Connect(hierarchy, connections, kCore, {"R", "a", "", "c"});
       Connect(hierarchy, connections, kCore, {"R", "a", "b"});
       // "R" is not among the sons of "a", so this branch fits the tree for its first two values
       // and then has no declared son to follow.
       Connect(hierarchy, connections, kCovering, {"R", "a", "R"});
       Connect(hierarchy, connections, kCovering, {"R", "a", "b"});
     }},
};

// Everything a client can observe of a built tree, line by line.
class Transcript {
public:
  // Keeps a reference to the caller's vector, not a copy, so the vector must outlive the
  // transcript and keep its order while lines are added.
  explicit Transcript(const ConnectionVector &connections) : _Connections(connections) {}

  void Add(const std::string &line) { _Lines.push_back(line); }
  const std::vector<std::string> &Lines() const { return _Lines; }

  // Starts with a separator because it is appended to a line; S_OK gives " -> 0".
  std::string Code(HRESULT result) { return " -> " + std::to_string(result); }

  // Pointers differ from run to run, so a connection is written as its position in the vector,
  // "c3" for the fourth. A pointer that is not in the vector gives "unknown", which keeps it apart
  // from null.
  std::string ConnectionName(ZORBaseUnknown *connection) {
    if (!connection)
      return "null";
    for (std::size_t index = 0; index < _Connections.size(); ++index)
      if (_Connections[index].get() == connection)
        return "c" + std::to_string(index);
    return "unknown";
  }

  // An empty name is written as "null", so that such an entry still takes a visible place and the
  // order of the others can be compared.
  std::string Names(const ValueVector &values) {
    std::string text;
    for (const std::string &name : NamesOf(values))
      text += " " + (name.empty() ? std::string("null") : name);
    return text;
  }

  std::string Names(const ConnectionVector &connections) {
    std::string text;
    for (const ZOROmxSR<ZORBaseUnknown> &connection : connections)
      text += " " + ConnectionName(connection.get());
    return text;
  }

  // Walks father before sons and joins the names on the way, so the root is "/R" and its son "s10"
  // is "/R/s10". Brothers with the same value get the same label. It must run before the queries:
  // they look labels up with operator[], which would quietly add an empty one for an unknown node.
  // Passing _Labels[node] down while the recursion inserts more entries works because std::map
  // keeps references valid on insertion.
  void LabelNodes(ZORMatTreeStructure *node, const std::string &fatherLabel) {
    _Labels[node] = fatherLabel + "/" + NamesOf({NodeProbe::Value(node)}).front();
    _Order.push_back(node);
    for (const ZOROmxSR<ZORMatTreeStructure> &son : NodeProbe::Sons(node))
      LabelNodes(son.get(), _Labels[node]);
  }

  // Follows the order LabelNodes recorded. The cast is unchecked and relies on the nodes being of
  // the same class as the root; the stored pointers are good as long as the tree lives.
  void QueryEveryNode(Tree *root) {
    for (ZORMatTreeStructure *node : _Order)
      QueryNode(root, static_cast<Tree *>(node));
  }

  // The leaves and their values are written in the order they are returned, so a different order
  // counts as a difference.
  void QueryLeaves(Tree *root) {
    std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves;
    ValueVector values;
    const HRESULT result = root->GetLeaves(leaves, values);
    std::string labels;
    for (const ZOROmxSR<ZORMatTreeStructure> &leaf : leaves)
      labels += " " + _Labels[leaf.get()];
    Add("leaves" + labels + " |" + Names(values) + Code(result));
  }

  // Writes one number per connection, in vector order. Comparing these lines shows a reference
  // that one way of building or querying keeps and the other doesn't.
  void CountReferences(const char *when) {
    std::string counts;
    for (const ZOROmxSR<ZORBaseUnknown> &connection : _Connections)
      counts += " " + std::to_string(RefCountOf(connection.get()));
    Add(std::string("references ") + when + counts);
  }

private:
  void QueryNode(Tree *root, Tree *node) {
    const std::string &label = _Labels[node];
    // Adopting takes over the reference GetDeco hands out and gives it back when this method ends;
    // without that, the counts after the queries would grow with every decorated node.
    ZOROmxSR<ZORBaseUnknown> core = ZOROmxSR<ZORBaseUnknown>::Adopt(node->GetDeco());
    Add(label + " leaf " + std::to_string(node->IsLeaf()) + " deco " +
        std::to_string(node->IsDeco()) + " core " + ConnectionName(core.get()));

    ZORBaseUnknown *shown = nullptr;
    node->GetVisualizedMatConnection(shown);
    Add(label + " visualized " + ConnectionName(shown));
    // The temporary takes over the reference in `shown` and releases it at the end of the
    // statement. The variable stays null if the node shows nothing.
    ZOROmxSR<ZORBaseUnknown>::Adopt(shown);

    ConnectionVector stack;
    node->GetStackOfMatConnection(stack);
    Add(label + " stack" + Names(stack));
    Add(label + " materialized " + std::to_string(node->IsFullyMaterialized()));

    ValueVector values;
    ConnectionVector connections;
    HRESULT result = node->GetDecoAndUpperNonDecoTrees(values, connections);
    Add(label + " partition" + Names(values) + " |" + Names(connections) + Code(result));
    // Both vectors are emptied between the queries, so a line holds the output of one call alone.
    values.clear();
    connections.clear();
    result = node->GetAllDecosValuesInTree(values, connections);
    Add(label + " decos" + Names(values) + " |" + Names(connections) + Code(result));
    values.clear();
    result = node->GetAllValuesUnderDeco(values);
    Add(label + " under deco" + Names(values) + Code(result));

    // A value can sit at several nodes, such as "a" below both "R" and "c" in the small assembly,
    // so the label of the node found is recorded, not merely that there was one.
    ZORMatTreeStructure *found = root->FindTreeOfValue(NodeProbe::Value(node));
    Add(label + " found at " + (found ? _Labels[found] : "none"));
  }

  const ConnectionVector &_Connections;
  std::map<ZORMatTreeStructure *, std::string> _Labels;
  std::vector<ZORMatTreeStructure *> _Order;
  std::vector<std::string> _Lines;
};

// The number of IsSameAs calls is kept apart from the lines because it is expected to differ
// between runs whose lines must be equal.
struct Outcome {
  std::vector<std::string> lines;
  int isSameAsCalls = 0;
};

// How a scenario's tree is made: by BuildTree, or by inserting the branches
// of its connections one by one, as a build is documented to, then
// completing.
enum class Making { Build, BranchByBranch };

// Does the steps of a build by hand: the coverings first, then the cores, each branch from the
// root, and the completion last. The tree must already hold its root value, since nothing here
// sets it.
HRESULT InsertBranchesOneByOne(Tree *tree, ZORMatTreeValue *rootValue) {
  for (const char *kind : {kCovering, kCore}) {
    ConnectionVector connections;
    PathList paths;
    rootValue->GetMatConnections(ZORUnicodeString(kind), connections, paths);
    for (std::size_t index = 0; index < connections.size(); ++index) {
      if (!connections[index])
        continue;
      // Comparing the pointers is enough, as `kind` is a copy of one of the two pointers in the
      // loop's list. A covering needs a path of at least two values, so one on the root alone is
      // left out.
      if (kind == kCore)
        tree->AddBranchWithDecoCore(paths[index], connections[index].get());
      else if (paths[index].size() >= 2)
        tree->AddBranchWithDecoCovering(paths[index], connections[index].get());
    }
  }
  // The result is dropped on purpose of comparison: BuildTree answers S_OK over a cyclic hierarchy
  // even where the completion reports E_FAIL, and the "build" lines of both ways have to match.
  tree->CompleteUnderFirstDeco();
  return S_OK;
}

// Declares the scenario, sets the two switches, makes the tree, then records all answers. The
// switches are set before the first value is asked for, so the whole run uses one kind of value.
Outcome BuildAndQuery(const Scenario &scenario, bool hashing, bool keepingValueObjects,
                      Making making = Making::Build) {
  TestHierarchy hierarchy;
  ConnectionVector connections;
  scenario.declare(hierarchy, connections);
  hierarchy.EnableIdentityHash(hashing);
  hierarchy.KeepValueObjects(keepingValueObjects);
  Transcript transcript(connections);
  {
    // Declared before the tree and inside the block, so that the tree goes first and both are gone
    // when the references are counted after the release.
    const ZOROmxSR<ZORMatTreeValue> rootValue = hierarchy.Value("R");
    // BuildTree starts from an empty tree, while inserting branches needs one that already has the
    // root value.
    auto tree = ZOROmxSR<Tree>::Adopt(
        making == Making::Build ? new Tree : new Tree(rootValue.get()));
    // The tree is filled while this argument is evaluated; the steps below depend on it.
    transcript.Add("build" + transcript.Code(making == Making::Build
                                                 ? tree->BuildTree(rootValue.get())
                                                 : InsertBranchesOneByOne(
                                                       tree.get(), rootValue.get())));
    transcript.CountReferences("after the build");
    transcript.LabelNodes(tree.get(), "");
    transcript.QueryEveryNode(tree.get());
    transcript.QueryLeaves(tree.get());
    // Completes a tree that is already complete, so the return code and the reference counts that
    // follow show what a repeated call does.
    transcript.Add("complete again" + transcript.Code(tree->CompleteUnderFirstDeco()));
    transcript.CountReferences("after the queries");
  }
  transcript.CountReferences("after the release");
  // The counter is not reset on the way, so it covers the build, the queries and the second
  // completion.
  return {transcript.Lines(), hierarchy.TotalCalls().isSameAs};
}

class IdentityHash : public testing::TestWithParam<Scenario> {};

// Value objects are made anew in both runs, so the hashes are the one thing that differs.
TEST_P(IdentityHash, AnswersAreTheSameWithAndWithoutHashes) {
  const Outcome plain = BuildAndQuery(GetParam(), false, false);
  const Outcome hashed = BuildAndQuery(GetParam(), true, false);
  EXPECT_EQ(plain.lines, hashed.lines);
  // The hashes must have been used, or the comparison proves nothing.
  EXPECT_LT(hashed.isSameAsCalls, plain.isSameAsCalls);
}

TEST_P(IdentityHash, AnswersAreTheSameWhenTheClientKeepsItsValueObjects) {
  for (bool hashing : {false, true}) {
    SCOPED_TRACE(hashing ? "hashing values" : "plain values");
    const Outcome made = BuildAndQuery(GetParam(), hashing, false);
    const Outcome kept = BuildAndQuery(GetParam(), hashing, true);
    EXPECT_EQ(made.lines, kept.lines);
    // Branches that start with the same value objects are walked once.
    EXPECT_LT(kept.isSameAsCalls, made.isSameAsCalls);
  }
}

// The build walks each branch from where the one before it went; the tree
// must be the one that inserting every branch from the root gives.
TEST_P(IdentityHash, BuildGivesTheTreeOfItsBranchesInsertedOneByOne) {
  // Hashing is on in both runs and the number of comparisons is left unchecked, because the two
  // ways walk the branches differently.
  for (bool keeping : {false, true}) {
    SCOPED_TRACE(keeping ? "value objects kept" : "value objects made on every call");
    const Outcome built = BuildAndQuery(GetParam(), true, keeping, Making::Build);
    const Outcome inserted =
        BuildAndQuery(GetParam(), true, keeping, Making::BranchByBranch);
    EXPECT_EQ(built.lines, inserted.lines);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, IdentityHash, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario> &info) {
                           return std::string(info.param.name);
                         });

// Walks that hashes make fast must also hold on trees deeper than the stack
// could nest calls: a chain of 100,000 objects, decorated at its end.
TEST(DeepChain, IsBuiltQueriedAndReleasedWithoutExhaustingTheStack) {
  constexpr int kLength = 100000;
  const std::vector<std::string> names = Numbered("n", kLength);
  TestHierarchy hierarchy;
  hierarchy.Add("R", {names.front()});
  for (int index = 0; index + 1 < kLength; ++index)
    hierarchy.Add(names[index], {names[index + 1]});
  // The path holds the root and all 100,000 names, so both connections sit on the last object,
  // "n99999".
  std::vector<std::string> path = names;
  path.insert(path.begin(), "R");
  ZOROmxSR<ZORBaseUnknown> core = MakeConnection();
  ZOROmxSR<ZORBaseUnknown> covering = MakeConnection();
  hierarchy.Connect(kCore, core.get(), path);
  hierarchy.Connect(kCovering, covering.get(), path);
  hierarchy.EnableIdentityHash(true);
  // Taken after Connect, so it includes what the hierarchy holds; the tree must give back exactly
  // what it adds to this.
  const unsigned long referencesBefore = RefCountOf(core.get());
  {
    auto tree = ZOROmxSR<Tree>::Adopt(new Tree);
    ASSERT_EQ(tree->BuildTree(hierarchy.Value("R").get()), S_OK);
    ZORMatTreeStructure *end = tree.get();
    // Goes down in a loop, as a recursive walk such as LabelNodes would nest 100,000 calls. The
    // size is asserted first because front() on an empty vector is undefined.
    for (int depth = 0; depth < kLength; ++depth) {
      ASSERT_EQ(NodeProbe::Sons(end).size(), 1u);
      end = NodeProbe::Sons(end).front().get();
    }
    ZORBaseUnknown *shown = nullptr;
    static_cast<Tree *>(end)->GetVisualizedMatConnection(shown);
    // Core and covering are on the same node, and the covering is the one shown; the stack below
    // lists it first too.
    EXPECT_EQ(shown, covering.get());
    ZOROmxSR<ZORBaseUnknown>::Adopt(shown);
    ConnectionVector stack;
    static_cast<Tree *>(end)->GetStackOfMatConnection(stack);
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0].get(), covering.get());
    EXPECT_EQ(stack[1].get(), core.get());
    EXPECT_EQ(tree->IsFullyMaterialized(), 1);
    // Asks with a value fetched anew by name and expects the very node the loop reached.
    EXPECT_EQ(tree->FindTreeOfValue(hierarchy.Value(names.back()).get()), end);
    std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves;
    ValueVector values;
    EXPECT_EQ(tree->GetLeaves(leaves, values), S_OK);
    EXPECT_EQ(NamesOf(values), std::vector<std::string>{names.back()});
    values.clear();
    ConnectionVector connections;
    EXPECT_EQ(tree->GetDecoAndUpperNonDecoTrees(values, connections), S_OK);
    EXPECT_EQ(NamesOf(values), std::vector<std::string>{names.back()});
    values.clear();
    EXPECT_EQ(tree->GetAllValuesUnderDeco(values), S_OK);
    EXPECT_EQ(NamesOf(values), std::vector<std::string>{names.back()});
  }
  // The tree was released at the end of the block, which also has to take down the whole chain
  // without deep nesting.
  EXPECT_EQ(RefCountOf(core.get()), referencesBefore);
}

// Many cores above a node, each nearer than the one before: the nearest is
// visualized, and no connection keeps a reference from the walk.
TEST(DeepChain, NearestOfManyCoresAboveIsVisualized) {
  // The cores go on "n0" to "n19"; "n20" to "n39" have none and are in no path, so their nodes
  // come from the completion below the first core.
  constexpr int kLength = 40, kCored = 20;
  const std::vector<std::string> names = Numbered("n", kLength);
  TestHierarchy hierarchy;
  hierarchy.Add("R", {names.front()});
  for (int index = 0; index + 1 < kLength; ++index)
    hierarchy.Add(names[index], {names[index + 1]});
  ConnectionVector cores;
  std::vector<std::string> path{"R"};
  // The path grows by one name per round, so core 0 sits at R/n0 and core 19 at the end of
  // R/n0/.../n19.
  for (int index = 0; index < kCored; ++index) {
    path.push_back(names[index]);
    cores.push_back(MakeConnection());
    hierarchy.Connect(kCore, cores.back().get(), path);
  }
  auto tree = ZOROmxSR<Tree>::Adopt(new Tree);
  ASSERT_EQ(tree->BuildTree(hierarchy.Value("R").get()), S_OK);
  // Ends at "n39", twenty levels below the nearest core on "n19".
  ZORMatTreeStructure *node = tree.get();
  for (int depth = 0; depth < kLength; ++depth)
    node = NodeProbe::Sons(node).front().get();
  ZORBaseUnknown *shown = nullptr;
  static_cast<Tree *>(node)->GetVisualizedMatConnection(shown);
  EXPECT_EQ(shown, cores.back().get());
  // Must come before the counts below, or the last core would have a fourth reference.
  ZOROmxSR<ZORBaseUnknown>::Adopt(shown);
  for (const ZOROmxSR<ZORBaseUnknown> &core : cores)
    EXPECT_EQ(RefCountOf(core.get()), 3u); // ours, the hierarchy's, the node's
}

} // namespace
