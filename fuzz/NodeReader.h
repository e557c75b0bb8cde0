// The protected state of any node, for the fuzz targets' comparisons.
#pragma once

#include <vector>

#include "FuzzClient.h"
#include "ZORMatCoreAndCoveringTree.h"

namespace zorfuzz {

/// Reads the protected state of any node, as a class derived from the tree
/// may.
class NodeReader : public ZORMatCoreAndCoveringTree {
public:
  using Node = ZORMatCoreAndCoveringTree;
  static const std::vector<ZOROmxSR<ZORMatTreeStructure>> &Sons(Node *node) {
    return node->*(&NodeReader::_Sons);
  }
  static ZORMatTreeStructure *Father(Node *node) {
    return node->*(&NodeReader::_pFather);
  }
  static ZORMatTreeValue *Value(Node *node) {
    return (node->*(&NodeReader::_spTValue)).get();
  }
  static bool HasCore(Node *node) { return node->*(&NodeReader::_HasDeco) != 0; }
  static ZORBaseUnknown *Core(Node *node) {
    return (node->*(&NodeReader::_spDeco)).get();
  }
  static bool HasCovering(Node *node) { return node->*(&NodeReader::_HasCovering) != 0; }
  static const ConnectionVector &Coverings(Node *node) {
    return node->*(&NodeReader::_CoveringStack);
  }
  static ZORBaseUnknown *Covering(Node *node) {
    return (node->*(&NodeReader::_spCovering)).get();
  }
};

} // namespace zorfuzz
