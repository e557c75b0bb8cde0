#include "step/UsageBinder.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <HeaderSection_FileName.hxx>
#include <Interface_EntityIterator.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepData_GlobalFactors.hxx>
#include <StepData_StepModel.hxx>
#include <StepRepr_HArray1OfRepresentationItem.hxx>
#include <StepRepr_ItemDefinedTransformation.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <StepRepr_ProductDefinitionShape.hxx>
#include <StepRepr_PropertyDefinition.hxx>
#include <StepRepr_Representation.hxx>
#include <StepRepr_RepresentationItem.hxx>
#include <StepRepr_ShapeRepresentationRelationshipWithTransformation.hxx>
#include <StepRepr_Transformation.hxx>
#include <StepShape_ContextDependentShapeRepresentation.hxx>
#include <StepShape_ShapeDefinitionRepresentation.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Shape.hxx>
#include <TransferBRep.hxx>
#include <TransferBRep_ShapeBinder.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <gp_Trsf.hxx>

#include "step/StepProgress.h"

namespace matvisu {
namespace {

using Key = const Standard_Transient *;
using Usage = StepRepr_NextAssemblyUsageOccurrence;

// The products whose shape definitions use one representation, as the
// reader looks for them: by exact type when it decides the direction of a
// use, through the product definition shape when it picks the child.
struct RepresentationUse {
  std::size_t exactDefinitions = 0;
  Handle(StepBasic_ProductDefinition) exactProduct;
  std::size_t shapeDefinitions = 0;
  Handle(StepBasic_ProductDefinition) shapeProduct;
};

// One use as the reader would place it.
struct Use {
  Handle(Usage) usage;
  Handle(StepRepr_RepresentationRelationship) relationship;
  bool reversed = false; // the relationship's first representation is the parent's
};

// What one pass over the entities tells of the uses and representations.
class UsageMap {
public:
  explicit UsageMap(const Handle(Interface_InterfaceModel) & model) {
    for (Standard_Integer number = 1; number <= model->NbEntities(); ++number)
      Note(model->Value(number));
  }

  const std::vector<Handle(Usage)> &Usages() const { return _Usages; }

  // False for a use of an unusual form, left to the reader.
  bool Resolve(const Handle(Usage) & usage, Use &use) const {
    const auto shapes = _ShapesOfUsage.find(usage.get());
    if (shapes == _ShapesOfUsage.end() || shapes->second.size() != 1)
      return false;
    const auto placements = _PlacementsOfShape.find(shapes->second.front());
    if (placements == _PlacementsOfShape.end() || placements->second.size() != 1)
      return false;
    use.usage = usage;
    use.relationship = placements->second.front()->RepresentationRelation();
    return !use.relationship.IsNull() && Orient(use) && HasUsualTransformation(use);
  }

  // Whether `item` is one of the items of `representation`; each
  // representation's items are gathered once.
  bool Holds(const Handle(StepRepr_Representation) & representation,
             const Handle(Standard_Transient) & item) const {
    auto found = _Items.find(representation.get());
    if (found == _Items.end()) {
      std::unordered_set<Key> &items = _Items[representation.get()];
      for (Standard_Integer index = 1; index <= representation->NbItems(); ++index)
        items.insert(representation->ItemsValue(index).get());
      found = _Items.find(representation.get());
    }
    return found->second.count(item.get()) != 0;
  }

private:
  void Note(const Handle(Standard_Transient) & entity) {
    if (auto definition =
            Handle(StepShape_ShapeDefinitionRepresentation)::DownCast(entity))
      NoteShapeDefinition(definition);
    else if (auto shape = Handle(StepRepr_ProductDefinitionShape)::DownCast(entity))
      NoteProductShape(shape);
    else if (auto placement =
                 Handle(StepShape_ContextDependentShapeRepresentation)::DownCast(entity))
      _PlacementsOfShape[placement->RepresentedProductRelation().get()].push_back(
          placement);
    else if (auto usage = Handle(Usage)::DownCast(entity))
      _Usages.push_back(usage);
  }

  void NoteShapeDefinition(const Handle(StepShape_ShapeDefinitionRepresentation) &
                           definition) {
    const Handle(StepRepr_Representation) representation =
        definition->UsedRepresentation();
    if (representation.IsNull())
      return;
    RepresentationUse &use = _Representations[representation.get()];
    const Handle(StepRepr_PropertyDefinition) property =
        definition->Definition().PropertyDefinition();
    if (definition->DynamicType() ==
            STANDARD_TYPE(StepShape_ShapeDefinitionRepresentation) &&
        ++use.exactDefinitions == 1 && !property.IsNull())
      use.exactProduct = property->Definition().ProductDefinition();
    if (auto shape = Handle(StepRepr_ProductDefinitionShape)::DownCast(property))
      if (++use.shapeDefinitions == 1)
        use.shapeProduct = shape->Definition().ProductDefinition();
  }

