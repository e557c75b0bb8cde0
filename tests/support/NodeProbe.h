// Reads the protected state of tree nodes, as a class derived from the trees
// may, so that tests can check what a build or a query left behind.
#pragma once

#include <string>
#include <vector>

#include "TestHierarchy.h"

namespace zortest {

/// Static readers of any node's members; nothing is changed and no
/// reference is added.
class NodeProbe : public ZORMatCoreAndCoveringTree {
public:
  static const std::vector<ZOROmxSR<ZORMatTreeStructure>> &
  Sons(ZORMatTreeStructure *node) {
    return node->*(&NodeProbe::_Sons);
  }
  static ZORMatTreeStructure *Father(ZORMatTreeStructure *node) {
    return node->*(&NodeProbe::_pFather);
  }
  /// The son of `node` that its look-up finds for `value`, as the tree's own
  /// insertions look it up; no reference is kept.
  static ZORMatTreeStructure *LocateSon(ZORMatTreeStructure *node,
                                        ZORMatTreeValue *value) {
    return ZOROmxSR<ZORMatTreeStructure>::Adopt(
               (node->*(&NodeProbe::LocateSonOfValue))(value))
        .get();
  }
  static ZORMatTreeValue *Value(ZORMatTreeStructure *node) {
    return (node->*(&NodeProbe::_spTValue)).get();
  }
  static unsigned char HasDeco(ZORMatCoreTree *node) {
    return node->*(&NodeProbe::_HasDeco);
  }
  static unsigned char HasCovering(ZORMatCoreAndCoveringTree *node) {
    return node->*(&NodeProbe::_HasCovering);
  }
  static ZORBaseUnknown *Covering(ZORMatCoreAndCoveringTree *node) {
    return (node->*(&NodeProbe::_spCovering)).get();
  }
  static const ConnectionVector &CoveringStack(ZORMatCoreAndCoveringTree *node) {
    return node->*(&NodeProbe::_CoveringStack);
  }
  static unsigned char OnWayToRoot(ZORMatTreeStructure *node, ZORMatTreeValue *value) {
    return (node->*(&NodeProbe::IsValueOnWayToRoot))(value);
  }
};

/// The subtree of `node` as "name(son,son)", by the values' display names
/// ("" for a node without value); with `markDecorated`, a '*' follows each
/// node whose IsDeco answers yes. A test reads the expected tree at a glance.
inline std::string ShapeOf(ZORMatTreeStructure *node, bool markDecorated = false) {
  std::string shape;
  if (ZORMatTreeValue *value = NodeProbe::Value(node)) {
    ZORUnicodeString name;
    value->GetDisplayName(name);
    shape = name.ConvertToUtf8();
  }
  auto *core = dynamic_cast<ZORMatCoreTree *>(node);
  if (markDecorated && core && core->IsDeco())
    shape += '*';
  const auto &sons = NodeProbe::Sons(node);
  for (std::size_t index = 0; index < sons.size(); ++index) {
    shape += index == 0 ? '(' : ',';
    shape += ShapeOf(sons[index].get(), markDecorated);
  }
  return sons.empty() ? shape : shape + ')';
}

} // namespace zortest
