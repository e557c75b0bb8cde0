/*
 * Builds a tree of materials over a model and finds its nodes by instance path. Each lookup wraps
 * the model and a path in an OccurrenceValue and lets the father node search for it, so Build must
 * succeed before nodes can be found. A found node can then be handed to Resolve.
 */
#include "MaterialTree.h"

#include "OccurrenceValue.h"

namespace matvisu {

HRESULT MaterialTree::Build(std::shared_ptr<const Model> model) {
  _Model = std::move(model);
  _spRoot = ZOROmxSR<ZORMatCoreAndCoveringTree>::Adopt(new ZORMatCoreAndCoveringTree);
  if (!_spRoot)
    return E_FAIL;
  // The empty path stands for the root occurrence.
  ZOROmxSR<OccurrenceValue> rootValue = OccurrenceValue::Make(_Model, {});
  const HRESULT result = _spRoot->BuildTree(rootValue.get());
  if (FAILED(result))
    _spRoot = nullptr;
  return result;
}

ZORMatCoreAndCoveringTree *MaterialTree::FindSonNode(ZORMatCoreAndCoveringTree *father,
                                                     const InstancePath &path) const {
  if (!father)
    return nullptr;
  ZOROmxSR<OccurrenceValue> value = OccurrenceValue::Make(_Model, path);
  // Every node of a tree is of its root's class.
  return static_cast<ZORMatCoreAndCoveringTree *>(father->FindTreeOfValue(value.get()));
}

ZORMatCoreAndCoveringTree *MaterialTree::FindNode(const InstancePath &path) const {
  ZORMatCoreAndCoveringTree *node = Root();
  // The path is followed one prefix at a time: {2, 0} looks up {2} under the root, then {2, 0}
  // under that node. A null node ends the walk.
  for (std::size_t length = 1; node && length <= path.size(); ++length)
    node = FindSonNode(node, InstancePath(path.begin(), path.begin() + length));
  return node;
}

Resolved MaterialTree::Resolve(ZORMatCoreAndCoveringTree *node) {
  Resolved resolved;
  if (!node)
    return resolved;
  ZORBaseUnknown *shown = nullptr;
  node->GetVisualizedMatConnection(shown);
  resolved.shown = ZOROmxSR<ZORBaseUnknown>::Adopt(shown); // it carries a reference
  node->GetStackOfMatConnection(resolved.stack);
  return resolved;
}

} // namespace matvisu
