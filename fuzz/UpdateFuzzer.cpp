// Differential fuzz target of the tree updates: a scenario decoded from the
// first part of the input is built by the library, then an edit script
// decoded from the rest changes the scenario step by step, each step told to
// the tree through an update. After every step the tree must answer as the
// model built anew over the changed scenario, sons in any order, and every
// component must be released in the end.
#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "CompareDecorations.h"
#include "Expect.h"
#include "FuzzClient.h"
#include "NodeReader.h"
#include "TreeModel.h"

namespace zorfuzz {
namespace {

/// Every step compares every node's answers: trees stay small.
constexpr std::size_t kNodeLimit = 300;
// A step uses up at least one byte, so this also limits a run to 48 steps.
constexpr std::size_t kMostScriptBytes = 48;
constexpr unsigned kMostListed = 3;
// Counts the steps below the root, so a decoded path holds at most eight objects.
constexpr std::size_t kMostPathSteps = 7;

constexpr const char *kSides = "updated tree and model";

void Expect(bool holds, const char *what) { ExpectAgreement(holds, kSides, what); }

/// Reads choices from the script bytes; 0 once they run out.
class ScriptReader {
public:
  // The bytes are not copied, so they must outlive the reader.
  ScriptReader(const std::uint8_t *data, std::size_t size) : _Data(data), _Size(size) {}
  bool AtEnd() const { return _Position >= _Size; }
  // Maps one byte to 0 up to bound - 1 by remainder: byte 7 with bound 3 gives 1. A bound of 0
  // gives 0 without using up a byte, while a bound of 1 also gives 0 but does use one.
  unsigned Next(unsigned bound) {
    return bound == 0 || AtEnd() ? 0 : _Data[_Position++] % bound;
  }

private:
  const std::uint8_t *_Data;
  std::size_t _Size;
  std::size_t _Position = 0;
};

using Node = NodeReader::Node;

/// Whether the path follows the hierarchy from the root and goes through:
/// the contract of the updates.
bool FollowsHierarchy(const FuzzScenario &scenario, const std::vector<int> &path) {
  if (path.empty() || path[0] != scenario.rootObject)
    return false;
  for (std::size_t index = 0; index + 1 < path.size(); ++index) {
    const std::vector<int> &sons = scenario.objects[path[index]].sons;
    // Null is refused before the next round could use it as an index into `objects`. A step from
    // an object to itself is refused even when the object lists itself: if object 0 has sons {0,
    // 2}, the path {0, 2} passes, but {0, 0} and {0, 3} do not.
    if (path[index + 1] == kNullObject || path[index + 1] == path[index] ||
        std::find(sons.begin(), sons.end(), path[index + 1]) == sons.end())
      return false;
  }
  return true;
}

void KeepFollowingPaths(const FuzzScenario &scenario, ConnectionList &list) {
  ConnectionList kept;
  // Entries without a partner are dropped: five connections with three paths leave at most three
  // pairs. The pairs that stay keep their relative order, which matters because a node's coverings
  // are ordered by age.
  const std::size_t count = std::min(list.connections.size(), list.paths.size());
  for (std::size_t index = 0; index < count; ++index)
    if (FollowsHierarchy(scenario, list.paths[index])) {
      kept.connections.push_back(list.connections[index]);
      kept.paths.push_back(list.paths[index]);
    }
  list = kept;
}

/// The scenario within the updates' contract: a usable root, vectors in
/// step, paths that follow the hierarchy, no branches beside the lists.
bool MakeUpdatable(FuzzScenario &scenario) {
  // Tested before anything is changed, so a refused scenario stays as it was decoded.
  if (scenario.rootObject != 0 || !scenario.objects[0].validRoot)
    return false;
  // No step of the script fills this list again, so the models built later have no direct branches
  // either.
  scenario.directBranches.clear();
  KeepFollowingPaths(scenario, scenario.covering);
  KeepFollowingPaths(scenario, scenario.core);
  return true;
}

/// Compares the tree with the model, matching sons by object (sons of one
/// node hold different objects), and every query; lists that follow son
/// order are compared sorted.
class UnorderedComparison {
public:
  UnorderedComparison(FuzzClient &client, const TreeModel &model, Node *root)
      : _Client(client), _Model(model), _Nodes(model.Nodes().size(), nullptr) {
    // Must come before the queries: this walk fills `_Nodes`, through which CompareQueries turns a
    // model index into a tree node.
    CompareNode(root, 0);
    for (std::size_t index = 0; index < _Nodes.size(); ++index)
      CompareQueries(static_cast<int>(index));
  }

private:
  void CompareNode(Node *node, int index) {
    const ModelNode &expected = _Model.Nodes()[index];
    _Nodes[index] = node;
    CompareDecorations(_Client, node, expected, kSides);
    const auto &sons = NodeReader::Sons(node);
    // Equal counts, together with sons of distinct objects that each find a partner below, make
    // the matching one to one, so every model node gets its tree node.
    Expect(sons.size() == expected.sons.size(), "son count");
    for (const ZOROmxSR<ZORMatTreeStructure> &son : sons) {
      auto *sonNode = dynamic_cast<Node *>(son.get());
      Expect(sonNode && NodeReader::Father(sonNode) == node, "son's father");
      const int object = ObjectOf(NodeReader::Value(sonNode));
      // The position among the sons cannot be used, since an update may place a son elsewhere than
      // a fresh build does. The index found is the model node that the recursion goes on with.
      const auto match =
          std::find_if(expected.sons.begin(), expected.sons.end(), [&](int modelSon) {
            return _Model.Nodes()[modelSon].object == object;
          });
      Expect(match != expected.sons.end(), "son of the model's");
      CompareNode(sonNode, *match);
    }
  }

