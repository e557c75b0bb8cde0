// A complete client of the library, the one docs/library.md walks through
// (README.md shows its Run): a desk lamp whose arm instances one rod twice,
// a core on the rod, a covering on one of its occurrences and a bare switch.
// It prints what the library answers for every occurrence of the lamp.
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ZORMatCoreAndCoveringTree.h"

namespace {

using Values = std::vector<ZOROmxSR<ZORMatTreeValue>>;
using Connections = std::vector<ZOROmxSR<ZORBaseUnknown>>;

// A material connection is the client's own component: the library keeps it
// on the node where it ends and hands it back; only the client reads it.
class MaterialConnection : public ZORBaseUnknown {
public:
  MaterialConnection(std::string material, std::string appliedTo)
      : material(std::move(material)), appliedTo(std::move(appliedTo)) {}

  // `connection` as a MaterialConnection, or null. No reference is added.
  static MaterialConnection *From(ZORBaseUnknown *connection) {
    return dynamic_cast<MaterialConnection *>(connection);
  }

  const std::string material;
  const std::string appliedTo; // "core of rod", "covering of arm/lower"
};

// The client's product model: references, each instancing others by name.
struct Reference {
  std::string name;
  std::vector<std::pair<std::string, const Reference *>> instances; // none: a part
  ZOROmxSR<ZORBaseUnknown> core; // shown on every occurrence, or null
};

// An occurrence: the instance names from the root down, {"arm", "lower"}.
using Path = std::vector<std::string>;

std::string Joined(const Path &path) {
  std::string text;
  for (const std::string &name : path)
    text += (text.empty() ? "" : "/") + name;
  return text;
}

ZOROmxSR<ZORBaseUnknown> Material(const std::string &material,
                                  const std::string &appliedTo) {
  return ZOROmxSR<ZORBaseUnknown>::Adopt(new MaterialConnection(material, appliedTo));
}

struct Lamp {
  Reference rod{"rod", {}, Material("steel", "core of rod")};
  Reference arm{"arm", {{"upper", &rod}, {"lower", &rod}}, nullptr};
  Reference lampSwitch{"switch", {}, nullptr};
  Reference lamp{"lamp", {{"arm", &arm}, {"switch", &lampSwitch}}, nullptr};
  struct Covering {
    Path path;
    ZOROmxSR<ZORBaseUnknown> connection;
  };
  std::vector<Covering> coverings{
      {{"arm", "lower"}, Material("red paint", "covering of arm/lower")}};
  std::vector<std::string> questions; // what the library asked for connections

  const Reference &At(const Path &path) const {
    const Reference *reference = &lamp;
    for (const std::string &name : path)
      for (const auto &instance : reference->instances)
        if (instance.first == name) {
          reference = instance.second;
          break;
        }
    return *reference;
  }
};

// A value stands for an occurrence, not for a reference: both rods are the
// same reference, but two occurrences, each with its own node.
class OccurrenceValue : public ZORMatTreeValue {
public:
  static ZOROmxSR<OccurrenceValue> Make(Lamp &model, Path path) {
    return ZOROmxSR<OccurrenceValue>::Adopt(new OccurrenceValue(model, std::move(path)));
  }

  HRESULT GetSonValues(Values &sonValues) override {
    for (const auto &instance : _Model.At(_Path).instances)
      sonValues.emplace_back(Son(instance.first).get());
    return S_OK;
  }
  unsigned char HasSonValues() override {
    return _Model.At(_Path).instances.empty() ? 0 : 1;
  }
  unsigned char IsValidRoot() override { return _Path.empty() ? 1 : 0; }

  // Asked on the root value, once per kind, for the whole model: every
  // connection with its path from the root; a core once per occurrence of
  // its reference.
  HRESULT GetMatConnections(const ZORUnicodeString &kind, Connections &connections,
                            std::vector<Values> &paths) override {
    _Model.questions.push_back(kind.ConvertToUtf8() + " of " + Name());
    if (kind == ZORUnicodeString("dsc_mat_cnx_Core")) {
      Values way{this};
      AppendCores(way, connections, paths);
    }
    if (kind == ZORUnicodeString("dsc_mat_cnx_Covering"))
      for (const Lamp::Covering &covering : _Model.coverings) {
        connections.push_back(covering.connection);
        paths.push_back(WayTo(covering.path));
      }
    return S_OK;
  }
  HRESULT QueryValueInterface(const GUID &, void **) override { return E_NOINTERFACE; }
  // Same occurrence, same path.
  unsigned char IsSameAs(ZORMatTreeValue *other) override {
    auto *occurrence = dynamic_cast<OccurrenceValue *>(other);
    return occurrence && &occurrence->_Model == &_Model && occurrence->_Path == _Path;
  }
  HRESULT GetDisplayName(ZORUnicodeString &name) override {
    name = ZORUnicodeString(Name());
    return S_OK;
  }
  ZOROmbObjectInContext *ComputeCOIC(ZORMatTreeStructure *) override { return nullptr; }
  // Equal paths, equal hashes: what IsSameAs compares, and nothing else.
  unsigned char GetIdentityHash(std::size_t &hash) override {
    hash = std::hash<std::string>()(Joined(_Path));
    return 1;
  }

