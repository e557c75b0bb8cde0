// The library's core-and-covering tree over one model, and the answers the
// matvisu command reads from it.
#pragma once

#include <memory>
#include <vector>

#include "ZORMatCoreAndCoveringTree.h"
#include "client/MaterialConnection.h"
#include "client/Model.h"

namespace matvisu {

/// What the library resolves for one occurrence.
struct Resolved {
  /// The connection visualised; null when the occurrence shows no material.
  ZOROmxSR<ZORBaseUnknown> shown;
  /// Coverings from the occurrence up to the root, then one core element
  /// (null when no core applies). Empty when the tree has no node for the
  /// occurrence: nothing reaches it.
  std::vector<ZOROmxSR<ZORBaseUnknown>> stack;
};

/// Builds the tree once and keeps it; nodes handed out carry no reference
/// and stay valid while this object lives.
class MaterialTree {
public:
  /// Builds the tree of `model`: the library's result; after a failure
  /// there is no tree and nothing else may be asked.
  HRESULT Build(std::shared_ptr<const Model> model);

  const std::shared_ptr<const Model> &GetModel() const { return _Model; }
  ZORMatCoreAndCoveringTree *Root() const { return _spRoot.get(); }
  /// The node of the occurrence at `path`; null when the tree has no node
  /// for it, which means no connection reaches it. Asks the sons of each
  /// node on the way, not their subtrees.
  ZORMatCoreAndCoveringTree *FindNode(const InstancePath &path) const;
  /// The son nodes of `node` (null allowed) by instance: element i is the
  /// node of the occurrence through instance i of `node`'s reference, which
  /// has `instanceCount` instances, or null when the tree has none.
  static std::vector<ZORMatCoreAndCoveringTree *>
  SonNodes(ZORMatCoreAndCoveringTree *node, std::size_t instanceCount);

  /// The visualised connection and the stack of `node` (null allowed).
  static Resolved Resolve(ZORMatCoreAndCoveringTree *node);
  /// The same into `resolved`, whose stack keeps its room: a walk of many
  /// occurrences resolves each into one.
  static void Resolve(ZORMatCoreAndCoveringTree *node, Resolved &resolved);

private:
  std::shared_ptr<const Model> _Model;
  ZOROmxSR<ZORMatCoreAndCoveringTree> _spRoot;
};

} // namespace matvisu
