// The floors of a build: what an implementation must ask of the client, and
// one minimal node per node of the tree, with no look-up and no reference
// counting. Everything a floor made stays alive until it is released, as a
// build's nodes hold their values until the tree is released.
#pragma once

#include <vector>

#include "BenchClient.h"

namespace zorbench {

struct MinimalNode;

/// What a floor made: the client's connections and paths, and the minimal
/// nodes with the values they hold.
struct Floor {
  Floor() = default;
  Floor(const Floor &) = delete;
  Floor &operator=(const Floor &) = delete;
  /// Frees the nodes, then the connections and paths.
  ~Floor();
  /// Releases the connections and paths alone, as a build must before it
  /// returns: the values the nodes hold stay.
  void ReleaseConnectionsAndPaths();

  std::vector<ZOROmxSR<ZORBaseUnknown>> coverings, cores;
  std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> coveringPaths, corePaths;
  MinimalNode *root = nullptr;
};

/// Asks the root value for both kinds of connections, then asks every
/// object that a covering tree holds for its son values once, making one
/// minimal node per such object (the model says which objects).
void BuildFloor(const BenchClient &client, ZORMatTreeValue *rootValue, Floor &floor);

/// The tree's own floor: asks the root value for both kinds of connections,
/// makes one minimal node per object of their paths, then asks for son
/// values only the objects at or below a decorated one, making one minimal
/// node per son that has none yet (found by its object's number).
void BuildOwnFloor(const BenchClient &client, ZORMatTreeValue *rootValue, Floor &floor);

} // namespace zorbench
