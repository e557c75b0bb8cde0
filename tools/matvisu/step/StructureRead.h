// The structure reader's work on one file (StepStructure.h): what it finds
// in the file's entities (StepStructure.cpp), and the model it makes of
// them as the full read would (StructureModel.cpp). The read owns what it
// finds; the entities outlive it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/Model.h"
#include "step/ColourMaterials.h"
#include "step/ReferenceNaming.h"
#include "step/StepEntities.h"
#include "step/StepEntityMap.h"
#include "step/StructureContexts.h"
#include "step/StructureParts.h"
#include "step/StyleColours.h"
#include "step/UniqueNames.h"

namespace matvisu {

class StructureRead {
public:
  explicit StructureRead(const StepEntities &entities)
      : _Entities(entities), _Styles(entities), _Contexts(entities) {}

  bool Read(const std::string &rootName, Model &model, std::string &whyNot) {
    return Classify(whyNot) && FindProducts(whyNot) && FindUsages(whyNot) &&
           _Contexts.ReadChains(_Usages, whyNot) && PlaceUsages(whyNot) &&
           FindRoots(whyNot) && NumberFaces(whyNot) && ReadStyles(whyNot) &&
           Build(rootName, model, whyNot);
  }

  // The entities of each reference and instance of the model Read made,
  // as the full read's child finds them (StepEntityMap.h): a part's
  // solids, each sub-object's face or solid, each component's use. That
  // child finds a use by the product it places and where: two uses of one
  // product that may place it alike leave the file to the full read.
  bool Entities(const Model &model, StepEntityMap &map, std::string &whyNot);

private:
  bool Fail(std::string &whyNot, std::string what) {
    whyNot = std::move(what);
    return false;
  }

  // Every entity is neutral or followed; the followed ones are noted.
  bool Classify(std::string &whyNot);

  const std::vector<std::uint32_t> &Of(const char *kind) { return _Followed[kind]; }

  // Every product definition, its product's name, its one shape and its
  // one representation of solids or placements.
  bool FindProducts(std::string &whyNot);