  void NoteProductShape(const Handle(StepRepr_ProductDefinitionShape) & shape) {
    const Handle(Usage) usage =
        Handle(Usage)::DownCast(shape->Definition().ProductDefinitionRelationship());
    if (!usage.IsNull())
      _ShapesOfUsage[usage.get()].push_back(shape.get());
  }

  // The reader's rule: the relationship names the child's representation
  // first, unless the products of its representations say otherwise. Only
  // a relationship that is exactly one way round is taken.
  bool Orient(Use &use) const {
    const RepresentationUse *first = Find(use.relationship->Rep1());
    const RepresentationUse *second = Find(use.relationship->Rep2());
    if (!first || !second || first->exactDefinitions != 1 ||
        second->exactDefinitions != 1)
      return false;
    const Handle(StepBasic_ProductDefinition) parent =
        use.usage->RelatingProductDefinition();
    const Handle(StepBasic_ProductDefinition) child =
        use.usage->RelatedProductDefinition();
    if (first->exactProduct == child && second->exactProduct == parent)
      use.reversed = false;
    else if (first->exactProduct == parent && second->exactProduct == child)
      use.reversed = true;
    else
      return false;
    const RepresentationUse *childs = use.reversed ? second : first;
    return !child.IsNull() && childs->shapeDefinitions == 1 &&
           childs->shapeProduct == child;
  }

  // A transformation the reader's own functions compute from the two
  // representations' contexts: none, a cartesian operator, or two axis
  // placements.
  static bool HasUsualTransformation(const Use &use) {
    if (use.relationship->Rep1()->ContextOfItems().IsNull() ||
        use.relationship->Rep2()->ContextOfItems().IsNull())
      return false;
    if (!use.relationship->IsKind(
            STANDARD_TYPE(StepRepr_RepresentationRelationshipWithTransformation)))
      return true;
    return use.relationship->IsKind(
        STANDARD_TYPE(StepRepr_ShapeRepresentationRelationshipWithTransformation));
  }

  const RepresentationUse *Find(const Handle(StepRepr_Representation) &
                                representation) const {
    if (representation.IsNull())
      return nullptr;
    const auto found = _Representations.find(representation.get());
    return found == _Representations.end() ? nullptr : &found->second;
  }

  std::unordered_map<Key, RepresentationUse> _Representations;
  std::unordered_map<Key, std::vector<Key>> _ShapesOfUsage;
  std::unordered_map<Key,
                     std::vector<Handle(StepShape_ContextDependentShapeRepresentation)>>
      _PlacementsOfShape;
  std::vector<Handle(Usage)> _Usages;
  mutable std::unordered_map<Key, std::unordered_set<Key>> _Items;
};

// The uses of each assembly, and the assemblies children first: a child's
// uses are bound before the child is transferred for its parent.
class UsageOrder {
public:
  void Add(Use use) {
    const Key parent = use.usage->RelatingProductDefinition().get();
    if (!_UsesOf.count(parent))
      _Parents.push_back(parent);
    _UsesOf[parent].push_back(std::move(use));
  }