  void CompareQueries(int index) {
    Node *node = _Nodes[index];
    ZORBaseUnknown *shown = nullptr;
    node->GetVisualizedMatConnection(shown);
    // Takes over the reference that came with `shown`, so that it is still valid in the comparison
    // below and does not count as a component left alive at the end.
    const auto held = ZOROmxSR<ZORBaseUnknown>::Adopt(shown);
    Expect(_Client.IndexOf(shown) == _Model.Visualized(index), "visualised connection");
    ConnectionVector stack;
    node->GetStackOfMatConnection(stack);
    Expect(_Client.IndicesOf(stack) == _Model.Stack(index), "connection stack");
    // The tree answers with a number and the model with a bool, so the number is first reduced to
    // zero or nonzero.
    Expect((node->IsFullyMaterialized() != 0) == _Model.IsFullyMaterialized(index),
           "IsFullyMaterialized");
    {
      ValueVector values;
      ConnectionVector connections;
      node->GetAllDecosValuesInTree(values, connections);
      Expect(Sorted(_Client.PairsOf(values, connections)) ==
                 Sorted(_Model.DecosInTree(index)),
             "GetAllDecosValuesInTree");
    }
    {
      ValueVector values;
      node->GetAllValuesUnderDeco(values);
      std::vector<int> objects;
      for (const ZOROmxSR<ZORMatTreeValue> &value : values)
        objects.push_back(ObjectOf(value.get()));
      Expect(Sorted(objects) == Sorted(_Model.ObjectsUnderDeco(index)),
             "GetAllValuesUnderDeco");
    }
    {
      ValueVector values;
      ConnectionVector connections;
      const HRESULT result = node->GetDecoAndUpperNonDecoTrees(values, connections);
      ObjectConnections expected;
      // The lists are compared after a failure as well, so whatever the tree leaves in them for a
      // node without value must also match.
      const bool succeeds = _Model.DecoAndUpperNonDeco(index, expected);
      Expect(result == (succeeds ? S_OK : E_FAIL), "GetDecoAndUpperNonDecoTrees result");
      Expect(Sorted(_Client.PairsOf(values, connections)) == Sorted(expected),
             "GetDecoAndUpperNonDecoTrees");
    }
    {
      std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves;
      ValueVector values;
      node->GetLeaves(leaves, values);
      std::vector<Node *> found;
      for (const auto &leaf : leaves)
        found.push_back(dynamic_cast<Node *>(leaf.get()));
      // Model leaves are translated to tree nodes, so the comparison is by node identity.
      // Comparing objects would miss a mix-up between two leaves that hold the same object in
      // different places.
      std::vector<Node *> expected;
      for (int leaf : _Model.Leaves(index))
        expected.push_back(_Nodes[leaf]);
      Expect(Sorted(found) == Sorted(expected), "GetLeaves");
    }
    const int object = _Model.Nodes()[index].object;
    const ZOROmxSR<ZORMatTreeValue> value = _Client.MakeValue(object);
    Expect(node->FindTreeOfValue(value.get()) == node,
           "FindTreeOfValue of its own value");
    // An object can occur in several places, and which one is found first depends on the order of
    // sons. From the root, therefore, only the object of the node found is checked, not the node
    // itself.
    ZORMatTreeStructure *fromRoot = _Nodes[0]->FindTreeOfValue(value.get());
    Expect(fromRoot &&
               ObjectOf(NodeReader::Value(dynamic_cast<Node *>(fromRoot))) == object,
           "FindTreeOfValue from the root");
  }

