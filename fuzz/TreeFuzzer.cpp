// Differential fuzz target: a scenario decoded from the input bytes is built
// by the library into a ZORMatCoreAndCoveringTree and by the model; every
// node and every query answer must agree, and every component must be
// released afterwards.
#include <cstdint>
#include <utility>

#include "CompareDecorations.h"
#include "Expect.h"
#include "FuzzClient.h"
#include "NodeReader.h"
#include "TreeModel.h"

namespace zorfuzz {
namespace {

/// Bigger trees add run time, not new behaviour.
constexpr std::size_t kNodeLimit = 1500;

// Passed along with each check to say which two sides were compared.
constexpr const char *kSides = "library and model";

void Expect(bool holds, const char *what) { ExpectAgreement(holds, kSides, what); }

/// Compares a built tree with the model, node by node, then every query.
class TreeComparison {
public:
  // The structure is compared during construction because this also fills _Nodes, which the
  // queries index. Each model node is listed as a son of its father, so the recursion from node 0
  // reaches them all and leaves no null entry.
  TreeComparison(FuzzClient &client, const TreeModel &model, NodeReader::Node *root)
      : _Client(client), _Model(model), _Nodes(model.Nodes().size(), nullptr) {
    CompareNode(root, 0);
  }

  void CompareQueries() {
    for (std::size_t index = 0; index < _Nodes.size(); ++index) {
      const int node = static_cast<int>(index);
      CompareVisualized(node);
      CompareStack(node);
      Expect((_Nodes[node]->IsFullyMaterialized() != 0) ==
                 _Model.IsFullyMaterialized(node),
             "IsFullyMaterialized");
      CompareDecosInTree(node);
      CompareValuesUnderDeco(node);
      CompareDecoAndUpperNonDeco(node);
      CompareFindTreeOfValue(node);
    }
    CompareLeaves();
  }

private:
  void CompareNode(NodeReader::Node *node, int index) {
    const ModelNode &expected = _Model.Nodes()[index];
    _Nodes[index] = node;
    CompareDecorations(_Client, node, expected, kSides);
    const auto &sons = NodeReader::Sons(node);
    // The counts are compared before the loop, which indexes the model's sons by the library's
    // count. Sons are then paired by position, so their order must agree too.
    Expect(sons.size() == expected.sons.size(), "son count");
    for (std::size_t son = 0; son < sons.size(); ++son) {
      // Sons are stored as the base structure type, while the queries need the core and covering
      // class.
      auto *sonNode = dynamic_cast<NodeReader::Node *>(sons[son].get());
      Expect(sonNode != nullptr, "son of the root's class");
      Expect(NodeReader::Father(sonNode) == node, "son's father");
      CompareNode(sonNode, expected.sons[son]);
    }
  }

  void CompareVisualized(int node) {
    ZORBaseUnknown *shown = nullptr;
    Expect(_Nodes[node]->GetVisualizedMatConnection(shown) == S_OK, "visualised result");
    // Takes over the reference returned through the out parameter, so that it is released at the
    // end of the check and does not show up as a live component. A null result is compared as
    // kNullConnection.
    const auto held = ZOROmxSR<ZORBaseUnknown>::Adopt(shown);
    Expect(_Client.IndexOf(shown) == _Model.Visualized(node), "visualised connection");
  }

  void CompareStack(int node) {
    ConnectionVector stack;
    Expect(_Nodes[node]->GetStackOfMatConnection(stack) == S_OK, "stack result");
    // The same vector is passed again on purpose: the call must append and leave the earlier
    // entries alone. If the model's stack is 2, -1, the vector must now hold 2, -1, 2, -1.
    Expect(_Nodes[node]->GetStackOfMatConnection(stack) == S_OK, "stack result");
    const std::vector<int> once = _Model.Stack(node);
    std::vector<int> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    Expect(_Client.IndicesOf(stack) == twice, "connection stack, asked twice");
  }

  void CompareDecosInTree(int node) {
    ValueVector values;
    ConnectionVector connections;
    const HRESULT result = _Nodes[node]->GetAllDecosValuesInTree(values, connections);
    // A node without a value must fail and add no entries, so the model is not asked in that case.
    const bool hasValue = _Model.Nodes()[node].object != kNullObject;
    Expect(result == (hasValue ? S_OK : E_FAIL), "GetAllDecosValuesInTree result");
    const ObjectConnections expected =
        hasValue ? _Model.DecosInTree(node) : ObjectConnections{};
    Expect(_Client.PairsOf(values, connections) == expected,
           "GetAllDecosValuesInTree entries");
  }

  void CompareValuesUnderDeco(int node) {
    ValueVector values;
    // Success is expected of every node, even when nothing at or below it is decorated and the
    // list stays empty.
    Expect(_Nodes[node]->GetAllValuesUnderDeco(values) == S_OK,
           "GetAllValuesUnderDeco result");
    std::vector<int> objects;
    for (const ZOROmxSR<ZORMatTreeValue> &value : values)
      objects.push_back(ObjectOf(value.get()));
    Expect(objects == _Model.ObjectsUnderDeco(node), "GetAllValuesUnderDeco values");
  }

