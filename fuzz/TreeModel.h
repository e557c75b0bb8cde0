// A deliberately simple model of the tree a core-and-covering build makes
// from a scenario, and of what its queries answer. Written from the rules
// alone: objects stand for values, indices for connections, and a node is
// known by its place in a plain vector.
#pragma once

#include <utility>
#include <vector>

#include "FuzzScenario.h"
#include "ZORTypes.h"

namespace zorfuzz {

struct ModelNode {
  int object = kNullObject; // kNullObject: the node has no value
  int father = -1;
  std::vector<int> sons; // node indices, in order of attachment
  bool hasCore = false;
  int core = kNullConnection;
  std::vector<int> coverings; // oldest first; a covering node has at least one
};

/// (object, connection) pairs, as GetDecoAndUpperNonDecoTrees lists them.
using ObjectConnections = std::vector<std::pair<int, int>>;

class TreeModel {
public:
  /// Builds the model tree, then inserts the direct branches; false when it
  /// would exceed `nodeLimit` nodes.
  bool Build(const FuzzScenario &scenario, std::size_t nodeLimit);

  HRESULT BuildResult() const { return _BuildResult; }
  /// For each direct branch, whether its path was accepted (S_OK).
  const std::vector<bool> &DirectBranchAccepted() const { return _DirectBranchAccepted; }
  /// Node 0 is the root; sons are made after their fathers.
  const std::vector<ModelNode> &Nodes() const { return _Nodes; }

  /// The visualised connection: the covering nearest the root, else the core
  /// nearest the node, else kNullConnection.
  int Visualized(int node) const;
  /// Every covering from the node up to the root, then the nearest non-null core.
  std::vector<int> Stack(int node) const;
  bool IsFullyMaterialized(int node) const;
  /// The decorated nodes of the subtree in pre-order, with their cores.
  ObjectConnections DecosInTree(int node) const;
  /// The objects of every decorated subtree, each in post-order.
  std::vector<int> ObjectsUnderDeco(int node) const;
  /// False (E_FAIL) for a node without value.
  bool DecoAndUpperNonDeco(int node, ObjectConnections &out) const;
  /// The first node, this one before its sons, whose object is `object`; -1 if none.
  int FindFirst(int node, int object) const;
  /// The leaves with a value, depth first.
  std::vector<int> Leaves(int node) const;

private:
  HRESULT BuildTree();
  bool AddDirectBranch(const DirectBranch &branch);
  /// Both false when the path is refused.
  bool AddCovering(const std::vector<int> &path, int connection);
  bool AddCore(const std::vector<int> &path, int connection);
  bool IsDeco(int node) const;
  int SonOf(int node, int object) const;
  bool IsOnWayToRoot(int node, int object) const;
  int AddNode(int object, int father);
  /// The node where `path` ends, making what is missing; -1 when the path is
  /// refused (the nodes made before the refusal stay).
  int Walk(const std::vector<int> &path);
  void CompleteUnderFirstDeco(int node);
  void Complete(int node);
  void AllDecos(int node, ObjectConnections &out) const;
  void AllObjects(int node, std::vector<int> &out) const;

  const FuzzScenario *_pScenario = nullptr;
  std::vector<ModelNode> _Nodes;
  std::size_t _NodeLimit = 0;
  HRESULT _BuildResult = S_OK;
  std::vector<bool> _DirectBranchAccepted;
};

} // namespace zorfuzz