  // Takes its argument by value, so the caller's list keeps its order.
  template <class T> static std::vector<T> Sorted(std::vector<T> items) {
    std::sort(items.begin(), items.end());
    return items;
  }

  FuzzClient &_Client;
  const TreeModel &_Model;
  std::vector<Node *> _Nodes;
};

/// Applies a decoded edit script to the scenario and, through updates, to
/// the tree; compares after every step.
class UpdateScript {
public:
  UpdateScript(FuzzScenario &scenario, ScriptReader &reader)
      : _Scenario(scenario), _Reader(reader), _Client(scenario) {}

  void Run() {
    if (!_Model.Build(_Scenario, kNodeLimit))
      return;
    // A new node starts with one reference, which the smart pointer takes over without adding
    // another.
    _Tree = ZOROmxSR<Node>::Adopt(new Node);
    const ZOROmxSR<ZORMatTreeValue> rootValue = _Client.MakeValue(_Scenario.rootObject);
    Expect(_Tree->BuildTree(rootValue.get()) == S_OK, "BuildTree result");
    UnorderedComparison(_Client, _Model, _Tree.get());
    // Ends for any input, because the first choice in Step uses up a byte whenever one is left.
    while (!_Reader.AtEnd()) {
      // Describes the tree as it stands before the edit. ChangeSons needs it to find the nodes to
      // resynchronise, since by then the scenario already holds the new sons.
      const TreeModel before = _Model;
      Step(before);
      // The tree already has the update at this point; only its comparison is skipped. The tree is
      // still released and the live components are still counted.
      if (!_Model.Build(_Scenario, kNodeLimit))
        return; // too big to be worth the time
      UnorderedComparison(_Client, _Model, _Tree.get());
    }
  }

private:
  ValueVector Values(const std::vector<int> &objects) {
    ValueVector values;
    for (int object : objects)
      values.push_back(_Client.MakeValue(object));
    return values;
  }

  std::vector<int> DecodePath() {
    // Each further step costs two bytes, one to go on and one to pick the son. If the root's sons
    // are {2, null, 4}, bytes 1 and 5 go on and pick 5 % 2 = 1 of {2, 4}, which is object 4; a
    // following 8 ends the path, since 8 % 4 is 0.
    std::vector<int> path{_Scenario.rootObject};
    // Longer paths add nothing but deeper walks around cycles of objects.
    while (path.size() <= kMostPathSteps && _Reader.Next(4) != 0) {
      // Leaves out the sons that FollowsHierarchy would refuse, so a decoded path always keeps to
      // the contract of the updates.
      std::vector<int> sons;
      for (int son : _Scenario.objects[path.back()].sons)
        if (son != kNullObject && son != path.back())
          sons.push_back(son);
      if (sons.empty())
        break;
      path.push_back(sons[_Reader.Next(static_cast<unsigned>(sons.size()))]);
    }
    return path;
  }

