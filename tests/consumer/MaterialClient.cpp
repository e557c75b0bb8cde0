// A client application of the library, as an integrator writes one: it wraps
// a small bicycle model in values, builds a core-and-covering tree and checks
// the material shown on each part. It exits with 0 when every answer is the
// expected one.
#include <cstdio>
#include <string>
#include <vector>

#include "ZORMatCoreAndCoveringTree.h"

namespace {

struct Part {
  const char *name;
  std::vector<const Part *> sons;
};

// Bike -> Frame, Wheel -> Tyre.
const Part tyre{"Tyre", {}};
// Sons are held by address, so each part is defined after its sons.
const Part wheel{"Wheel", {&tyre}};
const Part frame{"Frame", {}};
const Part bike{"Bike", {&frame, &wheel}};

using Value = ZOROmxSR<ZORMatTreeValue>;
using Connection = ZOROmxSR<ZORBaseUnknown>;

// The library's view of one Part. Values are made afresh on each request, so two values can stand
// for the same part; identity is the address of the Part, not of the value.
class PartValue : public ZORMatTreeValue {
public:
  explicit PartValue(const Part &part) : _Part(part) {}

  // The new value already carries one reference; Adopt takes it over, where the plain constructor
  // would add a second that nobody releases.
  static Value Of(const Part &part) { return Value::Adopt(new PartValue(part)); }

  HRESULT GetSonValues(std::vector<Value> &sonValues) override {
    for (const Part *son : _Part.sons)
      sonValues.push_back(Of(*son));
    return S_OK;
  }
  unsigned char HasSonValues() override { return !_Part.sons.empty(); }
  unsigned char IsValidRoot() override { return &_Part == &bike; }
  HRESULT GetMatConnections(const ZORUnicodeString &kind,
                            std::vector<Connection> &connections,
                            std::vector<std::vector<Value>> &paths) override;
  HRESULT QueryValueInterface(const GUID &, void **) override { return E_NOINTERFACE; }
  unsigned char IsSameAs(ZORMatTreeValue *other) override {
    // The cast gives null for a null pointer as well as for a value of another class, and both
    // count as different.
    auto *part = dynamic_cast<PartValue *>(other);
    return part && &part->_Part == &_Part;
  }
  HRESULT GetDisplayName(ZORUnicodeString &name) override {
    name = ZORUnicodeString(_Part.name);
    return S_OK;
  }
  ZOROmbObjectInContext *ComputeCOIC(ZORMatTreeStructure *) override { return nullptr; }

private:
  const Part &_Part;
};

// The materials, and the parts from the root down to where each is applied.
struct Material {
  const char *name;
  const char *kind;
  std::vector<const Part *> path;
  // Each material gets a component of its own, since NameOf tells materials apart by this pointer.
  // Copies of a Material share the component.
  Connection connection = Connection::Adopt(new ZORBaseUnknown);
};

// Built on the first call and kept in static storage, so main has to empty it before counting live
// components.
std::vector<Material> &Materials() {
  static std::vector<Material> materials{
      {"Alloy", "dsc_mat_cnx_Core", {&bike}},
      {"Steel", "dsc_mat_cnx_Core", {&bike, &frame}},
      {"Paint", "dsc_mat_cnx_Covering", {&bike, &wheel}},
  };
  return materials;
}

HRESULT PartValue::GetMatConnections(const ZORUnicodeString &kind,
                                     std::vector<Connection> &connections,
                                     std::vector<std::vector<Value>> &paths) {
  // The answer covers the whole model, whichever part is asked. Entry i of connections belongs to
  // entry i of paths: for the core kind these are Alloy with Bike, then Steel with Bike, Frame.
  for (const Material &material : Materials()) {
    if (kind != ZORUnicodeString(material.kind))
      continue;
    connections.push_back(material.connection);
    std::vector<Value> path;
    for (const Part *part : material.path)
      path.push_back(Of(*part));
    paths.push_back(std::move(path));
  }
  return S_OK;
}

std::string NameOf(ZORBaseUnknown *connection) {
  for (const Material &material : Materials())
    if (material.connection.get() == connection)
      return material.name;
  return "none";
}

// The material shown on `part`'s node, by name.
std::string ShownOn(ZORMatCoreAndCoveringTree &tree, const Part &part) {
  Value value = PartValue::Of(part);
  auto *node =
      static_cast<ZORMatCoreAndCoveringTree *>(tree.FindTreeOfValue(value.get()));
  if (!node)
    return "no node";
  // Starts as null so that a node without a material reads as "none"; Adopt then releases the
  // reference that comes with the answer.
  ZORBaseUnknown *shown = nullptr;
  node->GetVisualizedMatConnection(shown);
  Connection held = Connection::Adopt(shown);
  return NameOf(held.get());
}

int Run() {
  auto tree = ZOROmxSR<ZORMatCoreAndCoveringTree>::Adopt(new ZORMatCoreAndCoveringTree);
  // The temporary root value lives until the whole condition is evaluated, so it outlasts the
  // call.
  if (FAILED(tree->BuildTree(PartValue::Of(bike).get()))) {
    std::puts("BuildTree failed");
    return 1;
  }
  // Coverings win from the root down; otherwise the nearest core shows.
  const struct {
    const Part &part;
    // Frame has no covering on its way from the root, so its own core Steel shows rather than
    // Alloy from Bike. Tyre has no material itself and shows Paint from Wheel, which wins over the
    // core Alloy.
    const char *expected;
  } cases[] = {{bike, "Alloy"}, {frame, "Steel"}, {wheel, "Paint"}, {tyre, "Paint"}};
  int wrong = 0;
  for (const auto &c : cases) {
    const std::string shown = ShownOn(*tree, c.part);
    std::printf("%-6s %s\n", c.part.name, shown.c_str());
    if (shown != c.expected) {
      std::printf("  expected %s\n", c.expected);
      ++wrong;
    }
  }
  return wrong == 0 && VELDRANE_PYX2_INTERNAL_ZORMatVisuAlgo() == 1 ? 0 : 1;
}

} // namespace

int main() {
  const int result = Run();
  // The references held inside Run are gone once it returns; the materials' connections would
  // still count as alive without this.
  Materials().clear();
  if (ZORCountLiveComponents() != 0) {
    std::printf("%zu components left alive\n", ZORCountLiveComponents());
    return 1;
  }
  return result;
}