  template <typename Visit> void ChildrenFirst(Visit visit) const {
    std::unordered_set<Key> seen;
    for (const Key start : _Parents) {
      if (!seen.insert(start).second)
        continue;
      std::vector<std::pair<Key, std::size_t>> open{{start, 0}};
      while (!open.empty()) {
        auto &[parent, next] = open.back();
        const std::vector<Use> &uses = _UsesOf.at(parent);
        if (next == uses.size()) {
          for (const Use &use : uses)
            visit(use);
          open.pop_back();
          continue;
        }
        const Key child = uses[next++].usage->RelatedProductDefinition().get();
        if (_UsesOf.count(child) && seen.insert(child).second)
          open.emplace_back(child, 0);
      }
    }
  }

private:
  std::vector<Key> _Parents;
  std::unordered_map<Key, std::vector<Use>> _UsesOf;
};

// A representation with only those of `candidates` that `representation`
// holds, in its context: the reader's check that each axis placement
// belongs to its representation then looks at one or two items instead of
// all of them.
Handle(StepRepr_Representation)
    ItemsOnly(const UsageMap &map, const Handle(StepRepr_Representation) & representation,
              const std::vector<Handle(StepRepr_RepresentationItem)> &candidates) {
  std::vector<Handle(StepRepr_RepresentationItem)> held;
  for (const Handle(StepRepr_RepresentationItem) & item : candidates)
    if (!item.IsNull() && map.Holds(representation, item))
      held.push_back(item);
  if (held.empty()) // an array needs one item; this one is in no file
    held.push_back(new StepRepr_RepresentationItem);
  Handle(StepRepr_HArray1OfRepresentationItem) items =
      new StepRepr_HArray1OfRepresentationItem(
          1, static_cast<Standard_Integer>(held.size()));
  for (std::size_t index = 0; index < held.size(); ++index)
    items->SetValue(static_cast<Standard_Integer>(index + 1), held[index]);
  Handle(StepRepr_Representation) proxy = new StepRepr_Representation;
  proxy->Init(representation->Name(), items, representation->ContextOfItems());
  return proxy;
}

// Files whose transfer the reader prepares in a way this binder does not
// repeat: units of the document other than those of the transfer, and the
// non-manifold repair of one system's files.
bool IsUsualFile(const Handle(StepData_StepModel) & model) {
  if (model.IsNull() || !model->IsInitializedUnit() ||
      model->LocalLengthUnit() != StepData_GlobalFactors::Intance().CascadeUnit())
    return false;
  Interface_EntityIterator header = model->Header();
  for (header.Start(); header.More(); header.Next()) {
    const auto name = Handle(HeaderSection_FileName)::DownCast(header.Value());
    if (!name.IsNull() && !name->PreprocessorVersion().IsNull() &&
        name->PreprocessorVersion()->Search("I-DEAS") != -1)
      return false;
  }
  return true;
}

} // namespace

Handle(Transfer_Binder) UsageBinder::Transfer(const Handle(Standard_Transient) & start,
                                              const Handle(Transfer_TransientProcess) &
                                                  process,
                                              const Message_ProgressRange &progress) {
  if (process.get() != _BoundFor) {
    _BoundFor = process.get();
    StepProgress::Begin("placing the uses of products", "uses");
    BindUses(process);
    StepProgress::Begin(kTransferStep, "entities");
  }
  return STEPControl_ActorRead::Transfer(start, process, progress);
}

void UsageBinder::BindUses(const Handle(Transfer_TransientProcess) & process) {
  if (!IsUsualFile(Handle(StepData_StepModel)::DownCast(process->Model())))
    return;
  const UsageMap map(process->Model());
  UsageOrder order;
  for (const Handle(Usage) & usage : map.Usages()) {
    Use use;
    if (!process->IsBound(usage) && map.Resolve(usage, use))
      order.Add(use);
    else
      ++_Unbound;
  }
  order.ChildrenFirst([&](const Use &use) {
    // The child's shape, as the reader transfers it for its first use.
    const Handle(StepBasic_ProductDefinition) child =
        use.usage->RelatedProductDefinition();
    Handle(Transfer_Binder) binder = process->Find(child);
    if (binder.IsNull())
      binder = TransferShape(child, process);
    TopoDS_Shape shape = TransferBRep::ShapeResult(binder);
    if (shape.IsNull()) {
      ++_Unbound; // the reader looks further, through the relationship itself
      return;
    }
    gp_Trsf placement;
    if (const auto relationship =
            Handle(StepRepr_ShapeRepresentationRelationshipWithTransformation)::DownCast(
                use.relationship)) {
      const Handle(StepRepr_ItemDefinedTransformation) axes =
          relationship->TransformationOperator().ItemDefinedTransformation();
      std::vector<Handle(StepRepr_RepresentationItem)> candidates;
      if (!axes.IsNull())
        candidates = {axes->TransformItem1(), axes->TransformItem2()};
      Handle(StepRepr_ShapeRepresentationRelationshipWithTransformation) proxy =
          new StepRepr_ShapeRepresentationRelationshipWithTransformation;
      proxy->Init(relationship->Name(), relationship->Description(),
                  ItemsOnly(map, relationship->Rep1(), candidates),
                  ItemsOnly(map, relationship->Rep2(), candidates),
                  relationship->TransformationOperator());
      if (ComputeSRRWT(proxy, process, placement)) {
        if (use.reversed)
          placement.Invert();
        if (placement.Form() != gp_Identity)
          shape.Move(TopLoc_Location(placement));
      }
    }
    process->Bind(use.usage, new TransferBRep_ShapeBinder(shape));
    ++_Bound;
    StepProgress::Advance();
  });
}

Handle(UsageBinder) InstallUsageBinder(STEPCAFControl_Reader &reader) {
  Handle(UsageBinder) binder = new UsageBinder;
  reader.Reader().WS()->TransferReader()->SetActor(binder);
  return binder;
}

} // namespace matvisu