  void CompareDecoAndUpperNonDeco(int node) {
    ValueVector values;
    ConnectionVector connections;
    const HRESULT result = _Nodes[node]->GetDecoAndUpperNonDecoTrees(values, connections);
    ObjectConnections expected;
    // When the model refuses the node it has written nothing to expected, so a failing library
    // call must leave both vectors empty as well.
    const bool succeeds = _Model.DecoAndUpperNonDeco(node, expected);
    Expect(result == (succeeds ? S_OK : E_FAIL), "GetDecoAndUpperNonDecoTrees result");
    Expect(_Client.PairsOf(values, connections) == expected,
           "GetDecoAndUpperNonDecoTrees entries");
  }

  void CompareFindTreeOfValue(int node) {
    const int object = _Model.Nodes()[node].object;
    if (object == kNullObject)
      return;
    // MakeValue may return a different component from the one in the tree, so the search has to
    // recognise the object and not the pointer.
    const ZOROmxSR<ZORMatTreeValue> value = _Client.MakeValue(object);
    // An object can occur under several fathers; from the root the first occurrence in depth-first
    // order must win. The model's search cannot come back empty here, because this very node
    // carries the object.
    Expect(_Nodes[0]->FindTreeOfValue(value.get()) == _Nodes[_Model.FindFirst(0, object)],
           "FindTreeOfValue from the root");
    Expect(_Nodes[node]->FindTreeOfValue(value.get()) == _Nodes[node],
           "FindTreeOfValue of a node's own value");
  }

  void CompareLeaves() {
    std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves;
    ValueVector values;
    const HRESULT result = _Nodes[0]->GetLeaves(leaves, values);
    const std::vector<int> expected = _Model.Leaves(0);
    // Having no leaf at all is a failure, which in the model means a root that has neither sons
    // nor a value.
    Expect(result == (expected.empty() ? E_FAIL : S_OK), "GetLeaves result");
    Expect(leaves.size() == expected.size() && values.size() == expected.size(),
           "leaf count");
    // Leaves and values are parallel vectors, both in the model's left-to-right order.
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      Expect(leaves[i].get() == _Nodes[expected[i]], "leaf node");
      Expect(ObjectOf(values[i].get()) == _Model.Nodes()[expected[i]].object,
             "leaf value");
    }
  }

  FuzzClient &_Client;
  const TreeModel &_Model;
  std::vector<NodeReader::Node *> _Nodes; // the library's node for each model node
};

/// Inserts a branch as a client would after the build. A refused path may
/// be reported as E_FAIL or, when only a refused son cut it off, S_OK: the
/// tree is the same, and the comparison checks the tree.
void CheckDirectBranch(FuzzClient &client, ZORMatCoreAndCoveringTree *tree,
                       const DirectBranch &branch, bool accepted) {
  // The path holds a reference to each value and is moved into the call; a kNullObject step
  // becomes a null value.
  ValueVector path;
  for (int object : branch.path)
    path.push_back(client.MakeValue(object));
  ZORBaseUnknown *connection = client.Connection(branch.connection);
  const HRESULT result =
      branch.covering ? tree->AddBranchWithDecoCovering(std::move(path), connection)
                      : tree->AddBranchWithDecoCore(std::move(path), connection);
  // The empty path comes first because it has an error code of its own. For any other refused path
  // no result is checked here.
  if (branch.path.empty())
    Expect(result == E_INVALIDARG, "direct branch of an empty path");
  else if (accepted)
    Expect(result == S_OK, "direct branch of an accepted path");
}

void BuildAndCompare(const FuzzScenario &scenario, const TreeModel &model) {
  FuzzClient client(scenario);
  // Declared after the client, so it is destroyed before it: the values in the tree refer back to
  // the client, which must still exist when they go.
  auto tree = ZOROmxSR<ZORMatCoreAndCoveringTree>::Adopt(new ZORMatCoreAndCoveringTree);
  const ZOROmxSR<ZORMatTreeValue> rootValue = client.MakeValue(scenario.rootObject);
  // A failed build does not end the run. The direct branches are still inserted and whatever tree
  // results is compared, for example one holding coverings but no cores because the core lists
  // differed in length.
  Expect(tree->BuildTree(rootValue.get()) == model.BuildResult(), "BuildTree result");
  for (std::size_t i = 0; i < scenario.directBranches.size(); ++i)
    CheckDirectBranch(client, tree.get(), scenario.directBranches[i],
                      model.DirectBranchAccepted()[i]);
  // The constructor has to finish its node-by-node comparison before the queries can run.
  TreeComparison(client, model, tree.get()).CompareQueries();
}

} // namespace
} // namespace zorfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace zorfuzz;
  // Both the model and the client keep referring to this scenario, so it has to outlive them.
  const FuzzScenario scenario = DecodeScenario(data, size);
  TreeModel model;
  // The model is built first because it is cheap and shows the tree's size before the library does
  // any work.
  if (!model.Build(scenario, kNodeLimit))
    return -1; // too big to be worth the time; not kept in the corpus
  // The client, tree and values are all locals of BuildAndCompare, so they are gone by the time
  // the count is taken again.
  const std::size_t liveAtStart = ZORCountLiveComponents();
  BuildAndCompare(scenario, model);
  Expect(ZORCountLiveComponents() == liveAtStart, "components left alive");
  return 0;
}
