#include "step/StepTextEdit.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <unordered_map>

#include <Interface_InterfaceModel.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepGeom_Axis2Placement3d.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <StepRepr_Representation.hxx>
#include <StepRepr_RepresentationContext.hxx>
#include <StepRepr_RepresentationItem.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_TShape.hxx>
#include <TransferBRep.hxx>
#include <Transfer_Binder.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_TransferReader.hxx>
#include <gp_Trsf.hxx>

#include "step/StepEntities.h"
#include "step/StepStyleText.h"

namespace matvisu {
namespace {

// The entities the reader's transfer bound to each shape.
class EntityFinder {
public:
  explicit EntityFinder(const Handle(XSControl_WorkSession) & session)
      : _Model(session->Model()) {
    const Handle(Transfer_TransientProcess) process =
        session->TransferReader()->TransientProcess();
    for (Standard_Integer at = 1; at <= process->NbMapped(); ++at) {
      const Handle(Transfer_Binder) binder = process->MapItem(at);
      if (binder.IsNull() || !binder->HasResult())
        continue;
      const TopoDS_Shape shape = TransferBRep::ShapeResult(binder);
      if (shape.IsNull())
        continue;
      Note(process->Mapped(at), shape);
    }
    for (Standard_Integer number = 1; number <= _Model->NbEntities() && !_Context;
         ++number)
      _Context =
          ContextNumber(Handle(StepRepr_Representation)::DownCast(_Model->Value(number)));
  }

  const std::vector<int> &Items(const TopoDS_Shape &shape) const {
    static const std::vector<int> none;
    const auto found = _Items.find(shape.TShape().get());
    return found == _Items.end() ? none : found->second;
  }

  // The PRODUCT_DEFINITION of the part `shape`, or 0. (The document's
  // assemblies are shapes of its own, bound to no entity.)
  int DefinitionOf(const TopoDS_Shape &shape) const {
    const auto found = _Definitions.find(shape.TShape().get());
    return found == _Definitions.end() ? 0 : found->second;
  }

  // The use of the PRODUCT_DEFINITION `definition` placed at `location` in
  // its assembly, or null.
  Handle(StepRepr_NextAssemblyUsageOccurrence)
      UseOf(int definition, const TopLoc_Location &location) const {
    const auto found = _Uses.find(definition);
    if (found != _Uses.end())
      for (const auto &[placed, use] : found->second)
        if (placed.IsEqual(location) || SamePlace(placed, location))
          return use;
    return nullptr;
  }

  int Number(const Handle(Standard_Transient) & entity) const {
    return entity.IsNull() ? 0 : _Model->Number(entity);
  }

  // The context of the representation of `shape`, or of the file's first.
  int ContextOf(const TopoDS_Shape &shape) const {
    const Handle(StepRepr_Representation) representation = RepresentationOf(shape);
    const int context = ContextNumber(representation);
    return context ? context : _Context;
  }

  // An axis placement of the representation of `shape`, or 0.
  int PlacementOf(const TopoDS_Shape &shape) const {
    const Handle(StepRepr_Representation) representation = RepresentationOf(shape);
    if (representation.IsNull() || representation->Items().IsNull())
      return 0;
    for (Standard_Integer at = 1; at <= representation->NbItems(); ++at)
      if (representation->ItemsValue(at)->IsKind(
              STANDARD_TYPE(StepGeom_Axis2Placement3d)))
        return Number(representation->ItemsValue(at));
    return 0;
  }

private:
  static bool SamePlace(const TopLoc_Location &one, const TopLoc_Location &other) {
    const gp_Trsf a = one.Transformation(), b = other.Transformation();
    for (int row = 1; row <= 3; ++row)
      for (int column = 1; column <= 4; ++column)
        if (std::abs(a.Value(row, column) - b.Value(row, column)) > 1e-12)
          return false;
    return true;
  }

  void Note(const Handle(Standard_Transient) & entity, const TopoDS_Shape &shape) {
    const TopoDS_TShape *key = shape.TShape().get();
    auto use = Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(entity);
    if (!use.IsNull())
      _Uses[Number(use->RelatedProductDefinition())].emplace_back(shape.Location(), use);
    else if (entity->IsKind(STANDARD_TYPE(StepBasic_ProductDefinition)))
      _Definitions.emplace(key, Number(entity));
    else if (entity->IsKind(STANDARD_TYPE(StepRepr_RepresentationItem)))
      _Items[key].push_back(Number(entity));
    else if (entity->IsKind(STANDARD_TYPE(StepRepr_Representation)))
      _Representations.emplace(key, Handle(StepRepr_Representation)::DownCast(entity));
  }

  Handle(StepRepr_Representation) RepresentationOf(const TopoDS_Shape &shape) const {
    const auto found = _Representations.find(shape.TShape().get());
    return found == _Representations.end() ? nullptr : found->second;
  }

  int ContextNumber(const Handle(StepRepr_Representation) & representation) const {
    return representation.IsNull() ? 0 : Number(representation->ContextOfItems());
  }

