// The node-by-node part that both differential targets compare alike: a
// node's value and what decorates it, against the model's node.
#pragma once

#include "Expect.h"
#include "FuzzClient.h"
#include "NodeReader.h"
#include "TreeModel.h"

namespace zorfuzz {

/// Returns when `node` holds the object of `expected`, its core and its
/// covering stack; otherwise fails through ExpectAgreement with `sides`.
inline void CompareDecorations(const FuzzClient &client, NodeReader::Node *node,
                               const ModelNode &expected, const char *sides) {
  auto expect = [sides](bool holds, const char *what) {
    ExpectAgreement(holds, sides, what);
  };
  expect(ObjectOf(NodeReader::Value(node)) == expected.object, "node value");
  expect(NodeReader::HasCore(node) == expected.hasCore, "core decoration");
  if (expected.hasCore)
    expect(client.IndexOf(NodeReader::Core(node)) == expected.core, "core connection");
  expect(NodeReader::HasCovering(node) == !expected.coverings.empty(), "covered");
  expect(client.IndicesOf(NodeReader::Coverings(node)) == expected.coverings,
         "covering stack");
  const int current =
      expected.coverings.empty() ? kNullConnection : expected.coverings.back();
  expect(client.IndexOf(NodeReader::Covering(node)) == current, "current covering");
}

} // namespace zorfuzz
