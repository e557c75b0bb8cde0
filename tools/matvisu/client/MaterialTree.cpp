/*
 * Wraps the library's tree over one model and reads from it which material connections an
 * occurrence shows. Build must succeed first, since FindNode starts at the root it makes. FindNode
 * and SonNodes match tree nodes to the model's instances by the last step of the path in a node's
 * value, so a son's place under its father need not equal the instance's index. The node found, or
 * null, then goes to Resolve.
 */
#include "client/MaterialTree.h"

#include "client/OccurrenceValue.h"

namespace matvisu {

HRESULT MaterialTree::Build(std::shared_ptr<const Model> model) {
  _Model = std::move(model);
  _spRoot = ZOROmxSR<ZORMatCoreAndCoveringTree>::Adopt(new ZORMatCoreAndCoveringTree);
  if (!_spRoot)
    return E_FAIL;
  ZOROmxSR<OccurrenceValue> rootValue = OccurrenceValue::Make(_Model, {});
  const HRESULT result = _spRoot->BuildTree(rootValue.get());
  if (FAILED(result))
    _spRoot = nullptr;
  return result;
}

namespace {

// The instance through which `son`, a node of the tree, is reached from its
// father: the last step of its value's path.
std::size_t InstanceOf(ZORMatTreeStructure *son) {
  const OccurrenceValue *value = OccurrenceValue::OfNode(son);
  const std::optional<std::size_t> instance =
      value ? value->Instance() : std::optional<std::size_t>();
  // The largest std::size_t stands for no instance: no index of an instance equals it, so neither
  // FindNode's comparison nor the bound in SonNodes accepts such a son.
  return instance ? *instance : static_cast<std::size_t>(-1);
}

} // namespace

ZORMatCoreAndCoveringTree *MaterialTree::FindNode(const InstancePath &path) const {
  ZORMatCoreAndCoveringTree *node = Root();
  for (std::size_t level = 0; node && level < path.size(); ++level) {
    ZORMatTreeStructure *found = nullptr;
    for (std::size_t index = 0; !found && index < node->GetSonCount(); ++index)
      if (InstanceOf(node->GetSon(index)) == path[level])
        found = node->GetSon(index);
    // Every node of a tree is of its root's class.
    node = static_cast<ZORMatCoreAndCoveringTree *>(found);
  }
  return node;
}

std::vector<ZORMatCoreAndCoveringTree *>
MaterialTree::SonNodes(ZORMatCoreAndCoveringTree *node, std::size_t instanceCount) {
  std::vector<ZORMatCoreAndCoveringTree *> sons(instanceCount, nullptr);
  const std::size_t count = node ? node->GetSonCount() : 0;
  for (std::size_t index = 0; index < count; ++index) {
    ZORMatTreeStructure *son = node->GetSon(index);
    const std::size_t instance = InstanceOf(son);
    if (instance < instanceCount)
      sons[instance] = static_cast<ZORMatCoreAndCoveringTree *>(son);
  }
  return sons;
}

Resolved MaterialTree::Resolve(ZORMatCoreAndCoveringTree *node) {
  Resolved resolved;
  Resolve(node, resolved);
  return resolved;
}

void MaterialTree::Resolve(ZORMatCoreAndCoveringTree *node, Resolved &resolved) {
  // Cleared before the null test, so that a null node leaves an empty stack and not the one of the
  // occurrence resolved before.
  resolved.stack.clear();
  ZORBaseUnknown *shown = nullptr;
  if (node) {
    node->GetVisualizedMatConnection(shown);
    node->GetStackOfMatConnection(resolved.stack);
  }
  resolved.shown = ZOROmxSR<ZORBaseUnknown>::Adopt(shown); // it carries a reference
}

} // namespace matvisu
