#include "FuzzScenario.h"

namespace zorfuzz {
namespace {

constexpr int kMaxObjects = 32;
constexpr unsigned kMaxSons = 4;
constexpr unsigned kMaxConnectionsPerKind = 6;
constexpr unsigned kMaxPathSteps = 7;
constexpr unsigned kMaxDirectBranches = 4;
constexpr unsigned kMinWideLeaves = 24;
constexpr unsigned kMaxWideLeaves = 80;

/// Reads choices from the bytes; once they run out every choice is 0, so the
/// scenario ends without further sons, connections or branches.
class ByteReader {
public:
  ByteReader(const std::uint8_t *data, std::size_t size) : _Data(data), _Size(size) {}

  /// A number below `bound` (which must be positive).
  unsigned Next(unsigned bound) {
    return _Position < _Size ? _Data[_Position++] % bound : 0;
  }
  /// True once in `outOf` byte values.
  bool Rarely(unsigned outOf) { return Next(outOf) + 1 == outOf; }

private:
  const std::uint8_t *_Data;
  std::size_t _Size;
  std::size_t _Position = 0;
};

/// Sons point forward (a shared, acyclic hierarchy) except, rarely, to any
/// object, which can close a cycle or make an object its own son.
int DecodeSon(ByteReader &reader, int father, int objectCount) {
  if (reader.Rarely(12))
    return kNullObject;
  if (reader.Rarely(32))
    return static_cast<int>(reader.Next(objectCount));
  if (father + 1 == objectCount)
    return kNullObject;
  const int ahead = objectCount - father - 1;
  return father + 1 + static_cast<int>(reader.Next(ahead));
}

FuzzObject DecodeObject(ByteReader &reader, int index, int objectCount) {
  FuzzObject object;
  const unsigned sonCount = reader.Next(kMaxSons);
  for (unsigned son = 0; son < sonCount; ++son)
    object.sons.push_back(DecodeSon(reader, index, objectCount));
  object.liesAboutSons = reader.Rarely(8);
  object.validRoot = !reader.Rarely(8);
  object.hashMode = static_cast<HashMode>(reader.Next(3));
  object.oneValueObject = reader.Rarely(6);
  return object;
}

/// A path that follows the hierarchy from the root object down.
std::vector<int> DecodeValidPath(ByteReader &reader, const FuzzScenario &scenario) {
  std::vector<int> path{0};
  const unsigned steps = reader.Next(kMaxPathSteps);
  for (unsigned step = 0; step < steps; ++step) {
    std::vector<int> sons;
    for (int son : scenario.objects[path.back()].sons)
      if (son != kNullObject)
        sons.push_back(son);
    if (sons.empty())
      break;
    path.push_back(sons[reader.Next(static_cast<unsigned>(sons.size()))]);
  }
  return path;
}

/// A valid path, or one broken in one of the ways a client gets it wrong.
std::vector<int> DecodePath(ByteReader &reader, const FuzzScenario &scenario) {
  const unsigned breakage = reader.Next(12);
  std::vector<int> path = DecodeValidPath(reader, scenario);
  const int objectCount = static_cast<int>(scenario.objects.size());
  const std::size_t position = reader.Next(static_cast<unsigned>(path.size()));
  switch (breakage) {
  case 7: // a null value inside (or first)
    path[position] = kNullObject;
    break;
  case 8: // a wrong first value
    path[0] = static_cast<int>(reader.Next(objectCount));
    break;
  case 9: // a value repeated from its father
    path.insert(path.begin() + position + 1, path[position]);
    break;
  case 10: // a son the hierarchy does not have
    path.insert(path.begin() + position + 1, static_cast<int>(reader.Next(objectCount)));
    break;
  case 11:
    path.clear();
    break;
  default:
    break;
  }
  return path;
}

/// A connection index, or now and then kNullConnection.
int DecodeConnection(ByteReader &reader, const FuzzScenario &scenario) {
  return static_cast<int>(reader.Next(scenario.connectionCount + 1)) - 1;
}

ConnectionList DecodeConnections(ByteReader &reader, const FuzzScenario &scenario) {
  ConnectionList list;
  const unsigned count = reader.Next(kMaxConnectionsPerKind + 1);
  for (unsigned entry = 0; entry < count; ++entry) {
    list.connections.push_back(DecodeConnection(reader, scenario));
    list.paths.push_back(DecodePath(reader, scenario));
  }
  if (reader.Rarely(16))
    list.connections.push_back(DecodeConnection(reader, scenario));
  else if (reader.Rarely(16))
    list.paths.push_back(DecodePath(reader, scenario));
  return list;
}

DirectBranch DecodeDirectBranch(ByteReader &reader, const FuzzScenario &scenario) {
  DirectBranch branch;
  branch.covering = reader.Next(2) == 1;
  branch.connection = DecodeConnection(reader, scenario);
  branch.path = DecodePath(reader, scenario);
  return branch;
}

/// Gives an object (often the root's) many more sons, leaves made for it,
/// with some nulls and repeats: enough for the tree to look sons up by
/// identity hash. Decoded last, so that inputs written before it keep their
/// meaning.
void DecodeWideObject(ByteReader &reader, FuzzScenario &scenario) {
  const unsigned objectCount = static_cast<unsigned>(scenario.objects.size());
  const unsigned father = reader.Rarely(2) ? reader.Next(objectCount) : 0;
  const unsigned leafCount =
      kMinWideLeaves + reader.Next(kMaxWideLeaves - kMinWideLeaves);
  std::vector<int> sons;
  for (unsigned leaf = 0; leaf < leafCount; ++leaf) {
    FuzzObject object;
    object.hashMode = static_cast<HashMode>(reader.Next(3));
    scenario.objects.push_back(object);
    sons.push_back(static_cast<int>(scenario.objects.size()) - 1);
    if (reader.Rarely(8))
      sons.push_back(kNullObject);
    if (reader.Rarely(8))
      sons.push_back(sons[reader.Next(static_cast<unsigned>(sons.size()))]);
  }
  std::vector<int> &fatherSons = scenario.objects[father].sons;
  fatherSons.insert(fatherSons.end(), sons.begin(), sons.end());
}

} // namespace

FuzzScenario DecodeScenario(const std::uint8_t *data, std::size_t size) {
  ByteReader reader(data, size);
  FuzzScenario scenario;
  const int objectCount = 2 + static_cast<int>(reader.Next(kMaxObjects - 1));
  for (int index = 0; index < objectCount; ++index)
    scenario.objects.push_back(DecodeObject(reader, index, objectCount));
  scenario.rootObject = reader.Rarely(32) ? kNullObject : 0;
  scenario.connectionCount = 1 + static_cast<int>(reader.Next(6));
  scenario.hashModulo = 1 + reader.Next(8);
  scenario.covering = DecodeConnections(reader, scenario);
  scenario.core = DecodeConnections(reader, scenario);
  const unsigned directCount = reader.Next(kMaxDirectBranches);
  for (unsigned branch = 0; branch < directCount; ++branch)
    scenario.directBranches.push_back(DecodeDirectBranch(reader, scenario));
  if (reader.Rarely(3))
    DecodeWideObject(reader, scenario);
  return scenario;
}

} // namespace zorfuzz
