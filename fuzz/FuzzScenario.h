// A client hierarchy and its material connections, decoded from fuzz bytes.
// Plain data: the fuzz client serves it to the library, the model reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorfuzz {

/// Stands for a null value (a null son, a null element of a path).
constexpr int kNullObject = -1;
/// Stands for a null connection.
constexpr int kNullConnection = -1;

/// How the values of an object answer GetIdentityHash.
enum class HashMode { Never, Always, EveryOtherValue };

struct FuzzObject {
  std::vector<int> sons;      // objects, kNullObject for a null son
  bool liesAboutSons = false; // HasSonValues answers the opposite of the truth
  bool validRoot = true;
  HashMode hashMode = HashMode::Never;
  bool oneValueObject = false; // every occurrence is the same value component
};

/// What GetMatConnections answers for one kind. The two vectors may differ
/// in length (a client error the build must report).
struct ConnectionList {
  std::vector<int> connections;        // connection indices or kNullConnection
  std::vector<std::vector<int>> paths; // objects, kNullObject for a null value
};

/// A branch the client inserts itself after the build, through the public
/// AddBranchWithDecoCovering or AddBranchWithDecoCore, null connection
/// allowed.
struct DirectBranch {
  bool covering = false;
  int connection = kNullConnection;
  std::vector<int> path;
};

struct FuzzScenario {
  std::vector<FuzzObject> objects;
  int rootObject = 0; // kNullObject: the build gets a null root value
  int connectionCount = 0;
  std::size_t hashModulo = 1; // small, so that different objects collide
  ConnectionList covering;
  ConnectionList core;
  std::vector<DirectBranch> directBranches;
};

/// What HasSonValues answers for `object`.
inline bool AnswersHasSonValues(const FuzzObject &object) {
  return object.sons.empty() == object.liesAboutSons;
}

/// Decodes any byte string into a scenario: a few dozen objects, mostly
/// acyclic with shared sub-objects, null sons, refused roots, now and then a
/// cycle, connection paths both valid and broken, a few branches inserted
/// directly, and now and then a wide object, whose many sons are looked up
/// by identity hash.
FuzzScenario DecodeScenario(const std::uint8_t *data, std::size_t size);

} // namespace zorfuzz