  Handle(Interface_InterfaceModel) _Model;
  std::unordered_map<const TopoDS_TShape *, std::vector<int>> _Items;
  std::unordered_map<const TopoDS_TShape *, int> _Definitions;
  // Per PRODUCT_DEFINITION, its uses and where they place it.
  std::unordered_map<
      int, std::vector<
               std::pair<TopLoc_Location, Handle(StepRepr_NextAssemblyUsageOccurrence)>>>
      _Uses;
  std::unordered_map<const TopoDS_TShape *, Handle(StepRepr_Representation)>
      _Representations;
  int _Context = 0;
};

std::optional<std::uint32_t> Rgb(const Model &model,
                                 const std::optional<std::size_t> &core) {
  if (!core)
    return std::nullopt;
  return model.materials[*core].rgb;
}

// The coverings a file can hold: of two on one occurrence the later, none
// below another.
std::map<InstancePath, std::uint32_t> WinningCoverings(const Model &model) {
  std::map<InstancePath, std::uint32_t> winning;
  for (const Covering &covering : model.coverings) {
    const bool shadowed = std::any_of(
        model.coverings.begin(), model.coverings.end(), [&](const Covering &above) {
          return above.path.size() < covering.path.size() &&
                 std::equal(above.path.begin(), above.path.end(), covering.path.begin());
        });
    if (!shadowed)
      winning[covering.path] = model.materials[covering.material].rgb;
  }
  return winning;
}

bool SameStructure(const Model &read, const Model &edited) {
  if (read.references.size() != edited.references.size() || read.root != edited.root)
    return false;
  for (std::size_t at = 0; at < read.references.size(); ++at) {
    const auto &before = read.references[at].instances;
    const auto &after = edited.references[at].instances;
    if (before.size() != after.size())
      return false;
    for (std::size_t index = 0; index < before.size(); ++index)
      if (before[index].name != after[index].name ||
          before[index].reference != after[index].reference)
        return false;
  }
  return true;
}

// The styling `edited` asks of the file that `xcaf` read.
class PlanMaker {
public:
  PlanMaker(const XcafModel &xcaf, const Model &edited, const EntityFinder &finder)
      : _Xcaf(xcaf), _Read(xcaf.GetModel()), _Edited(edited), _Finder(finder) {
    for (std::size_t part = 0; part < _Read.references.size(); ++part)
      for (const Instance &instance : _Read.references[part].instances)
        if (_Read.references[instance.reference].IsSubObject())
          _PartOf[instance.reference] = part;
  }

  // False with the reason when the text edit cannot hold the edits.
  bool Make(StepStyleEdit &plan, std::string &reason) {
    if (!SameStructure(_Read, _Edited))
      return Refuse(reason, "the edits change the assembly's structure");
    for (std::size_t reference = 0; reference < _Read.references.size(); ++reference)
      if (!PlanCore(reference, plan, reason) || !SameInstances(reference, reason))
        return false;
    const auto winning = WinningCoverings(_Edited);
    plan.contextChanged = winning != WinningCoverings(_Read);
    for (const auto &[path, rgb] : winning) {
      StepContextColour colour;
      if (!PlanCovering(path, colour, plan.contextRefusal))
        break;
      plan.contextColours.push_back(colour);
      plan.contextRgbs.push_back(rgb);
    }
    return true;
  }

private:
  static bool Refuse(std::string &reason, const std::string &why) {
    reason = why;
    return false;
  }

  TopoDS_Shape ShapeOf(std::size_t reference) const {
    return XCAFDoc_ShapeTool::GetShape(_Xcaf.ReferenceLabel(reference));
  }

  bool IsPartLabel(std::size_t reference) const {
    const TDF_Label &label = _Xcaf.ReferenceLabel(reference);
    return !label.IsNull() && !XCAFDoc_ShapeTool::IsAssembly(label);
  }

  bool PlanCore(std::size_t reference, StepStyleEdit &plan, std::string &reason) const {
    const std::optional<std::uint32_t> rgb =
        Rgb(_Edited, _Edited.references[reference].core);
    if (rgb == Rgb(_Read, _Read.references[reference].core))
      return true;
    const std::string &name = _Edited.references[reference].name;
    if (!IsPartLabel(reference) || _Edited.references[reference].kind == "rest")
      return Refuse(reason, "a core on \"" + name + "\", which no styled item holds");
    if (!OwnColoursAreCores(reference, reason))
      return false;
    const std::vector<int> &items = _Finder.Items(ShapeOf(reference));
    if (items.empty())
      return Refuse(reason, "no entity of the file stands for \"" + name + "\"");
    plan.clearedItems.insert(items.begin(), items.end());
    const auto part = _PartOf.find(reference);
    if (rgb)
      plan.colours.push_back(
          {items.front(), *rgb,
           _Finder.ContextOf(ShapeOf(part == _PartOf.end() ? reference : part->second))});
    return true;
  }

