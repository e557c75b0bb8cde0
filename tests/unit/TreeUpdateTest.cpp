// Updates of a built tree against a new build over the changed model: random
// hierarchies with shared objects, random connections and random edit
// scripts. After every edit the updated tree must equal a new build, node for
// node and answer for answer; each update must ask the client about the part
// it changed only, and must say truly where answers may have changed.
#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "NamedConnections.h"
#include "NodeProbe.h"
#include "TestHierarchy.h"

namespace zortest {
namespace {

using Names = std::vector<std::string>;
using Tree = ZORMatCoreAndCoveringTree;

// One decoration the client reports: `kind` is kCore or kCovering, and `path` runs from the root
// object to the decorated one, both included. A path of "o00" alone is allowed and decorates the
// root.
struct Connection {
  std::string kind;
  std::string name; // "" for a null connection
  Names path;
};

// The client's model as the edits change it.
struct Model {
  // Every object named as a son must have an entry of its own, because the walks look sons up with
  // `at`, which throws on a missing key. Edits change the lists but never remove an object.
  std::map<std::string, Names> sons; // every object, leaves with no sons
  std::vector<Connection> connections;
  std::set<std::string> liars; // HasSonValues answers no

  // Serves the whole model again after each edit, so it relies on Add putting the new son list in
  // place of the old. Connections are cleared first, then added in model order; without the
  // clearing, those of earlier edits would pile up.
  void ServeTo(TestHierarchy &hierarchy, NamedConnections &named) const {
    for (const auto &[object, objectSons] : sons)
      hierarchy.Add(object, objectSons);
    for (const std::string &liar : liars)
      hierarchy.AnswerHasSonValues(liar, false);
    hierarchy.ClearConnections(kCore);
    hierarchy.ClearConnections(kCovering);
    for (const Connection &connection : connections)
      hierarchy.Connect(connection.kind,
                        connection.name.empty() ? nullptr : named.Get(connection.name),
                        connection.path);
  }

  // Every path from the root down to `object`.
  std::vector<Names> Occurrences(const std::string &object) const {
    std::vector<Names> found;
    // Depth-first walk over one shared path that is pushed and popped, so a shared object is found
    // once for each way down to it. It ends because an object's sons always have higher numbers
    // than the object.
    std::function<void(Names &)> walk = [&](Names &path) {
      if (path.back() == object)
        found.push_back(path);
      for (const std::string &son : sons.at(path.back())) {
        path.push_back(son);
        walk(path);
        path.pop_back();
      }
    };
    Names path{"o00"};
    walk(path);
    return found;
  }