  static bool HasText(const std::string &name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c > ' '; });
  }

  // The solids of a product's representation; placements are passed over.
  bool ReadItems(Product &product, std::string &whyNot);

  // Every use of a product by an assembly, with the name the full read
  // gives its component: the use's description, else its name, else its
  // id; an empty one, or Open CASCADE's placeholder, is none.
  bool FindUsages(std::string &whyNot);

  // Each use is placed by one relationship from its product's
  // representation to its assembly's, through two axis placements.
  bool PlaceUsages(std::string &whyNot);

  bool IsAxes(const StepParameter &parameter) const {
    return parameter.type == StepParameter::Type::Reference &&
           _Entities.Has(parameter.reference) &&
           _Entities.Kind(parameter.reference) == "AXIS2_PLACEMENT_3D";
  }

  // The products that no assembly uses, in file order; parts have solids
  // and no components, assemblies components and no solids.
  bool FindRoots(std::string &whyNot);

  // Faces are numbered as each part's shape is explored: solid by solid,
  // its outer shell then its voids, each shell's faces in order.
  bool NumberFaces(std::string &whyNot);

  // Styled items in the order the full read applies them: presentation by
  // presentation, item by item, the last colour of a shape winning.
  bool ReadStyles(std::string &whyNot);

  // How many parameters a styled item of `kind` has; 0 for another kind.
  static std::size_t StyledItemParameters(std::string_view kind) {
    return kind == "STYLED_ITEM"                                 ? 3
           : kind == "OVER_RIDING_STYLED_ITEM"                   ? 4
           : kind == "CONTEXT_DEPENDENT_OVER_RIDING_STYLED_ITEM" ? 5
                                                                 : 0;
  }

  bool IsChainOfUses(const StepParameter &uses) const;

  // The full read takes an over-riding styled item in a context of uses as
  // it takes one without: on its item, for every occurrence.
  bool ApplyStyle(std::uint32_t styled, const std::vector<StepParameter> &styledItem,
                  bool inUses, std::string &whyNot);

  // The part of several solids whose representation is `representation`,
  // or 0: the full read takes a style on it as the part's colour.
  std::uint32_t PartOfSeveralSolids(std::uint32_t representation) const;

  // The model as step/XcafModel.h makes it of the document the full read
  // would give: references depth first from the root, each part's coloured
  // sub-shapes below it. Names that would need telling apart, and models
  // past the limits, are left to the full read.
  bool Build(const std::string &rootName, Model &model, std::string &whyNot);

  static std::string InstanceName(std::string name) {
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
  }

  // The reference of a product, made with its instances when `user` first
  // meets it.
  std::size_t ReferenceOf(std::uint32_t definition, std::size_t user, Model &model);

  // The colour of a part's one solid, which is the part's.
  std::optional<std::uint32_t> WholeColour(std::uint32_t definition);

  // A component's colour is its own core unless it is its product's, or
  // the grey a hidden component without colour is written in.
  std::optional<std::size_t> OwnCore(const ContextStyles::OfUse *styles,
                                     std::uint32_t product, Model &model);

  // The colours of the chains that start at `use`, met as the full read
  // meets them: with the use.
  void NoteChains(std::uint32_t use, Model &model);

  // Whether `product` is `part` or places it, at any depth.
  bool Places(std::uint32_t product, std::uint32_t part);

  // One covering per occurrence of each coloured chain, in the full read's
  // order: each occurrence's instances from the last, depth first.
  void AddCoverings(Model &model);

  void AddCovering(Model &model, InstancePath path, const ContextStyles::Chain &chain);

  // A reference named as `naming` says, once every reference is known.
  std::size_t NewReference(Model &model, const ReferenceNaming &naming,
                           std::optional<std::uint32_t> colour);

  void AddColouredSubShapes(std::uint32_t definition, std::size_t reference,
                            Model &model);

  void AddSubObject(Model &model, std::size_t part, const ReferenceOrigin &origin,
                    const std::string &name, const std::string &kind,
                    std::optional<std::uint32_t> rgb, UniqueNames &brothers);

  // The full read's limits, on occurrences below the root and on levels;
  // a product that contains itself is the full read's to report too.
  bool CheckSize(const Model &model, std::string &whyNot);

  // count 0: not yet measured; kOpen: being measured.
  static constexpr std::size_t kOpen = static_cast<std::size_t>(-1);
  static bool Measure(const Model &model, std::size_t reference, std::size_t level,
                      std::vector<std::size_t> &count, std::vector<std::size_t> &depth);

  const StepEntities &_Entities;
  std::map<std::string, std::vector<std::uint32_t>> _Followed;
  std::unordered_map<std::uint32_t, Product> _Products;          // by product definition
  std::unordered_map<std::uint32_t, Usage> _Usages;              // by use
  std::unordered_map<std::uint32_t, std::uint32_t> _UsageShapes; // use -> its shape
  std::unordered_map<std::uint32_t, std::uint32_t> _SolidOwner, _FaceOwner; // -> part
  std::vector<std::uint32_t> _Roots; // the free shapes
  std::vector<Styled> _Styled;       // in the order their labels would be made
  std::unordered_map<std::uint32_t, std::size_t> _StyledAt;
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> _StylesOf; // by part
  std::unordered_map<std::uint32_t, std::uint32_t> _Rgb;                 // by COLOUR_RGB
  std::unordered_map<std::uint32_t, std::size_t> _ReferenceOf; // by product definition
  std::vector<ReferenceNaming> _Namings;                       // per reference
  std::vector<ReferenceOrigin> _Origins;                       // per reference
  // Per reference, per instance: its use, or 0.
  std::vector<std::vector<std::uint32_t>> _UsesOf;
  StyleColours _Styles;
  ContextStyles _Contexts;
  // The coloured chains of uses by their upper use.
  std::unordered_map<std::uint32_t, std::vector<const ContextStyles::Chain *>> _Chains;
  ColourMaterials _Materials;
};

} // namespace matvisu
