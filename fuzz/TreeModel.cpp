/*
 * Predicts, with plain integers, the tree and the query answers expected from the library. Nodes
 * sit in one vector and refer to each other by index, with the root at 0, father links going up
 * and son lists going down. Build must run before any query: it replays the coverings, then the
 * cores, completes the decorated subtrees and finally adds the direct branches, which are not
 * completed. The queries then read the nodes and the scenario, which is kept by pointer and must
 * outlive the model.
 */
#include "TreeModel.h"

namespace zorfuzz {

bool TreeModel::Build(const FuzzScenario &scenario, std::size_t nodeLimit) {
  _pScenario = &scenario;
  _NodeLimit = nodeLimit;
  _Nodes.assign(1, ModelNode{});
  _BuildResult = BuildTree();
  _DirectBranchAccepted.clear();
  for (const DirectBranch &branch : scenario.directBranches)
    _DirectBranchAccepted.push_back(AddDirectBranch(branch));
  // False means the tree outgrew the limit and may be incomplete, so its answers must not be used.
  return _Nodes.size() <= _NodeLimit;
}

HRESULT TreeModel::BuildTree() {
  const int root = _pScenario->rootObject;
  if (root == kNullObject || !_pScenario->objects[root].validRoot)
    return E_INVALIDARG;
  _Nodes[0].object = root;
  const ConnectionList &covering = _pScenario->covering;
  // Unequal lengths here stop the build with the root alone. For the cores below, the coverings
  // already added stay, but nothing gets completed.
  if (covering.connections.size() != covering.paths.size())
    return E_FAIL;
  // A path of the root alone is skipped for coverings but not for cores, so the build can give the
  // root a core and no covering. A direct branch has no such restriction.
  for (std::size_t i = 0; i < covering.paths.size(); ++i)
    if (covering.connections[i] != kNullConnection && covering.paths[i].size() >= 2)
      AddCovering(covering.paths[i], covering.connections[i]);
  const ConnectionList &core = _pScenario->core;
  if (core.connections.size() != core.paths.size())
    return E_FAIL;
  for (std::size_t i = 0; i < core.paths.size(); ++i)
    if (core.connections[i] != kNullConnection)
      AddCore(core.paths[i], core.connections[i]);
  CompleteUnderFirstDeco(0);
  return S_OK;
}

bool TreeModel::AddDirectBranch(const DirectBranch &branch) {
  return branch.covering ? AddCovering(branch.path, branch.connection)
                         : AddCore(branch.path, branch.connection);
}

bool TreeModel::AddCovering(const std::vector<int> &path, int connection) {
  const int end = Walk(path);
  if (end >= 0)
    _Nodes[end].coverings.push_back(connection);
  return end >= 0;
}

bool TreeModel::AddCore(const std::vector<int> &path, int connection) {
  const int end = Walk(path);
  if (end >= 0) {
    // A later core on the same node replaces the earlier one, whereas coverings pile up. The flag
    // is needed because a direct branch may set a null core, which still decorates the node.
    _Nodes[end].hasCore = true;
    _Nodes[end].core = connection;
  }
  return end >= 0;
}

int TreeModel::Visualized(int node) const {
  int highestCovering = -1;
  int nearestCore = -1;
  for (int at = node; at >= 0; at = _Nodes[at].father) {
    // Overwritten on the way up, so the covering nearest the root wins, and it beats any core.
    // With covering 3 on the node and coverings 0 and 2 on its father, the answer is 2.
    if (!_Nodes[at].coverings.empty())
      highestCovering = at;
    if (nearestCore < 0 && _Nodes[at].hasCore)
      nearestCore = at;
  }
  if (highestCovering >= 0)
    return _Nodes[highestCovering].coverings.back();
  return nearestCore >= 0 ? _Nodes[nearestCore].core : kNullConnection;
}

std::vector<int> TreeModel::Stack(int node) const {
  std::vector<int> stack;
  int core = kNullConnection;
  for (int at = node; at >= 0; at = _Nodes[at].father) {
    const ModelNode &here = _Nodes[at];
    stack.insert(stack.end(), here.coverings.begin(), here.coverings.end());
    // A null core does not end this search, unlike in Visualized, where the nearest core counts
    // even when null. Exactly one core entry closes the stack, kNullConnection if none was found.
    if (core == kNullConnection && here.hasCore)
      core = here.core;
  }
  stack.push_back(core);
  return stack;
}

bool TreeModel::IsFullyMaterialized(int node) const {
  if (IsDeco(node))
    return true;
  const int object = _Nodes[node].object;
  if (object == kNullObject)
    return false;
  // Every son in the scenario needs a node of its own here; an undecorated object without sons
  // therefore passes.
  for (int son : _pScenario->objects[object].sons)
    if (son != kNullObject && SonOf(node, son) < 0)
      return false;
  for (int son : _Nodes[node].sons)
    if (!IsFullyMaterialized(son))
      return false;
  return true;
}

ObjectConnections TreeModel::DecosInTree(int node) const {
  ObjectConnections decos;
  AllDecos(node, decos);
  return decos;
}

std::vector<int> TreeModel::ObjectsUnderDeco(int node) const {
  std::vector<int> objects;
  // Everything below the first decorated node is taken at once, so decorations further down add no
  // second copy.
  if (IsDeco(node)) {
    AllObjects(node, objects);
    return objects;
  }
  for (int son : _Nodes[node].sons) {
    const std::vector<int> below = ObjectsUnderDeco(son);
    objects.insert(objects.end(), below.begin(), below.end());
  }
  return objects;
}

bool TreeModel::DecoAndUpperNonDeco(int node, ObjectConnections &out) const {
  const int object = _Nodes[node].object;
  if (object == kNullObject)
    return false;
  if (IsDeco(node)) {
    AllDecos(node, out);
    return true;
  }
  // Walks the scenario's sons and not the nodes, so that sons missing from the tree are reported
  // with a null connection. With sons 3 and 5, where only 3 has a node and its core is 1, the
  // result is (3, 1), (5, -1), if nothing below 3 is decorated.
  for (int son : _pScenario->objects[object].sons) {
    if (son == kNullObject)
      continue;
    const int sonNode = SonOf(node, son);
    if (sonNode >= 0)
      DecoAndUpperNonDeco(sonNode, out);
    else
      out.emplace_back(son, kNullConnection);
  }
  return true;
}

int TreeModel::FindFirst(int node, int object) const {
  // The node is tested before its sons, which makes the result the first in depth-first order.
  if (_Nodes[node].object == object)
    return node;
  for (int son : _Nodes[node].sons) {
    const int found = FindFirst(son, object);
    if (found >= 0)
      return found;
  }
  return -1;
}

std::vector<int> TreeModel::Leaves(int node) const {
  if (_Nodes[node].sons.empty())
    return _Nodes[node].object == kNullObject ? std::vector<int>{}
                                              : std::vector<int>{node};
  std::vector<int> leaves;
  for (int son : _Nodes[node].sons) {
    const std::vector<int> below = Leaves(son);
    leaves.insert(leaves.end(), below.begin(), below.end());
  }
  return leaves;
}

bool TreeModel::IsDeco(int node) const {
  return _Nodes[node].hasCore || !_Nodes[node].coverings.empty();
}

int TreeModel::SonOf(int node, int object) const {
  for (int son : _Nodes[node].sons)
    if (_Nodes[son].object == object)
      return son;
  return -1;
}

bool TreeModel::IsOnWayToRoot(int node, int object) const {
  for (int at = node; at >= 0; at = _Nodes[at].father)
    if (_Nodes[at].object == object)
      return true;
  return false;
}

int TreeModel::AddNode(int object, int father) {
  ModelNode node;
  node.object = object;
  node.father = father;
  _Nodes.push_back(node);
  // An index is used because push_back may move the nodes, which would invalidate references to
  // them.
  const int index = static_cast<int>(_Nodes.size()) - 1;
  _Nodes[father].sons.push_back(index);
  return index;
}

// Returns the node at the end of the path, adding those that are missing, or -1 if the path is
// refused. Nodes added before the refusal stay: from a bare root 0, the path 0, 3, null leaves a
// node for 3 without decoration.
int TreeModel::Walk(const std::vector<int> &path) {
  if (path.empty() || path[0] == kNullObject || path[0] != _Nodes[0].object)
    return -1;
  int node = 0;
  for (std::size_t step = 1; step < path.size(); ++step) {
    const int object = path[step];
    if (object == kNullObject)
      return -1;
    int son = SonOf(node, object);
    // A son that repeats its father's value is refused, and the rest of
    // the path hangs below a node that is never attached.
    if (son < 0 && object == _Nodes[node].object)
      return -1;
    if (son < 0)
      son = AddNode(object, node);
    node = son;
  }
  return node;
}

void TreeModel::CompleteUnderFirstDeco(int node) {
  if (!IsDeco(node)) {
    // A copy, because completing a son can add nodes and move the vector that holds this list.
    const std::vector<int> sons = _Nodes[node].sons;
    for (int son : sons)
      CompleteUnderFirstDeco(son);
    return;
  }
  Complete(node);
}

void TreeModel::Complete(int node) {
  const int object = _Nodes[node].object;
  if (_Nodes.size() > _NodeLimit)
    return;
  // HasSonValues only matters for a node without sons. An object wrongly denying its sons stays a
  // leaf, unless a branch has already put a son below it.
  if (_Nodes[node].sons.empty() && !AnswersHasSonValues(_pScenario->objects[object]))
    return;
  // Leaving out objects on the way to the root, the node itself included, is what ends cycles. The
  // SonOf test keeps sons that branches already made and reduces repeats, so sons 4, 4 give one
  // node.
  for (int son : _pScenario->objects[object].sons)
    if (son != kNullObject && !IsOnWayToRoot(node, son) && SonOf(node, son) < 0)
      AddNode(son, node);
  const std::vector<int> sons = _Nodes[node].sons;
  for (int son : sons)
    Complete(son);
}

void TreeModel::AllDecos(int node, ObjectConnections &out) const {
  if (IsDeco(node))
    out.emplace_back(_Nodes[node].object, _Nodes[node].core);
  for (int son : _Nodes[node].sons)
    AllDecos(son, out);
}

void TreeModel::AllObjects(int node, std::vector<int> &out) const {
  // Sons come before their father here, the reverse of AllDecos; the order matters because the
  // lists are compared entry by entry.
  for (int son : _Nodes[node].sons)
    AllObjects(son, out);
  out.push_back(_Nodes[node].object);
}

} // namespace zorfuzz