  // Counts the root paths without walking them: each object passes its own count on to its sons.
  // With o00 having sons o01 and o02, and o01 having son o02, the counts are 1, 1 and 2, so the
  // total is 4. An object out of the root's reach counts 0.
  std::size_t OccurrenceCount() const {
    std::map<std::string, std::size_t> count{{"o00", 1}};
    std::size_t total = 0;
    for (const auto &[object, objectSons] : sons) { // names sort fathers first
      total += count[object];
      for (const std::string &son : objectSons)
        count[son] += count[object];
    }
    return total;
  }
};

// RandomModel makes at most 14 objects, so o13 is the last name. OccurrenceCount and the choice of
// a new son both depend on string order matching number order; an unpadded o9 would sort after
// o10.
std::string ObjectName(int index) {
  // Two digits, so that names sort as the objects are numbered.
  return std::string("o") + (index < 10 ? "0" : "") + std::to_string(index);
}

// The one source of chance for a script, so a seed repeats its model and its edits. An added or
// removed draw shifts all that follow it, and a seed that failed before then stands for another
// script.
class Random {
public:
  explicit Random(unsigned seed) : _Engine(seed) {}
  std::size_t Below(std::size_t bound) {
    // A bound of 0 is answered without a draw, as `bound - 1` would wrap round to the largest
    // value. The 0 returned then is no valid index, so callers check for empty lists first.
    return bound == 0 ? 0
                      : std::uniform_int_distribution<std::size_t>(0, bound - 1)(_Engine);
  }
  bool Chance(int percent) { return Below(100) < static_cast<std::size_t>(percent); }

private:
  std::mt19937 _Engine;
};

// Limit on the root paths of a model, and so on the nodes of its tree. RunChecked measures the
// subtree of every node and reads every signature twice for each call, which grows quickly with
// the node count.
constexpr std::size_t kMostOccurrences = 160;

Names RandomPath(const Model &model, Random &random) {
  Names path{"o00"};
  // Stops at a leaf, or with a chance of 25 in 100 at any object that has sons. Paths therefore
  // end on inner objects and on the root too, not just on leaves.
  while (!model.sons.at(path.back()).empty() && !random.Chance(25)) {
    const Names &sons = model.sons.at(path.back());
    path.push_back(sons[random.Below(sons.size())]);
  }
  return path;
}

Connection RandomConnection(const Model &model, Random &random) {
  Connection connection;
  connection.kind = random.Chance(50) ? kCore : kCovering;
  // Nine names for all connections make the same one turn up on several paths, or twice on one.
  // About 8 in 100 are null connections.
  connection.name = random.Chance(8) ? "" : "c" + std::to_string(random.Below(9));
  connection.path = RandomPath(model, random);
  return connection;
}

Model RandomModel(Random &random, bool withLiars) {
  Model model;
  // Draws whole models until one keeps within the limit. The model is reset each time, as sons and
  // liars of a rejected one would otherwise stay in it.
  for (;;) {
    model = Model();
    const int objectCount = 6 + static_cast<int>(random.Below(9));
    for (int object = 0; object < objectCount; ++object) {
      Names &sons = model.sons[ObjectName(object)];
      // Sons are taken from higher numbers only, which rules out cycles, and at most four are
      // taken. An object that no other picks is out of the root's reach until an edit makes it a
      // son.
      for (int son = object + 1; son < objectCount && sons.size() < 4; ++son)
        if (random.Chance(30))
          sons.push_back(ObjectName(son));
      // Only objects with sons become liars, since the answer no would be true of a leaf. The draw
      // is skipped when liars are not wanted, so the same seed gives another script with them.
      if (withLiars && !sons.empty() && random.Chance(40))
        model.liars.insert(ObjectName(object));
    }
    if (model.OccurrenceCount() <= kMostOccurrences)
      break;
  }
  // Two to nine connections, drawn once the model is accepted because their paths follow its sons.
  const std::size_t connectionCount = 2 + random.Below(8);
  for (std::size_t index = 0; index < connectionCount; ++index)
    model.connections.push_back(RandomConnection(model, random));
  return model;
}

// ---- Reading trees -------------------------------------------------------

std::string NameOf(ZORMatTreeStructure *node) {
  // The pointer is wrapped by the constructor and not by Adopt: the node keeps its own reference,
  // and the wrapper must release only the one it took itself.
  return NamesOf({ZOROmxSR<ZORMatTreeValue>(NodeProbe::Value(node))})[0];
}

// Builds a key such as "o00/o03/o07" by climbing the fathers. The path, unlike the name, tells the
// nodes of a shared object apart, so the maps below use it to match nodes before and after an
// update and between two trees.
std::string PathOf(ZORMatTreeStructure *node) {
  std::string path = NameOf(node);
  for (ZORMatTreeStructure *above = NodeProbe::Father(node); above;
       above = NodeProbe::Father(above))
    path = NameOf(above) + "/" + path;
  return path;
}

Tree *AsTree(ZORMatTreeStructure *node) { return dynamic_cast<Tree *>(node); }

std::string Joined(const Names &names) {
  std::string joined;
  for (const std::string &name : names)
    joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

// The node's own decorations, as names.
std::string DecorationsOf(Tree *node, const NamedConnections &named) {
  std::string text;
  if (NodeProbe::HasDeco(node)) {
    // GetDeco hands over a reference, which Adopt takes so that it is released at the end of the
    // block.
    const auto core = ZOROmxSR<ZORBaseUnknown>::Adopt(node->GetDeco());
    text += "[core " + named.NameOf(core.get()) + "]";
  }
  // The stack is written in its own order, not sorted, with the current covering beside it. Two
  // coverings in the wrong order thus count as a difference.
  if (NodeProbe::HasCovering(node))
    text += "[covering " + Joined(named.NamesOf(NodeProbe::CoveringStack(node))) +
            " current " + named.NameOf(NodeProbe::Covering(node)) + "]";
  return text;
}

Names SortedSonNames(ZORMatTreeStructure *node) {
  Names names;
  for (const auto &son : NodeProbe::Sons(node))
    names.push_back(NameOf(son.get()));
  std::sort(names.begin(), names.end());
  return names;
}

// The subtree with sons in name order: equal for equal trees whatever the
// order of their sons.
std::string CanonicalDump(ZORMatTreeStructure *node, const NamedConnections &named) {
  // Sorting the finished texts of the sons, and not just their names, puts whole subtrees in a
  // fixed order. A small tree reads like "o00(o01[core c1],o02)". The recursion goes no deeper
  // than the random models, which have few objects.
  std::string dump = NameOf(node) + DecorationsOf(AsTree(node), named);
  std::vector<std::string> sons;
  for (const auto &son : NodeProbe::Sons(node))
    sons.push_back(CanonicalDump(son.get(), named));
  std::sort(sons.begin(), sons.end());
  if (!sons.empty())
    dump += "(" + Joined(sons) + ")";
  return dump;
}

// Visits a father before its sons. The visitor must not change the sons of the node it is given,
// as they are iterated right after it returns.
void ForEachNode(ZORMatTreeStructure *node,
                 const std::function<void(ZORMatTreeStructure *)> &visit) {
  visit(node);
  for (const auto &son : NodeProbe::Sons(node))
    ForEachNode(son.get(), visit);
}

// In a loop: the deep chain below would exhaust the stack of a recursion.
std::size_t SizeOf(ZORMatTreeStructure *top) {
  std::size_t size = 0;
  // Holds nodes counted later; the order does not matter for a sum. The top counts too, so a leaf
  // gives 1.
  std::vector<ZORMatTreeStructure *> pending{top};
  while (!pending.empty()) {
    ZORMatTreeStructure *node = pending.back();
    pending.pop_back();
    ++size;
    for (const auto &son : NodeProbe::Sons(node))
      pending.push_back(son.get());
  }
  return size;
}

std::string Visualised(Tree *node, const NamedConnections &named) {
  ZORBaseUnknown *shown = nullptr;
  node->GetVisualizedMatConnection(shown);
  // Never read, but needed: it takes over the reference the call handed out and keeps the object
  // alive while its name is looked up.
  const auto held = ZOROmxSR<ZORBaseUnknown>::Adopt(shown);
  return named.NameOf(shown);
}

std::string Stack(Tree *node, const NamedConnections &named) {
  ConnectionVector stack;
  node->GetStackOfMatConnection(stack);
  return Joined(named.NamesOf(stack));
}

// What nobody may change outside the part an update reports.
std::string Signature(Tree *node, const NamedConnections &named) {
  // Sons appear by name only, because their own decorations have a signature of their own. The
  // names are sorted, so a mere change of son order is not reported, while a son added or lost
  // shows up in its father's signature.
  return DecorationsOf(node, named) + " sons " + Joined(SortedSonNames(node)) +
         " shows " + Visualised(node, named) + " stack " + Stack(node, named);
}

std::map<std::string, std::string> Signatures(Tree *root, const NamedConnections &named) {
  std::map<std::string, std::string> signatures;
  ForEachNode(root, [&](ZORMatTreeStructure *node) {
    signatures[PathOf(node)] = Signature(AsTree(node), named);
  });
  return signatures;
}

// Every answer of one node, as text; lists a node's son order decides come
// sorted.
std::string Answers(Tree *root, Tree *node, const NamedConnections &named) {
  // Result codes go into the text beside the lists, so an update that leaves the right values but
  // another HRESULT fails the comparison as well.
  std::string text = "shows " + Visualised(node, named) + " stack " + Stack(node, named) +
                     " fully " + std::to_string(node->IsFullyMaterialized());
  // Joins value and connection before sorting, so the pairing survives the sort. A value without a
  // connection at its index is shown with "?".
  auto pairs = [&](const ValueVector &values, const ConnectionVector &connections) {
    Names entries;
    const Names valueNames = NamesOf(values);
    const Names connectionNames = named.NamesOf(connections);
    for (std::size_t index = 0; index < values.size(); ++index)
      entries.push_back(valueNames[index] + ":" +
                        (index < connectionNames.size() ? connectionNames[index] : "?"));
    std::sort(entries.begin(), entries.end());
    return Joined(entries);
  };
  {
    ValueVector values;
    ConnectionVector connections;
    const HRESULT result = node->GetAllDecosValuesInTree(values, connections);
    text += " decos " + std::to_string(result) + " " + pairs(values, connections);
  }
  {
    ValueVector values;
    const HRESULT result = node->GetAllValuesUnderDeco(values);
    Names names = NamesOf(values);
    std::sort(names.begin(), names.end());
    text += " under " + std::to_string(result) + " " + Joined(names);
  }
  {
    ValueVector values;
    ConnectionVector connections;
    const HRESULT result = node->GetDecoAndUpperNonDecoTrees(values, connections);
    text += " partition " + std::to_string(result) + " " + pairs(values, connections);
  }
  {
    std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves;
    ValueVector values;
    const HRESULT result = node->GetLeaves(leaves, values);
    // Leaves are listed by path, as an object shared by two fathers gives two leaves of the same
    // name.
    Names paths;
    for (const auto &leaf : leaves)
      paths.push_back(PathOf(leaf.get()));
    std::sort(paths.begin(), paths.end());
    text += " leaves " + std::to_string(result) + " " + Joined(paths);
  }
  ZORMatTreeValue *value = NodeProbe::Value(node);
  // Compared as a yes or no, since node addresses differ between the updated tree and the new
  // build.
  text += " finds itself " + std::to_string(node->FindTreeOfValue(value) == node);
  ZORMatTreeStructure *fromRoot = root->FindTreeOfValue(value);
  // Just the name is kept: a shared object has several nodes, and which of them the search from
  // the root meets first may depend on the order of sons.
  text += " found from the root " + (fromRoot ? NameOf(fromRoot) : std::string("none"));
  return text;
}

std::map<std::string, std::string> AllAnswers(Tree *root, const NamedConnections &named) {
  std::map<std::string, std::string> answers;
  ForEachNode(root, [&](ZORMatTreeStructure *node) {
    answers[PathOf(node)] = Answers(root, AsTree(node), named);
  });
  return answers;
}

// Adds up all kinds of client calls for the limit in AllowedCalls. A counter added to CallCounts
// must be added here too, or its calls go unchecked.
long CallSum(const CallCounts &calls) {
  return calls.getSonValues + calls.hasSonValues + calls.isValidRoot +
         calls.getMatConnections + calls.queryValueInterface + calls.isSameAs +
         calls.getDisplayName + calls.computeCOIC;
}

// ---- The edit scripts ----------------------------------------------------

// One call of an update on the tree, and what the check of its client calls
// may count beyond the nodes it touched.
struct UpdateCall {
  // The second argument receives the node below which answers may have changed, or null for none.
  // Calls are built by position, so the order of these fields matters.
  std::function<HRESULT(Tree *, ZORMatTreeStructure **)> run;
  Names path;           // the path the call is given ({} for none)
  bool wholeTree;       // a resynchronisation of every connection
  bool subtree = false; // a resynchronisation of the path's whole subtree
};

// Plays one random script: NextEdit changes the model, the client is made to serve it, the
// returned calls bring the tree up to date, and a new build is compared with it. The same tree
// lives through all edits, so an error left by one can surface in a later one.
class UpdateScript {
public:
  UpdateScript(unsigned seed, bool hashing, bool keepValues, bool withLiars)
      : _Random(seed), _Model(RandomModel(_Random, withLiars)) {
    _Hierarchy.EnableIdentityHash(hashing);
    _Hierarchy.KeepValueObjects(keepValues);
    _Model.ServeTo(_Hierarchy, _Named);
    _Tree = ZOROmxSR<Tree>::Adopt(new Tree);
    const ZOROmxSR<ZORMatTreeValue> root = _Hierarchy.Value("o00");
    // EXPECT and not ASSERT, because ASSERT returns from the function and a constructor does not
    // allow that. Run sees the failure and makes no edit.
    EXPECT_EQ(_Tree->BuildTree(root.get()), S_OK);
  }

  void Run(int editCount) {
    // Stops at the first failure, since later edits would start from a tree that already differs
    // from the model.
    for (int edit = 0; edit < editCount && !testing::Test::HasFailure(); ++edit) {
      // Must come before the trace, which reads the description it writes, and before serving, as
      // it changes only the model. The tree hears of the edit last, when the client already
      // answers with the new state.
      const std::vector<UpdateCall> calls = NextEdit();
      SCOPED_TRACE("edit " + std::to_string(edit) + ": " + _Described);
      _Model.ServeTo(_Hierarchy, _Named);
      for (const UpdateCall &call : calls)
        RunChecked(call);
      // Compared after the last call of the edit: when a shared object changed, the tree is right
      // only once all its occurrences are updated.
      CompareWithNewBuild();
    }
  }

private:
  ValueVector PathValues(const Names &names) { return _Hierarchy.Path(names); }

  std::vector<UpdateCall> NextEdit() {
    _TakenAway.clear();
    // Nine equal chances: adding and setting connections have two each, the other five kinds of
    // edit one each.
    switch (_Random.Below(9)) {
    case 0:
    case 1:
      return AddConnection();
    case 2:
    case 3:
      return SetConnections();
    case 4:
      return ChangeSons(false);
    case 5:
      return ChangeSons(true);
    case 6:
      return ChangeBelowAndResyncFromRoot();
    case 7:
      return ChangeConnectionsSilently();
    default:
      _Described = "resynchronise every connection, nothing changed";
      return {ResyncAll()};
    }
  }

  std::vector<UpdateCall> AddConnection() {
    const Connection connection = RandomConnection(_Model, _Random);
    // Appended at the end of the client's list, so a new build meets it last. The update has to
    // give the same result as that order.
    _Model.connections.push_back(connection);
    _Described = "add " + connection.kind + " '" + connection.name + "' on " +
                 Joined(connection.path);
    ZORBaseUnknown *component =
        connection.name.empty() ? nullptr : _Named.Get(connection.name);
    const bool core = connection.kind == kCore;
    // The call runs after this function has returned, so the lambda holds copies of the locals.
    // The values of the path are fetched when it runs.
    return {
        {[this, connection, component, core](Tree *tree, ZORMatTreeStructure **changed) {
           return core ? tree->AddCoreConnection(PathValues(connection.path), component,
                                                 changed)
                       : tree->AddCoveringConnection(PathValues(connection.path),
                                                     component, changed);
         },
         connection.path, false}};
  }

  std::vector<UpdateCall> SetConnections() {
    const Names path = RandomPath(_Model, _Random);
    const int kinds = static_cast<int>(_Random.Below(3)); // 0 core, 1 covering, 2 both
    std::map<std::string, Names> lists;
    for (const char *kind : {kCore, kCovering}) {
      // Picks the kinds to edit: 0 matches the core pass only, 1 the covering pass only, and 2
      // both.
      const bool edited = kinds == 2 || (kinds == 0) == (std::string(kind) == kCore);
      if (!edited)
        continue;
      Names &list = lists[kind];
      // Zero to three names; an empty list takes away all connections of that kind on the path.
      for (std::size_t count = _Random.Below(4); count > 0; --count)
        list.push_back(_Random.Chance(10) ? "" : "c" + std::to_string(_Random.Below(9)));
      // Old entries of this kind on exactly this path go, and the new ones are appended in list
      // order. Connections on longer or shorter paths stay.
      auto &connections = _Model.connections;
      connections.erase(std::remove_if(connections.begin(), connections.end(),
                                       [&](const Connection &connection) {
                                         return connection.kind == kind &&
                                                connection.path == path;
                                       }),
                        connections.end());
      for (const std::string &name : list)
        connections.push_back({kind, name, path});
    }
    _Described = "set connections on " + Joined(path) + ": cores " +
                 Joined(lists[kCore]) + "; coverings " + Joined(lists[kCovering]);
    auto components = [this](const Names &names) {
      ConnectionVector list;
      for (const std::string &name : names)
        list.emplace_back(name.empty() ? nullptr : _Named.Get(name));
      return list;
    };
    // Looking up a kind that was not edited creates an empty list, so both vectors always exist.
    const ConnectionVector cores = components(lists[kCore]);
    const ConnectionVector coverings = components(lists[kCovering]);
    return {{[=](Tree *tree, ZORMatTreeStructure **changed) {
               // Each kind has its own call. Sending a core edit through SetConnections would pass
               // an empty covering list as well and ask for coverings to go that the model still
               // has.
               if (kinds == 0)
                 return tree->SetCoreConnections(PathValues(path), cores, changed);
               if (kinds == 1)
                 return tree->SetCoveringConnections(PathValues(path), coverings,
                                                     changed);
               return tree->SetConnections(PathValues(path), cores, coverings, changed);
             },
             path, false}};
  }

  // Adds a son to an object or takes one away, with the connections whose
  // paths went through it; returns the object, or "" when none was changed.
  std::string ChangeSonsOfSomeObject() {
    Names objects;
    for (const auto &entry : _Model.sons)
      objects.push_back(entry.first);
    const std::string object = objects[_Random.Below(objects.size())];
    // The reference stays valid to the end, as nothing is inserted into or erased from the map
    // itself. The object may be one the root does not reach; the tree then has nothing to update.
    Names &sons = _Model.sons[object];
    if (!sons.empty() && _Random.Chance(55)) {
      const std::string gone = sons[_Random.Below(sons.size())];
      sons.erase(std::find(sons.begin(), sons.end(), gone));
      auto &connections = _Model.connections;
      // Drops the connections that step from the object straight to the lost son, wherever in
      // their path. If o01 loses o03, then o00/o01/o03/o05 goes and o00/o02/o03 stays. Other
      // fathers keep the shared son.
      connections.erase(std::remove_if(connections.begin(), connections.end(),
                                       [&](const Connection &connection) {
                                         for (std::size_t index = 0;
                                              index + 1 < connection.path.size(); ++index)
                                           if (connection.path[index] == object &&
                                               connection.path[index + 1] == gone)
                                             return true;
                                         return false;
                                       }),
                        connections.end());
      _TakenAway.insert({object, gone});
      _Described = object + " loses son " + gone;
      return object;
    }
    // A son taken away in this edit comes back only with the next one: the
    // tree cannot tell it from one that never went, and its connections
    // went with it.
    Names candidates;
    // Candidates have higher numbers than the object, which keeps the model free of cycles and
    // keeps fathers sorted before sons.
    for (const std::string &other : objects)
      if (other > object && std::find(sons.begin(), sons.end(), other) == sons.end() &&
          !_TakenAway.count({object, other}))
        candidates.push_back(other);
    if (candidates.empty())
      return "";
    const std::string added = candidates[_Random.Below(candidates.size())];
    // Any position, the end included, so that son lists do not stay in name order.
    sons.insert(sons.begin() + static_cast<long>(_Random.Below(sons.size() + 1)), added);
    // One new son can multiply the paths below it. Over the limit, the son is taken out again and
    // the empty name reports that nothing changed.
    if (_Model.OccurrenceCount() > kMostOccurrences) {
      sons.erase(std::find(sons.begin(), sons.end(), added));
      return "";
    }
    _Described = object + " gains son " + added;
    return object;
  }

  std::vector<UpdateCall> ChangeSons(bool wholeSubtree) {
    const std::vector<Names> occurrences = [&] {
      // The occurrences before the change: those are the nodes to update.
      Model before = _Model;
      const std::string object = ChangeSonsOfSomeObject();
      return object.empty() ? std::vector<Names>{} : before.Occurrences(object);
    }();
    std::vector<UpdateCall> calls;
    // A shared object has one node per path, and a call updates the one at its path alone, so each
    // occurrence needs its own. Some may have no node in the tree, which the call answers with
    // S_FALSE.
    for (const Names &occurrence : occurrences)
      calls.push_back({[=](Tree *tree, ZORMatTreeStructure **changed) {
                         return wholeSubtree
                                    ? tree->ResyncSubtree(PathValues(occurrence), changed)
                                    : tree->ResyncSons(PathValues(occurrence), changed);
                       },
                       occurrence, false, wholeSubtree});
    _Described += wholeSubtree ? ", each occurrence's subtree resynchronised"
                               : ", each occurrence resynchronised";
    return calls;
  }

  std::vector<UpdateCall> ChangeBelowAndResyncFromRoot() {
    // One to three changes in a single edit, some of which may come to nothing. This is where a
    // son could be lost and gained again before the tree hears of it, which _TakenAway prevents.
    for (int changes = 1 + static_cast<int>(_Random.Below(3)); changes > 0; --changes)
      ChangeSonsOfSomeObject();
    _Described = "several objects' sons changed, the root's subtree resynchronised";
    return {{[this](Tree *tree, ZORMatTreeStructure **changed) {
               return tree->ResyncSubtree(PathValues({"o00"}), changed);
             },
             {"o00"},
             false,
             true}};
  }

  std::vector<UpdateCall> ChangeConnectionsSilently() {
    auto &connections = _Model.connections;
    for (int changes = 1 + static_cast<int>(_Random.Below(3)); changes > 0; --changes) {
      const std::size_t choice = _Random.Below(3);
      // Removes, swaps or inserts a connection; when there are too few to remove or swap, it
      // inserts. Swaps and insertions at random places test that the client's order counts, which
      // appending alone would not show.
      if (choice == 0 && !connections.empty())
        connections.erase(connections.begin() +
                          static_cast<long>(_Random.Below(connections.size())));
      else if (choice == 1 && connections.size() >= 2)
        std::swap(connections[_Random.Below(connections.size())],
                  connections[_Random.Below(connections.size())]);
      else
        connections.insert(connections.begin() +
                               static_cast<long>(_Random.Below(connections.size() + 1)),
                           RandomConnection(_Model, _Random));
    }
    _Described = "connections changed behind the tree's back, every one resynchronised";
    return {ResyncAll()};
  }

  UpdateCall ResyncAll() {
    return {[](Tree *tree, ZORMatTreeStructure **changed) {
              return tree->ResyncAllConnections(changed);
            },
            {},
            true};
  }

  // What an update may ask of the client: for the nodes it touched (there
  // before or after, below the node it reports), for the path it is given,
  // and on the way up, a few questions per level and son.
  long AllowedCalls(const UpdateCall &call,
                    const std::map<std::string, std::size_t> &sizes,
                    ZORMatTreeStructure *changed) {
    // A limit and not an exact count: the constants leave room for a fixed number of questions, so
    // the check catches a walk that grows with the tree, not one extra call.
    long allowed = 8;
    std::size_t mostSons = 0;
    for (const auto &entry : _Model.sons)
      mostSons = std::max(mostSons, entry.second.size());
    // With at most 4 sons to an object this is 3 + 8 + 8 = 19 calls per level. An update on a path
    // of 3 objects that reports no change may then make 8 + 57 = 65 calls.
    const long perLevel = 3 + 2 * static_cast<long>(mostSons) + 8;
    if (call.wholeTree) {
      // Resynchronising every connection walks each connection's path.
      for (const Connection &connection : _Model.connections)
        allowed += perLevel * static_cast<long>(connection.path.size());
    }
    allowed += perLevel * static_cast<long>(call.path.size());
    // Without hashes, finding the son of each son value asks every son.
    const long sons = static_cast<long>(mostSons);
    // With at most 4 sons and 10 objects this is 4 + 20 + 10 = 34 calls per node.
    const long perNode = 4 + sons * (sons + 1) + static_cast<long>(_Model.sons.size());
    // A subtree is read in full even when nothing in it changed, so its size before the call is
    // allowed for. The key is joined with "/" to match PathOf; a path without a node adds nothing.
    if (call.subtree) {
      std::string path;
      for (const std::string &name : call.path)
        path += (path.empty() ? "" : "/") + name;
      const auto before = sizes.find(path);
      allowed +=
          perNode * (before == sizes.end() ? 0 : static_cast<long>(before->second));
    }
    if (changed) {
      const auto before = sizes.find(PathOf(changed));
      // Nodes taken away show only in the size before, new ones only in the size after, so both
      // are added. A part that shrank from 5 nodes to 3 counts as 8.
      const long touched =
          static_cast<long>(SizeOf(changed)) +
          (before == sizes.end() ? 0 : static_cast<long>(before->second));
      allowed += perNode * touched;
    }
    return allowed;
  }

  void RunChecked(const UpdateCall &call) {
    // Signatures and sizes are taken before the counters are reset, as reading the tree may itself
    // ask the client.
    const std::map<std::string, std::string> before = Signatures(_Tree.get(), _Named);
    std::map<std::string, std::size_t> sizes;
    ForEachNode(_Tree.get(),
                [&](ZORMatTreeStructure *node) { sizes[PathOf(node)] = SizeOf(node); });
    _Hierarchy.ResetCalls();
    ZORMatTreeStructure *changed = &*_Tree; // must be overwritten
    const HRESULT result = call.run(_Tree.get(), &changed);
    // Summed at once, before the checks below read names and signatures and so might add calls of
    // their own.
    const long calls = CallSum(_Hierarchy.TotalCalls());
    // S_FALSE is a proper answer here: a random edit can be a null connection or aim at an object
    // without a node.
    EXPECT_TRUE(result == S_OK || result == S_FALSE) << std::hex << result;
    EXPECT_LE(calls, AllowedCalls(call, sizes, changed)) << "a walk beyond the change";
    // Outside the reported part, nothing changed.
    const std::string changedPath = changed ? PathOf(changed) : "";
    const std::map<std::string, std::string> after = Signatures(_Tree.get(), _Named);
    for (const auto &[path, signature] : before) {
      // The reported node and all below it may differ. The "/" in the prefix keeps a sibling whose
      // name merely begins alike from passing as a descendant. With no node reported, everything
      // must be unchanged.
      const bool inside =
          changed && (path == changedPath ||
                      path.compare(0, changedPath.size() + 1, changedPath + "/") == 0);
      if (inside)
        continue;
      // Looking up the old paths is enough: a node that appeared outside the reported part changes
      // its father's list of sons, and the father is outside as well.
      const auto now = after.find(path);
      EXPECT_TRUE(now != after.end() && now->second == signature)
          << path << " changed outside " << (changed ? changedPath : "nothing") << ": "
          << signature << " -> " << (now == after.end() ? "gone" : now->second);
    }
  }

  void CompareWithNewBuild() {
    const auto fresh = ZOROmxSR<Tree>::Adopt(new Tree);
    const ZOROmxSR<ZORMatTreeValue> root = _Hierarchy.Value("o00");
    ASSERT_EQ(fresh->BuildTree(root.get()), S_OK);
    // Must hold before the answers are compared: equal dumps mean equal sets of paths, and without
    // that `at` below could throw. ASSERT leaves only this function; Run then stops on the
    // failure.
    ASSERT_EQ(CanonicalDump(_Tree.get(), _Named), CanonicalDump(fresh.get(), _Named));
    const auto updated = AllAnswers(_Tree.get(), _Named);
    const auto built = AllAnswers(fresh.get(), _Named);
    for (const auto &[path, answers] : built)
      EXPECT_EQ(updated.at(path), answers) << "answers of " << path;
  }

  // Declared before _Model, because members are initialised in this order and the model is drawn
  // from it. _Tree comes after the hierarchy and the names, so it is released before them.
  Random _Random;
  Model _Model;
  TestHierarchy _Hierarchy;
  NamedConnections _Named;
  ZOROmxSR<Tree> _Tree;
  std::string _Described;
  std::set<std::pair<std::string, std::string>> _TakenAway; // (father, son)
};

// The client's habits a script runs under: whether it offers identity hashes, whether it keeps its
// value objects, and whether some objects with sons deny having them.
struct ClientKind {
  const char *name;
  bool hashing;
  bool keepValues;
  bool withLiars;
};

// By name: GoogleTest would otherwise print the bytes, padding included.
void PrintTo(const ClientKind &kind, std::ostream *out) { *out << kind.name; }

class TreeUpdateDifferential : public testing::TestWithParam<ClientKind> {};

TEST_P(TreeUpdateDifferential, EveryEditAnswersAsANewBuild) {
  // Up to 40 scripts of 25 edits for each kind of client. The first two kinds draw the same
  // numbers, so they get the same models and edits and differ in the client's behaviour alone.
  for (unsigned seed = 1; seed <= 40 && !HasFailure(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    UpdateScript script(seed, GetParam().hashing, GetParam().keepValues,
                        GetParam().withLiars);
    script.Run(25);
  }
}

// The name function makes the kind part of the test name, so kind names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Clients, TreeUpdateDifferential,
    testing::Values(ClientKind{"PlainValues", false, false, false},
                    ClientKind{"HashedKeptValues", true, true, false},
                    ClientKind{"HashedLyingAboutSons", true, false, true}),
    [](const testing::TestParamInfo<ClientKind> &info) { return info.param.name; });

// A small assembly for the contract's edges: a covering on a, a core on b.
class TreeUpdateContract : public testing::Test {
protected:
  void SetUp() override {
    _Hierarchy.Add("root", {"a", "b"}).Add("a", {"a1", "a2"}).Add("b", {"b1"});
    _Hierarchy.Connect(kCovering, _Named.Get("cover"), {"root", "a"});
    // The core sits on b1, the end of the path, and b has its node as the father of b1. Object b2,
    // used in the cases below, is not a son of b.
    _Hierarchy.Connect(kCore, _Named.Get("paint"), {"root", "b", "b1"});
    _Tree = ZOROmxSR<Tree>::Adopt(new Tree);
    ASSERT_EQ(_Tree->BuildTree(_Hierarchy.Value("root").get()), S_OK);
  }

  TestHierarchy _Hierarchy;
  NamedConnections _Named;
  ZOROmxSR<Tree> _Tree;
};

TEST_F(TreeUpdateContract, CallsThatChangeNothingSaySoAndLeaveTheTree) {
  const std::string shape = ShapeOf(_Tree.get(), true);
  ZORMatTreeStructure *a = _Tree->FindTreeOfValue(_Hierarchy.Value("a").get());
  auto *aNode = dynamic_cast<Tree *>(a);
  ZORBaseUnknown *paint = _Named.Get("paint");
  struct Case {
    const char *what;
    std::function<HRESULT(ZORMatTreeStructure **)> call;
    HRESULT expected;
  };
  // Three groups of results: S_FALSE where a well-formed call finds nothing to do, E_INVALIDARG
  // for an empty path or a node that is no root, and E_FAIL for a path that cannot be followed. A
  // resynchronisation that finds no difference still returns S_OK.
  const std::vector<Case> cases = {
      {"a null core",
       [&](auto changed) {
         return _Tree->AddCoreConnection(_Hierarchy.Path({"root", "b"}), nullptr,
                                         changed);
       },
       S_FALSE},
      {"a covering on the root alone",
       [&](auto changed) {
         return _Tree->AddCoveringConnection(_Hierarchy.Path({"root"}), paint, changed);
       },
       S_FALSE},
      {"an empty path",
       [&](auto changed) { return _Tree->AddCoreConnection({}, paint, changed); },
       E_INVALIDARG},
      {"a call on a node that is no root",
       [&](auto changed) {
         // The path starts at the node's own value, so nothing but the node having a father can
         // make the call fail.
         return aNode->AddCoreConnection(_Hierarchy.Path({"a", "a1"}), paint, changed);
       },
       E_INVALIDARG},
      {"a path of another root",
       [&](auto changed) {
         return _Tree->AddCoreConnection(_Hierarchy.Path({"b", "b1"}), paint, changed);
       },
       E_FAIL},
      {"a path with a null value",
       [&](auto changed) {
         // The null stands behind "new", which has no node yet. The shape check below proves that
         // no half-made branch is left when the path turns out bad.
         return _Tree->AddCoreConnection(_Hierarchy.Path({"root", "a", "new", "", "x"}),
                                         paint, changed);
       },
       E_FAIL},
      {"a path repeating a value",
       [&](auto changed) {
         return _Tree->SetCoreConnections(_Hierarchy.Path({"root", "b", "b1", "b1"}),
                                          {ZOROmxSR<ZORBaseUnknown>(paint)}, changed);
       },
       E_FAIL},
      {"no connections for an object without node",
       [&](auto changed) {
         return _Tree->SetConnections(_Hierarchy.Path({"root", "b", "b2"}), {}, {},
                                      changed);
       },
       S_FALSE},
      {"the sons of an object without node",
       [&](auto changed) {
         return _Tree->ResyncSons(_Hierarchy.Path({"root", "b", "b2"}), changed);
       },
       S_FALSE},
      {"every connection, none changed",
       [&](auto changed) { return _Tree->ResyncAllConnections(changed); }, S_OK},
  };
  for (const Case &entry : cases) {
    // Preset to a real node, so the null expected below shows that the call wrote it, on failures
    // too.
    ZORMatTreeStructure *changed = _Tree.get();
    EXPECT_EQ(entry.call(&changed), entry.expected) << entry.what;
    EXPECT_EQ(changed, nullptr) << entry.what;
    // All cases share one tree, so checking the shape after each also gives the next one the same
    // start.
    EXPECT_EQ(ShapeOf(_Tree.get(), true), shape) << entry.what;
  }
}

TEST_F(TreeUpdateContract, MismatchedConnectionVectorsChangeNothing) {
  const std::string shape = ShapeOf(_Tree.get(), true);
  // With the cores cleared, a call that went on in spite of the mismatch would take away the core
  // on b1, and the shape would show it.
  _Hierarchy.ClearConnections(kCore);
  _Hierarchy.MismatchVectors(kCore);
  EXPECT_EQ(_Tree->ResyncCoreConnections(), E_FAIL);
  EXPECT_EQ(ShapeOf(_Tree.get(), true), shape);
}

TEST_F(TreeUpdateContract, AReleasedNodeThatTheClientHoldsIsCutOff) {
  // Takes a reference of its own, so the node outlives its removal from the tree.
  const ZOROmxSR<ZORMatTreeStructure> held(
      _Tree->FindTreeOfValue(_Hierarchy.Value("b1").get()));
  ZORMatTreeStructure *changed = nullptr;
  ASSERT_EQ(_Tree->SetCoreConnections(_Hierarchy.Path({"root", "b", "b1"}), {}, &changed),
            S_OK);
  // The core was all that kept b and b1 in the tree, so both go, and the change is reported at the
  // root, the nearest node left above them.
  EXPECT_EQ(changed, _Tree.get());
  EXPECT_EQ(ShapeOf(_Tree.get(), true), "root(a*(a1,a2))");
  // The link to the father must be cleared, or the held node would still point into a tree it has
  // left. A count of 1 shows that the tree let go of its own reference.
  EXPECT_EQ(held->IsRoot(), 1);
  EXPECT_EQ(RefCountOf(held.get()), 1u);
}

// Updates walk in loops too: a chain deeper than the stack could nest calls
// is pruned, made again and resynchronised whole.
TEST(TreeUpdateDeepChain, IsPrunedRemadeAndResynchronisedWithoutExhaustingTheStack) {
  constexpr int kLength = 100000;
  TestHierarchy hierarchy;
  NamedConnections named;
  Names path{"root"};
  for (int index = 0; index < kLength; ++index)
    path.push_back("n" + std::to_string(index));
  for (std::size_t index = 0; index + 1 < path.size(); ++index)
    hierarchy.Add(path[index], {path[index + 1]});
  hierarchy.EnableIdentityHash(true);
  // The core on the last object keeps the whole chain in the tree: 100001 nodes, the root
  // included.
  hierarchy.Connect(kCore, named.Get("paint"), path);
  const auto tree = ZOROmxSR<Tree>::Adopt(new Tree);
  ASSERT_EQ(tree->BuildTree(hierarchy.Value("root").get()), S_OK);
  ASSERT_EQ(SizeOf(tree.get()), path.size());

  ZORMatTreeStructure *changed = nullptr;
  // Without its one core the chain has no reason to stay, so it is pruned down to the root in a
  // single call.
  ASSERT_EQ(tree->SetCoreConnections(hierarchy.Path(path), {}, &changed), S_OK);
  EXPECT_EQ(changed, tree.get());
  EXPECT_EQ(SizeOf(tree.get()), 1u);

  ASSERT_EQ(tree->AddCoreConnection(hierarchy.Path(path), named.Get("paint")), S_OK);
  // The new son hangs below the deepest object, so the resynchronisation has to go all the way
  // down, yet must report just that last node as changed.
  hierarchy.Add(path.back(), {"extra"});
  ASSERT_EQ(tree->ResyncSubtree(hierarchy.Path({"root"}), &changed), S_OK);
  EXPECT_EQ(NameOf(changed), path.back());
  EXPECT_EQ(SizeOf(tree.get()), path.size() + 1);
}

TEST(TreeUpdateCoreTree, ACoreTreeUpdatesItsCores) {
  TestHierarchy hierarchy;
  NamedConnections named;
  hierarchy.Add("root", {"a", "b"}).Add("a", {"a1"});
  const auto tree = ZOROmxSR<ZORMatCoreTree>::Adopt(new ZORMatCoreTree);
  ASSERT_EQ(tree->BuildTree(hierarchy.Value("root").get()), S_OK);
  ZORMatTreeStructure *changed = nullptr;
  ASSERT_EQ(tree->AddCoreConnection(hierarchy.Path({"root", "a"}), named.Get("paint"),
                                    &changed),
            S_OK);
  EXPECT_EQ(changed, tree.get());
  EXPECT_EQ(ShapeOf(tree.get(), true), "root(a*(a1))");
  // The client changes first and the tree is told after, as in the scripts: ResyncSons asks the
  // client for the new list.
  hierarchy.Add("a", {"a1", "a2"});
  ASSERT_EQ(tree->ResyncSons(hierarchy.Path({"root", "a"})), S_OK);
  EXPECT_EQ(ShapeOf(tree.get(), true), "root(a*(a1,a2))");
  // The core was added to the tree alone and never connected in the hierarchy. Resynchronising
  // follows the client, which reports no cores, so it takes the core away and leaves the bare
  // root.
  ASSERT_EQ(tree->ResyncCoreConnections(&changed), S_OK);
  EXPECT_EQ(changed, tree.get());
  EXPECT_EQ(ShapeOf(tree.get(), true), "root");
}

} // namespace
} // namespace zortest
