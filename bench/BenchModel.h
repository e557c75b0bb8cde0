// Synthetic product structures for the benchmarks: a hierarchy of objects
// by number (0 is the root) and the material connections that end on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorbench {

using ObjectId = std::uint32_t;

struct BenchModel {
  std::string name;
  /// Sons of each object, in order.
  std::vector<std::vector<ObjectId>> sons;
  /// Father of each object; the root's is itself.
  std::vector<ObjectId> father;
  /// Depth of each object (the root is at 0).
  std::vector<std::uint32_t> depth;
  /// Objects on which a covering or a core connection ends, in the order
  /// the client hands the connections out.
  std::vector<ObjectId> coveringTargets;
  std::vector<ObjectId> coreTargets;
  /// Whether each object gets a node in a covering tree built from the root:
  /// every object on a connection's path, and everything below the first
  /// decorated object of a line of descent.
  std::vector<bool> inTree;
  std::size_t nodeCount = 0;
  /// The decorated objects without a decorated ancestor: a build asks for
  /// son values only at and below them.
  std::vector<ObjectId> decoratedTops;

  /// The objects from the root down to `object`, both included.
  std::vector<ObjectId> PathTo(ObjectId object) const;
};

/// Fan-out `fanOut`, leaves at `depth`; a core on every other leaf and a
/// covering on every fourth first-level assembly.
BenchModel MakeBalanced(std::uint32_t fanOut, std::uint32_t depth);
/// One assembly of `count` instances, each with a core.
BenchModel MakeFlat(std::uint32_t count);
/// A chain of `length` objects below the root, a covering on the first one
/// and a core on the last one.
BenchModel MakeChain(std::uint32_t length);

} // namespace zorbench
