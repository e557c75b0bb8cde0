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

namespace {

void FetchConnections(ZORMatTreeValue *rootValue, const char *kind) {
  std::vector<ZOROmxSR<ZORBaseUnknown>> connections;
  std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> paths;
  const ZORUnicodeString kindName(kind);
  rootValue->GetMatConnections(kindName, connections, paths);
}

} // namespace

MinimalNode *BuildFloor(const BenchClient &client, ZORMatTreeValue *rootValue) {
  FetchConnections(rootValue, "dsc_mat_cnx_Covering");
  FetchConnections(rootValue, "dsc_mat_cnx_Core");
  const std::vector<bool> &inTree = client.Model().inTree;
  auto *root =
      new MinimalNode{nullptr, nullptr, nullptr, ZOROmxSR<ZORMatTreeValue>(rootValue)};
  std::vector<MinimalNode *> pending{root};
  std::vector<ZOROmxSR<ZORMatTreeValue>> sonValues;
  while (!pending.empty()) {
    MinimalNode *node = pending.back();
    pending.pop_back();
    node->value->GetSonValues(sonValues);
    MinimalNode **link = &node->firstSon;
    for (ZOROmxSR<ZORMatTreeValue> &sonValue : sonValues) {
      if (!inTree[static_cast<BenchValue *>(sonValue.get())->Object()])
        continue;
      *link = new MinimalNode{node, nullptr, nullptr, std::move(sonValue)};
      pending.push_back(*link);
      link = &(*link)->nextBrother;
    }
    sonValues.clear();
  }
  return root;
}

void ReleaseFloor(MinimalNode *root) {
  std::vector<MinimalNode *> pending{root};
  while (!pending.empty()) {
    MinimalNode *node = pending.back();
    pending.pop_back();
    for (MinimalNode *son = node->firstSon; son; son = son->nextBrother)
      pending.push_back(son);
    delete node;
  }
}

} // namespace zorbench