  int DecodeConnection() {
    // Gives -1 up to connectionCount - 1: with three connections, bytes 0, 1, 2 and 3 give -1, 0,
    // 1 and 2. A script that has run out gives -1.
    return static_cast<int>(_Reader.Next(_Scenario.connectionCount + 1)) - 1;
  }

  ConnectionVector Components(const std::vector<int> &indices) {
    ConnectionVector components;
    for (int index : indices)
      components.emplace_back(_Client.Connection(index));
    return components;
  }

  // Adds to both vectors at once, because a connection and its path are paired by index alone.
  static void Append(ConnectionList &list, int connection, const std::vector<int> &path) {
    list.connections.push_back(connection);
    list.paths.push_back(path);
  }

  // Drops every entry of exactly this path and appends the new connections as its newest ones, in
  // the given order. An empty `connections` leaves the path with none; entries of other paths,
  // longer ones included, stay in order.
  static void Replace(ConnectionList &list, const std::vector<int> &path,
                      const std::vector<int> &connections) {
    ConnectionList kept;
    for (std::size_t index = 0; index < list.paths.size(); ++index)
      if (list.paths[index] != path)
        Append(kept, list.connections[index], list.paths[index]);
    for (int connection : connections)
      Append(kept, connection, path);
    list = kept;
  }

  void Step(const TreeModel &before) {
    ZORMatTreeStructure *changed = nullptr;
    switch (_Reader.Next(8)) {
    case 0: {
      const std::vector<int> path = DecodePath();
      const int connection = DecodeConnection();
      Append(_Scenario.core, connection, path);
      Expect(SUCCEEDED(_Tree->AddCoreConnection(
                 Values(path), _Client.Connection(connection), &changed)),
             "AddCoreConnection result");
      break;
    }
    case 1: {
      const std::vector<int> path = DecodePath();
      const int connection = DecodeConnection();
      Append(_Scenario.covering, connection, path);
      Expect(SUCCEEDED(_Tree->AddCoveringConnection(
                 Values(path), _Client.Connection(connection), &changed)),
             "AddCoveringConnection result");
      break;
    }
    case 2:
      SetConnections(changed);
      break;
    case 3:
      ChangeSons(before);
      break;
    case 6:
      SetOwnCore(before, false);
      break;
    case 7:
      SetOwnCore(before, true);
      break;
    case 4:
      ChangeConnectionsSilently();
      Expect(_Tree->ResyncAllConnections(&changed) == S_OK,
             "ResyncAllConnections result");
      break;
    default:
      Expect(_Tree->ResyncAllConnections(&changed) == S_OK,
             "ResyncAllConnections result");
      Expect(changed == nullptr, "a resynchronisation without change reports a change");
      break;
    }
  }

  void SetConnections(ZORMatTreeStructure *&changed) {
    const std::vector<int> path = DecodePath();
    std::vector<int> lists[2]; // cores, coverings
    // Both lists are decoded before the kind of update is known, so the kind does not alter how
    // many bytes they take. A list may be empty or name a connection twice.
    for (std::vector<int> &list : lists)
      for (unsigned count = _Reader.Next(kMostListed + 1); count > 0; --count)
        list.push_back(DecodeConnection());
    // 0 replaces the cores alone, 1 the coverings alone and 2 both. The list that is not chosen
    // must leave the scenario as it is, because the tree is not told of it.
    const unsigned kinds = _Reader.Next(3);
    if (kinds != 1)
      Replace(_Scenario.core, path, lists[0]);
    if (kinds != 0)
      Replace(_Scenario.covering, path, lists[1]);
    const HRESULT result =
        kinds == 0
            ? _Tree->SetCoreConnections(Values(path), Components(lists[0]), &changed)
        : kinds == 1
            ? _Tree->SetCoveringConnections(Values(path), Components(lists[1]), &changed)
            : _Tree->SetConnections(Values(path), Components(lists[0]),
                                    Components(lists[1]), &changed);
    Expect(SUCCEEDED(result), "SetConnections result");
  }

