/*
 * Once Open CASCADE has read a STEP file, works out which of its entities stand for each reference
 * and instance of the model. EntityFinder sorts the reader's transfer results into tables, keyed
 * by shape or by product definition, when it is built, and is only read afterwards. MapMaker then
 * looks the model's shapes up in those tables: first the items and definitions of parts and
 * sub-shapes, then the assembly uses, which start from those definitions and so must come second.
 * Entities are handed on as the numbers the file writes, with 0 for none.
 */
#include "step/StepTextEdit.h"

#include <cmath>
#include <unordered_map>

#include <StepBasic_ProductDefinition.hxx>
#include <StepData_StepModel.hxx>
#include <StepGeom_Axis2Placement3d.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <StepRepr_Representation.hxx>
#include <StepRepr_RepresentationContext.hxx>
#include <StepRepr_RepresentationItem.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_TShape.hxx>
#include <TransferBRep.hxx>
#include <Transfer_Binder.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_TransferReader.hxx>
#include <gp_Trsf.hxx>

namespace matvisu {
namespace {

// The entities the reader's transfer bound to each shape.
class EntityFinder {
public:
  // Fills all the tables here, so the lookups below can be const. The session must have finished
  // its transfer, since the shapes come from its transfer process.
  explicit EntityFinder(const Handle(XSControl_WorkSession) & session)
      : _Model(Handle(StepData_StepModel)::DownCast(session->Model())) {
    const Handle(Transfer_TransientProcess) process =
        session->TransferReader()->TransientProcess();
    // The map of the process counts from 1. Entities that gave no result or no shape are passed
    // over, as there is nothing to key them by.
    for (Standard_Integer at = 1; at <= process->NbMapped(); ++at) {
      const Handle(Transfer_Binder) binder = process->MapItem(at);
      if (binder.IsNull() || !binder->HasResult())
        continue;
      const TopoDS_Shape shape = TransferBRep::ShapeResult(binder);
      if (shape.IsNull())
        continue;
      Note(process->Mapped(at), shape);
    }
    // Finds the context ContextOf falls back on. An entity that is no representation casts to null
    // and yields 0, so the search goes on to the first representation that has a context and stops
    // there.
    for (Standard_Integer number = 1; number <= _Model->NbEntities() && !_Context;
         ++number)
      _Context =
          ContextNumber(Handle(StepRepr_Representation)::DownCast(_Model->Value(number)));
  }

  // The items bound to `shape`; of a shape bound to none (a compound the
  // reader made of a part's solids), those of its sub-shapes.
  std::vector<int> Items(const TopoDS_Shape &shape) const {
    // The key is the TShape alone, without location or orientation, so a part is found wherever an
    // assembly places it.
    const auto found = _Items.find(shape.TShape().get());
    if (found != _Items.end())
      return found->second;
    std::vector<int> items;
    // Looks one level down only. The two false flags leave out the parent's orientation and
    // location, which the TShape key does not need.
    for (TopoDS_Iterator sub(shape, false, false); sub.More(); sub.Next()) {
      const auto bound = _Items.find(sub.Value().TShape().get());
      if (bound != _Items.end())
        items.insert(items.end(), bound->second.begin(), bound->second.end());
    }
    return items;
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
    // Uses are grouped by the definition they place, so the location only has to tell apart the
    // uses of that one definition. The first match wins.
    const auto found = _Uses.find(definition);
    if (found != _Uses.end())
      for (const auto &[placed, use] : found->second)
        if (placed.IsEqual(location) || SamePlace(placed, location))
          return use;
    return nullptr;
  }

  // The entity's number as the file writes it (#N), which the text edit
  // finds it by; its place in the model differs where the file's numbers
  // are not 1, 2, 3 ... in order.
  int Number(const Handle(Standard_Transient) & entity) const {
    return entity.IsNull() ? 0 : _Model->IdentLabel(entity);
  }