  std::string Name() const { return _Path.empty() ? _Model.lamp.name : Joined(_Path); }

private:
  OccurrenceValue(Lamp &model, Path path) : _Model(model), _Path(std::move(path)) {}

  ZOROmxSR<OccurrenceValue> Son(const std::string &instance) const {
    Path path = _Path;
    path.push_back(instance);
    return Make(_Model, std::move(path));
  }
  // `way` holds the values from the root down to this occurrence.
  void AppendCores(Values &way, Connections &connections, std::vector<Values> &paths) {
    if (const ZOROmxSR<ZORBaseUnknown> &core = _Model.At(_Path).core) {
      connections.push_back(core);
      paths.push_back(way);
    }
    for (const auto &instance : _Model.At(_Path).instances) {
      ZOROmxSR<OccurrenceValue> son = Son(instance.first);
      way.emplace_back(son.get());
      son->AppendCores(way, connections, paths);
      way.pop_back();
    }
  }
  // The values from this root down to the occurrence at `path`.
  Values WayTo(const Path &path) {
    Values way{this};
    for (std::size_t length = 1; length <= path.size(); ++length)
      way.emplace_back(Make(_Model, Path(path.begin(), path.begin() + length)).get());
    return way;
  }

  Lamp &_Model;
  const Path _Path;
};

using Node = ZORMatCoreAndCoveringTree;

// The node of the occurrence at `path`, looked for below its father's node;
// null when the father has none, or when nothing reaches the occurrence.
Node *NodeOf(Node *fatherNode, Lamp &model, const Path &path) {
  if (!fatherNode)
    return nullptr;
  ZOROmxSR<OccurrenceValue> value = OccurrenceValue::Make(model, path);
  // Every node of a tree is of its root's class.
  return static_cast<Node *>(fatherNode->FindTreeOfValue(value.get()));
}

std::string Describe(ZORBaseUnknown *connection) {
  MaterialConnection *material = MaterialConnection::From(connection);
  return material ? material->material + " (" + material->appliedTo + ")" : "-";
}

std::string Shown(Node *node) {
  if (!node)
    return "-";
  ZORBaseUnknown *shown = nullptr; // left as it is when nothing applies
  node->GetVisualizedMatConnection(shown);
  ZOROmxSR<ZORBaseUnknown> held = ZOROmxSR<ZORBaseUnknown>::Adopt(shown);
  return Describe(held.get());
}

std::string Stack(Node *node) {
  if (!node)
    return "-";
  Connections stack; // coverings from here up, then one core (maybe null)
  node->GetStackOfMatConnection(stack);
  std::string text;
  for (const ZOROmxSR<ZORBaseUnknown> &connection : stack)
    if (MaterialConnection *material = MaterialConnection::From(connection.get()))
      text += (text.empty() ? "" : ", ") + material->material;
  return text.empty() ? "-" : text;
}

// Every occurrence of the client's own hierarchy, the bare ones included.
void PrintOccurrences(Node *fatherNode, Lamp &model, const Path &path) {
  Node *node = path.empty() ? fatherNode : NodeOf(fatherNode, model, path);
  std::printf("%-10s %-5s %-36s %s\n", path.empty() ? "lamp" : Joined(path).c_str(),
              node ? "yes" : "no", Shown(node).c_str(), Stack(node).c_str());
  for (const auto &instance : model.At(path).instances) {
    Path son = path;
    son.push_back(instance.first);
    PrintOccurrences(node, model, son);
  }
}

std::string NamesOf(const Values &values) {
  std::string text;
  for (const ZOROmxSR<ZORMatTreeValue> &value : values) {
    ZORUnicodeString name;
    value->GetDisplayName(name);
    text += (text.empty() ? "" : ", ") + name.ConvertToUtf8();
  }
  return text;
}

int Run(Lamp &model) {
  auto tree = ZOROmxSR<Node>::Adopt(new Node);
  ZOROmxSR<OccurrenceValue> root = OccurrenceValue::Make(model, {});
  if (!tree || FAILED(tree->BuildTree(root.get()))) {
    std::puts("BuildTree failed");
    return 1;
  }
  std::printf("%-10s %-5s %-36s %s\n", "OCCURRENCE", "NODE", "SHOWN", "STACK");
  PrintOccurrences(tree.get(), model, {});

  std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves;
  Values leafValues;
  tree->GetLeaves(leaves, leafValues);
  std::printf("\nleaves of the tree: %s\n", NamesOf(leafValues).c_str());

  for (const std::string &question : model.questions)
    std::printf("asked for connections: %s\n", question.c_str());
  return 0;
}

} // namespace

int main() {
  int result = 0;
  {
    Lamp model;
    result = Run(model);
  }
  if (ZORCountLiveComponents() != 0) {
    std::printf("%zu components left alive\n", ZORCountLiveComponents());
    return 1;
  }
  return result;
}