  /// As a client whose instances may carry cores of their own: an object's
  /// core, or the core of one father-son link, changes, and every node it
  /// reaches gets the object's core then the link's, the last one winning.
  /// Each node of the decoded path's end (or of its link) is set, with the
  /// decoded path, which may have no node yet.
  void SetOwnCore(const TreeModel &before, bool ofLink) {
    const std::vector<int> path = DecodePath();
    if (ofLink && path.size() < 2)
      return;
    const int object = path.back(), father = ofLink ? path[path.size() - 2] : -1;
    const int connection = DecodeConnection();
    if (ofLink)
      _LinkCores[{father, object}] = connection;
    else
      _ObjectCores[object] = connection;
    std::vector<std::vector<int>> paths;
    for (std::vector<int> &occurrence : Occurrences(before, object))
      if (!ofLink ||
          (occurrence.size() >= 2 && occurrence[occurrence.size() - 2] == father))
        paths.push_back(std::move(occurrence));
    if (std::find(paths.begin(), paths.end(), path) == paths.end())
      paths.push_back(path);
    for (const std::vector<int> &occurrence : paths) {
      const std::vector<int> cores = CoresAt(occurrence);
      Replace(_Scenario.core, occurrence, cores);
      Expect(SUCCEEDED(_Tree->SetCoreConnections(Values(occurrence), Components(cores))),
             "SetCoreConnections of own cores result");
    }
  }

  /// The object's core, then its link's, those set (a null one included).
  std::vector<int> CoresAt(const std::vector<int> &path) const {
    std::vector<int> cores;
    const auto own = _ObjectCores.find(path.back());
    if (own != _ObjectCores.end())
      cores.push_back(own->second);
    if (path.size() >= 2) {
      const auto link = _LinkCores.find({path[path.size() - 2], path.back()});
      if (link != _LinkCores.end())
        cores.push_back(link->second);
    }
    return cores;
  }

  /// One object gains or loses a son; connections that went through a son
  /// it no longer has are dropped; every node of the object is then
  /// resynchronised, alone or with its subtree.
  void ChangeSons(const TreeModel &before) {
    const int object =
        static_cast<int>(_Reader.Next(static_cast<unsigned>(_Scenario.objects.size())));
    std::vector<int> &sons = _Scenario.objects[object].sons;
    // An object without sons always gains one, and no byte is spent on the choice.
    if (!sons.empty() && _Reader.Next(2) == 0) {
      sons.erase(sons.begin() + _Reader.Next(static_cast<unsigned>(sons.size())));
    } else {
      const int added =
          static_cast<int>(_Reader.Next(static_cast<unsigned>(_Scenario.objects.size())));
      // The bound is one more than the number of sons so that the new one can also go last: two
      // sons give positions 0, 1 and 2. The object added may already be among them.
      sons.insert(sons.begin() + _Reader.Next(static_cast<unsigned>(sons.size()) + 1),
                  added);
    }
    // Must follow the edit and precede the updates. If object 0 loses its only entry for son 2, a
    // connection at {0, 2, 5} goes while one at {0, 1} stays.
    KeepFollowingPaths(_Scenario, _Scenario.covering);
    KeepFollowingPaths(_Scenario, _Scenario.core);
    const bool wholeSubtree = _Reader.Next(2) == 1;
    // Fathers come before their sons in the model, so when an object occurs below itself the upper
    // node is resynchronised first.
    for (const std::vector<int> &occurrence : Occurrences(before, object)) {
      const HRESULT result = wholeSubtree ? _Tree->ResyncSubtree(Values(occurrence))
                                          : _Tree->ResyncSons(Values(occurrence));
      // Any success code will do: resynchronising an upper occurrence may already have removed the
      // one that this path leads to.
      Expect(SUCCEEDED(result), "resynchronisation result");
    }
  }