  // The context of the representation of `shape`, or of the file's first.
  int ContextOf(const TopoDS_Shape &shape) const {
    // A null representation gives 0 here, which selects the file's first context.
    const Handle(StepRepr_Representation) representation = RepresentationOf(shape);
    const int context = ContextNumber(representation);
    return context ? context : _Context;
  }

  // An axis placement of the representation of `shape`, or 0.
  int PlacementOf(const TopoDS_Shape &shape) const {
    const Handle(StepRepr_Representation) representation = RepresentationOf(shape);
    if (representation.IsNull() || representation->Items().IsNull())
      return 0;
    // Takes the first three-dimensional axis placement among the items, which count from 1; other
    // kinds of item are stepped over.
    for (Standard_Integer at = 1; at <= representation->NbItems(); ++at)
      if (representation->ItemsValue(at)->IsKind(
              STANDARD_TYPE(StepGeom_Axis2Placement3d)))
        return Number(representation->ItemsValue(at));
    return 0;
  }

private:
  // Compares the 3 by 4 matrices, rotation and scale in columns 1 to 3 and translation in column
  // 4. IsEqual compares how locations are composed, so equal placements built differently need
  // this. The tolerance is absolute: translations of 10 and 10.0000000000005 differ by 5e-13 and
  // match, while a difference of 2e-12 does not.
  static bool SamePlace(const TopLoc_Location &one, const TopLoc_Location &other) {
    const gp_Trsf a = one.Transformation(), b = other.Transformation();
    for (int row = 1; row <= 3; ++row)
      for (int column = 1; column <= 4; ++column)
        if (std::abs(a.Value(row, column) - b.Value(row, column)) > 1e-12)
          return false;
    return true;
  }

  // Files one transferred entity under the table its kind belongs to. A use is keyed by the
  // definition it places, with the location of its shape, for UseOf to search. Items accumulate,
  // since several may be bound to one shape, but emplace keeps the first definition and the first
  // representation of a shape. Other kinds are ignored.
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

  // Yields 0 both for no representation and for one without a context, because Number maps null to
  // 0.
  int ContextNumber(const Handle(StepRepr_Representation) & representation) const {
    return representation.IsNull() ? 0 : Number(representation->ContextOfItems());
  }

  Handle(StepData_StepModel) _Model;
  // The raw TShape pointers here and below serve as keys and own nothing.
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

// The entities of each reference and instance of the walk `xcaf`.
class MapMaker {
public:
  MapMaker(const XcafModel &xcaf, const EntityFinder &finder)
      : _Xcaf(xcaf), _Model(xcaf.GetModel()), _Finder(finder) {}

  // Both lists of the map run parallel to the model's references, and each inner list to that
  // reference's instances, so an index in the model is valid in the map.
  StepEntityMap Make() {
    StepEntityMap map;
    const std::size_t count = _Model.references.size();
    map.references.resize(count);
    map.instances.resize(count);
    // The reference whose shape carries the product data: itself, unless it is a sub-object, which
    // takes the reference that holds it. If reference 2 has an instance of sub-object 5, partOf[5]
    // becomes 2.
    std::vector<std::size_t> partOf(count);
    for (std::size_t reference = 0; reference < count; ++reference) {
      partOf[reference] = reference;
      map.instances[reference].resize(_Model.references[reference].instances.size());
    }
    for (std::size_t part = 0; part < count; ++part)
      for (const Instance &instance : _Model.references[part].instances)
        if (_Model.references[instance.reference].IsSubObject())
          partOf[instance.reference] = part;
    for (std::size_t reference = 0; reference < count; ++reference)
      MapReference(reference, partOf[reference], map.references[reference]);
    MapUses(map);
    return map;
  }

private:
  TopoDS_Shape ShapeOf(std::size_t reference) const {
    return XCAFDoc_ShapeTool::GetShape(_Xcaf.ReferenceLabel(reference));
  }

