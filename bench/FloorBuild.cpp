/*
 * Builds a bare tree of linked nodes over a BenchClient by two routes, with explicit stacks
 * instead of recursion. Both fetch the connections first; BuildFloor then descends from the root
 * through the marked objects, while BuildOwnFloor lays down the connection paths and asks for sons
 * only from the decorated tops downwards. Each expects an empty Floor, which owns the nodes
 * through its root, and the value of object 0 as the root value.
 */
#include "FloorBuild.h"

namespace zorbench {

struct MinimalNode {
  MinimalNode *father;
  MinimalNode *firstSon;
  MinimalNode *nextBrother;
  // Moved in from the client's vector: the reference is taken over, not
  // counted again.
  ZOROmxSR<ZORMatTreeValue> value;
};

Floor::~Floor() {
  if (!root)
    return;
  std::vector<MinimalNode *> pending{root};
  while (!pending.empty()) {
    MinimalNode *node = pending.back();
    pending.pop_back();
    // The sons are queued before the node is deleted, since its links are the only way to them.
    for (MinimalNode *son = node->firstSon; son; son = son->nextBrother)
      pending.push_back(son);
    delete node;
  }
}

void Floor::ReleaseConnectionsAndPaths() {
  coverings.clear();
  cores.clear();
  coveringPaths.clear();
  corePaths.clear();
}

namespace {

void FetchConnections(ZORMatTreeValue *rootValue, Floor &floor) {
  rootValue->GetMatConnections(ZORUnicodeString("dsc_mat_cnx_Covering"), floor.coverings,
                               floor.coveringPaths);
  rootValue->GetMatConnections(ZORUnicodeString("dsc_mat_cnx_Core"), floor.cores,
                               floor.corePaths);
}

ObjectId ObjectOf(const ZOROmxSR<ZORMatTreeValue> &value) {
  // The cast is unchecked, so the value must be a BenchValue. The number has to be read before
  // AddSon moves the value out.
  return static_cast<BenchValue *>(value.get())->Object();
}

// The order of a node's sons does not matter to a floor: each comes first.
MinimalNode *AddSon(MinimalNode *father, ZOROmxSR<ZORMatTreeValue> &value) {
  auto *son = new MinimalNode{father, nullptr, father->firstSon, std::move(value)};
  father->firstSon = son;
  return son;
}

MinimalNode *NewRoot(ZORMatTreeValue *rootValue) {
  return new MinimalNode{nullptr, nullptr, nullptr, ZOROmxSR<ZORMatTreeValue>(rootValue)};
}

} // namespace

void BuildFloor(const BenchClient &client, ZORMatTreeValue *rootValue, Floor &floor) {
  FetchConnections(rootValue, floor);
  const std::vector<bool> &inTree = client.Model().inTree;
  floor.root = NewRoot(rootValue);
  std::vector<MinimalNode *> pending{floor.root};
  std::vector<ZOROmxSR<ZORMatTreeValue>> sonValues;
  while (!pending.empty()) {
    MinimalNode *node = pending.back();
    pending.pop_back();
    node->value->GetSonValues(sonValues);
    // Every ancestor of a marked object is marked too, so skipping an unmarked son loses no node
    // further down.
    for (ZOROmxSR<ZORMatTreeValue> &sonValue : sonValues)
      if (inTree[ObjectOf(sonValue)])
        pending.push_back(AddSon(node, sonValue));
    sonValues.clear();
  }
}

void BuildOwnFloor(const BenchClient &client, ZORMatTreeValue *rootValue, Floor &floor) {
  FetchConnections(rootValue, floor);
  const BenchModel &model = client.Model();
  std::vector<MinimalNode *> nodeOf(model.sons.size(), nullptr);
  floor.root = nodeOf[0] = NewRoot(rootValue);
  for (auto *paths : {&floor.coveringPaths, &floor.corePaths})
    for (std::vector<ZOROmxSR<ZORMatTreeValue>> &path : *paths) {
      MinimalNode *father = floor.root;
      // Entry 0 is the root, which has its node already. Paths with a common start share nodes:
      // after {0, 1, 5}, the path {0, 1, 7} adds only 7.
      for (std::size_t index = 1; index < path.size(); ++index) {
        MinimalNode *&node = nodeOf[ObjectOf(path[index])];
        if (!node)
          node = AddSon(father, path[index]);
        father = node;
      }
    }
  std::vector<MinimalNode *> pending;
  // Each top ends a connection path, so it has a node by now. No top lies below another, so no
  // object is asked for its sons twice.
  for (ObjectId top : model.decoratedTops)
    pending.push_back(nodeOf[top]);
  std::vector<ZOROmxSR<ZORMatTreeValue>> sonValues;
  while (!pending.empty()) {
    MinimalNode *node = pending.back();
    pending.pop_back();
    node->value->GetSonValues(sonValues);
    for (ZOROmxSR<ZORMatTreeValue> &sonValue : sonValues) {
      MinimalNode *&son = nodeOf[ObjectOf(sonValue)];
      if (!son)
        son = AddSon(node, sonValue);
      // A son that a path already gave a node is still queued, because its own sons have not been
      // asked for yet.
      pending.push_back(son);
    }
    sonValues.clear();
  }
}

} // namespace zorbench