  /// The paths of the nodes of `object` in the tree before the change.
  static std::vector<std::vector<int>> Occurrences(const TreeModel &model, int object) {
    std::vector<std::vector<int>> paths;
    const std::vector<ModelNode> &nodes = model.Nodes();
    for (const ModelNode &node : nodes) {
      if (node.object != object)
        continue;
      std::vector<int> path;
      // Climbs from the node to the root, then turns the result round: a node of object 4 under 1
      // under 0 collects {4, 1, 0} and yields {0, 1, 4}.
      for (const ModelNode *at = &node;; at = &nodes[at->father]) {
        path.push_back(at->object);
        if (at->father < 0)
          break;
      }
      std::reverse(path.begin(), path.end());
      paths.push_back(path);
    }
    return paths;
  }

  void ChangeConnectionsSilently() {
    ConnectionList &list = _Reader.Next(2) == 0 ? _Scenario.core : _Scenario.covering;
    // Makes one to three edits to a single list. The tree is given neither paths nor connections
    // for them; Step only calls ResyncAllConnections afterwards.
    for (unsigned changes = 1 + _Reader.Next(3); changes > 0; --changes) {
      const unsigned choice = _Reader.Next(3);
      const std::size_t count = list.paths.size();
      if (choice == 0 && count > 0) {
        const std::size_t gone = _Reader.Next(static_cast<unsigned>(count));
        // The same index goes from both vectors, or all later connections would move to the wrong
        // paths.
        list.paths.erase(list.paths.begin() + static_cast<long>(gone));
        list.connections.erase(list.connections.begin() + static_cast<long>(gone));
      } else if (choice == 1 && count >= 2) {
        // Swapping whole pairs changes only the order of the list, and with it the age of
        // connections that share a path.
        const std::size_t one = _Reader.Next(static_cast<unsigned>(count));
        const std::size_t other = _Reader.Next(static_cast<unsigned>(count));
        std::swap(list.paths[one], list.paths[other]);
        std::swap(list.connections[one], list.connections[other]);
      } else {
        // Also the fallback when the list is too short to remove from or to swap in.
        Append(list, DecodeConnection(), DecodePath());
      }
    }
  }

  FuzzScenario &_Scenario;
  ScriptReader &_Reader;
  FuzzClient _Client;
  std::map<int, int> _ObjectCores;               // object -> connection
  std::map<std::pair<int, int>, int> _LinkCores; // (father, son) -> connection
  TreeModel _Model;
  ZOROmxSR<Node> _Tree;
};

} // namespace
} // namespace zorfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace zorfuzz;
  // The script is the input's tail, the scenario what comes before it.
  const std::size_t scriptSize = std::min(size / 2, kMostScriptBytes);
  // The script gets at most half of the input: 30 bytes split into 15 and 15, while 200 split into
  // 152 for the scenario and 48 for the script.
  FuzzScenario scenario = DecodeScenario(data, size - scriptSize);
  // Returning -1 tells libFuzzer to keep this input out of the corpus.
  if (!MakeUpdatable(scenario))
    return -1;
  ScriptReader reader(data + size - scriptSize, scriptSize);
  // A baseline, so that components alive before the script do not count against it.
  const std::size_t liveAtStart = ZORCountLiveComponents();
  {
    // The inner scope destroys the script, and with it the client and the tree, before the
    // components are counted again.
    UpdateScript script(scenario, reader);
    script.Run();
  }
  Expect(ZORCountLiveComponents() == liveAtStart, "components left alive");
  return 0;
}