  // A component's colour that is its part's own is no core of the
  // instance in the model, but would stay on it when the part's changes.
  bool OwnColoursAreCores(std::size_t reference, std::string &reason) const {
    for (std::size_t father = 0; father < _Read.references.size(); ++father) {
      const auto &instances = _Read.references[father].instances;
      for (std::size_t index = 0; index < instances.size(); ++index) {
        const TDF_Label &label = _Xcaf.InstanceOrigin(father, index).label;
        if (instances[index].reference != reference || instances[index].core ||
            !XCAFDoc_ShapeTool::IsComponent(label))
          continue;
        const Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(label);
        if (colours->IsSet(label, XCAFDoc_ColorSurf) ||
            colours->IsSet(label, XCAFDoc_ColorGen))
          return Refuse(reason, "the instance \"" + instances[index].name +
                                    "\" holds its part's colour as its own");
      }
    }
    return true;
  }

  bool SameInstances(std::size_t reference, std::string &reason) const {
    const auto &before = _Read.references[reference].instances;
    const auto &after = _Edited.references[reference].instances;
    for (std::size_t index = 0; index < before.size(); ++index)
      if (Rgb(_Read, before[index].core) != Rgb(_Edited, after[index].core) ||
          before[index].hidden != after[index].hidden)
        return Refuse(reason, "the own colour or visibility of the instance \"" +
                                  after[index].name + "\" changes");
    return true;
  }

  bool PlanCovering(const InstancePath &path, StepContextColour &colour,
                    std::string &reason) const {
    const std::size_t leaf = _Edited.ReferenceAt(path);
    const std::string where = "\"" + _Edited.PathText(path) + "\"";
    if (!IsPartLabel(leaf) || _Edited.references[leaf].IsSubObject() ||
        _Edited.HasSubObjects(leaf))
      return Refuse(reason, "a covering on " + where +
                                ", not a part without colours on its faces");
    std::vector<TDF_Label> components;
    std::size_t reference = _Edited.root;
    for (const std::size_t index : path) {
      components.push_back(_Xcaf.InstanceOrigin(reference, index).label);
      reference = _Edited.references[reference].instances[index].reference;
    }
    // From the part up: each use found names the assembly the next one up
    // places.
    int definition = _Finder.DefinitionOf(ShapeOf(leaf));
    for (auto label = components.rbegin(); label != components.rend(); ++label) {
      if (!XCAFDoc_ShapeTool::IsComponent(*label))
        break; // a free shape below the root added above them
      const auto use = _Finder.UseOf(definition, XCAFDoc_ShapeTool::GetLocation(*label));
      if (use.IsNull())
        return Refuse(reason, "no use of the file stands for " + where);
      colour.uses.insert(colour.uses.begin(), _Finder.Number(use));
      colour.definitions.insert(colour.definitions.begin(), definition);
      definition = _Finder.Number(use->RelatingProductDefinition());
    }
    colour.top = definition;
    if (colour.uses.size() < 2)
      return Refuse(reason, "a covering on " + where + ", which no chain of uses holds");
    const TopoDS_Shape shape = ShapeOf(leaf);
    colour.item = _Finder.Items(shape).empty() ? 0 : _Finder.Items(shape).front();
    if (!colour.item)
      return Refuse(reason, "no entity of the file stands for " + where);
    colour.context = _Finder.ContextOf(shape);
    colour.placement = _Finder.PlacementOf(shape);
    if (!colour.placement)
      colour.placement = colour.item;
    return true;
  }

  const XcafModel &_Xcaf;
  const Model &_Read;
  const Model &_Edited;
  const EntityFinder &_Finder;
  std::unordered_map<std::size_t, std::size_t> _PartOf; // sub-object -> its part
};

std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return text;
}

bool WriteWhole(const std::string &fileName, const std::string &text,
                std::string &error) {
  const std::string partial = fileName + ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.flush() && std::rename(partial.c_str(), fileName.c_str()) == 0)
      return true;
  }
  error = fileName + ": cannot write: " + std::strerror(errno);
  std::remove(partial.c_str());
  return false;
}

} // namespace

TextEditStatus WriteStepTextEdit(const std::string &sourceText,
                                 const Handle(XSControl_WorkSession) & session,
                                 const XcafModel &xcaf, const Model &edited,
                                 const std::string &fileName, std::string &error,
                                 std::string &summary) {
  StepFileText parsed;
  if (!ParseStepText(sourceText, parsed, error))
    return TextEditStatus::NotForText;
  const EntityFinder finder(session);
  StepStyleEdit plan;
  if (!PlanMaker(xcaf, edited, finder).Make(plan, error))
    return TextEditStatus::NotForText;
  std::string output;
  if (!EditStepStyles(sourceText, parsed, plan,
                      std::filesystem::path(fileName).filename().string(), TimeStamp(),
                      output, error, summary))
    return TextEditStatus::NotForText;
  return WriteWhole(fileName, output, error) ? TextEditStatus::Written
                                             : TextEditStatus::Failed;
}

} // namespace matvisu