  // The items come from the reference's own shape, but definition, context and placement from its
  // part's, as a sub-shape has no product of its own. An assembly or a reference without a label
  // keeps the defaults, with `part` false.
  void MapReference(std::size_t reference, std::size_t part,
                    StepEntityMap::OfReference &entities) const {
    const TDF_Label &label = _Xcaf.ReferenceLabel(reference);
    if (label.IsNull() || XCAFDoc_ShapeTool::IsAssembly(label))
      return;
    entities.part = true;
    entities.items = _Finder.Items(ShapeOf(reference));
    const TopoDS_Shape partShape = ShapeOf(part);
    entities.definition = _Finder.DefinitionOf(partShape);
    entities.context = _Finder.ContextOf(partShape);
    entities.placement = _Finder.PlacementOf(partShape);
  }

  // The document's assemblies are shapes of its own, bound to no entity:
  // their uses are found from the parts up, each use naming the assembly
  // that the next one up places.
  void MapUses(StepEntityMap &map) const {
    // What each reference is known to be defined by, 0 while unknown. Sub-objects stay 0, because
    // the definition in their map entry is that of their part.
    std::vector<int> definitions(map.references.size());
    for (std::size_t reference = 0; reference < map.references.size(); ++reference)
      if (!_Model.references[reference].IsSubObject())
        definitions[reference] = map.references[reference].definition;
    // Repeats because a father may come before the assembly it places. Say a part has definition
    // 10 and its use names assembly 20: the subassembly gets 20, and the next pass can look up the
    // use that places it in the top assembly. A pass that gives no father a definition ends the
    // loop.
    for (bool found = true; found;) {
      found = false;
      for (std::size_t father = 0; father < map.references.size(); ++father)
        found = MapUsesOf(father, definitions, map.instances[father]) || found;
    }
  }

  // Tries each instance of `father` whose use is still open, and returns whether the father's own
  // definition was set, which may let its users be resolved.
  bool MapUsesOf(std::size_t father, std::vector<int> &definitions,
                 std::vector<StepEntityMap::OfInstance> &entities) const {
    bool found = false;
    const std::vector<Instance> &instances = _Model.references[father].instances;
    for (std::size_t index = 0; index < instances.size(); ++index) {
      StepEntityMap::OfInstance &entity = entities[index];
      const TDF_Label &label = _Xcaf.InstanceOrigin(father, index).label;
      const int definition = definitions[instances[index].reference];
      if (entity.use > 0 || label.IsNull() || !XCAFDoc_ShapeTool::IsComponent(label))
        continue;
      // Marks a component whose use is not found, as opposed to 0 for an instance that is no
      // component. The check above lets -1 through, so a later pass tries again.
      entity.use = -1;
      // True when the label has a colour although the instance in the model has no core.
      entity.holdsPartColour = !instances[index].core && HasColour(label);
      const auto use =
          definition ? _Finder.UseOf(definition, XCAFDoc_ShapeTool::GetLocation(label))
                     : nullptr;
      if (use.IsNull())
        continue;
      entity.use = _Finder.Number(use);
      entity.definition = definition;
      entity.assembly = _Finder.Number(use->RelatingProductDefinition());
      // The first use found settles the father's definition; later ones leave it alone.
      if (!definitions[father]) {
        definitions[father] = entity.assembly;
        found = true;
      }
    }
    return found;
  }

  // Counts a surface or a generic colour set on this label itself; a curve colour is not looked
  // at.
  static bool HasColour(const TDF_Label &label) {
    const Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(label);
    return colours->IsSet(label, XCAFDoc_ColorSurf) ||
           colours->IsSet(label, XCAFDoc_ColorGen);
  }

  // Held by reference, so all three must outlive the maker.
  const XcafModel &_Xcaf;
  const Model &_Model;
  const EntityFinder &_Finder;
};

} // namespace

StepEntityMap MapStepEntities(const Handle(XSControl_WorkSession) & session,
                              const XcafModel &xcaf) {
  // An IGES read has no STEP session: there is no STEP text to edit.
  if (session.IsNull())
    return {};
  // The temporary finder lives until the end of this full expression, so MapMaker's reference to
  // it holds throughout Make.
  return MapMaker(xcaf, EntityFinder(session)).Make();
}

} // namespace matvisu
