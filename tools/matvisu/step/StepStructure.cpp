/*
 * Gathers products, their uses and placements, solids, faces and colours from the entities of a
 * STEP file, and gives up with a reason in whyNot at the first entity of a form it does not
 * expect, so that the caller can turn to the full read. The steps build on one another: products
 * and their shapes come first, then uses, which need both, then placements, which need the
 * representations of both ends. Roots need the uses, and styles need the uses as well as the
 * owners that NumberFaces records. Several steps end by comparing counts, so that an entity no
 * step reached fails the read instead of being lost.
 */
#include "step/StepStructure.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "step/StructureKinds.h"
#include "step/StructureRead.h"

namespace matvisu {
namespace {

using Type = StepParameter::Type;

} // namespace

// Sorts the entities by kind into three: followed ones are filed by number for the later steps,
// neutral ones are skipped, and any other kind fails the read, so nothing unknown is dropped
// silently.
bool StructureRead::Classify(std::string &whyNot) {
  for (const StepEntity &entity : _Entities.InFileOrder()) {
    const auto number = static_cast<std::uint32_t>(entity.number);
    const std::string_view kind = entity.type;
    if (kind.empty()) {
      const std::vector<std::string_view> parts = _Entities.ComplexKinds(number);
      // An entity without a type of its own is a complex one, made of several kinds. A placement
      // relationship is filed under one of its kinds, the name by which PlaceUsages compares the
      // count.
      if (IsPlacementRelationship(parts)) {
        _Followed["REPRESENTATION_RELATIONSHIP"].push_back(number);
        continue;
      }
      for (const std::string_view part : parts)
        if (!NeutralComplexParts().count(part))
          return Fail(whyNot, "an entity of kinds including " + std::string(part));
      // Without parts the loop above had nothing to refuse, so an entity with neither type nor
      // parts must be refused here.
      if (parts.empty())
        return Fail(whyNot, "entity #" + std::to_string(number) + " is not read");
      continue;
    }
    if (NeutralKinds().count(kind))
      continue;
    if (!FollowedKinds().count(kind))
      return Fail(whyNot, "an entity of kind " + std::string(kind));
    _Followed[std::string(kind)].push_back(number);
  }
  return true;
}

bool StructureRead::FindProducts(std::string &whyNot) {
  std::vector<StepParameter> p;
  if (Of("PRODUCT_DEFINITION").empty())
    return Fail(whyNot, "no product definition");
  for (const std::uint32_t definition : Of("PRODUCT_DEFINITION")) {
    std::uint32_t formation = 0, product = 0;
    // Follows definition to formation to product, with p refilled at each step, so each reference
    // is taken out before the next call overwrites it. A plain formation has 3 parameters and the
    // other formation kinds 4. When the test is passed, p holds the product's parameters, and p[1]
    // is its name.
    if (!_Entities.Get(definition, "PRODUCT_DEFINITION", 4, p) ||
        !RefOf(p[2], formation) || !_Entities.Has(formation) ||
        !_Entities.Parameters(formation, p) ||
        p.size() !=
            (_Entities.Kind(formation) == "PRODUCT_DEFINITION_FORMATION" ? 3u : 4u) ||
        !RefOf(p[2], product) || !_Entities.Get(product, "PRODUCT", 4, p) ||
        p[0].type != Type::String || p[1].type != Type::String)
      return Fail(whyNot, "a product definition of another form");
    const std::optional<std::string> name = PlainText(p[1].text);
    if (!name || !HasText(*name))
      return Fail(whyNot, "a product name this reader does not decode");
    _Products[definition].name = *name;
  }
  for (const std::uint32_t shape : Of("PRODUCT_DEFINITION_SHAPE")) {
    std::uint32_t of = 0;
    if (!_Entities.Get(shape, "PRODUCT_DEFINITION_SHAPE", 3, p) || !RefOf(p[2], of))
      return Fail(whyNot, "a product shape of another form");
    auto product = _Products.find(of);
    // The first shape of a product becomes its own, and a shape that _Contexts takes as a chain's
    // is left to it. What remains is noted as the shape of a use, whose existence FindUsages
    // checks later. A second shape for the same use, or for a product, fails.
    if (product != _Products.end() && product->second.shape == 0)
      product->second.shape = shape;
    else if (product == _Products.end() && _Contexts.NoteChainShape(shape, of))
      continue;
    else if (!_UsageShapes.emplace(of, shape).second || product != _Products.end())
      return Fail(whyNot, "several shapes of one product or use");
  }
  // The way back from a shape to its product. It also proves that each product has a shape and
  // shares it with no other; a shape of 0 means none was found.
  std::unordered_map<std::uint32_t, std::uint32_t> productOfShape;
  for (auto &[definition, product] : _Products)
    if (product.shape == 0 || !productOfShape.emplace(product.shape, definition).second)
      return Fail(whyNot, "a product without shape");
  std::unordered_set<std::uint32_t> representations;
  std::size_t contexts = 0;
  for (const std::uint32_t definition : Of("SHAPE_DEFINITION_REPRESENTATION")) {
    std::uint32_t shape = 0, representation = 0;
    if (!_Entities.Get(definition, "SHAPE_DEFINITION_REPRESENTATION", 2, p) ||
        !RefOf(p[0], shape) || !RefOf(p[1], representation))
      return Fail(whyNot, "a shape definition of another form");
    // A representation of a use's shape, or of a chain's, is a context
    // of styles.
    if (!productOfShape.count(shape)) {
      if (!_Contexts.NoteContext(representation, shape, whyNot))
        return false;
      ++contexts;
      continue;
    }
    Product &product = _Products[productOfShape[shape]];
    // Products and representations must pair one to one, because PlaceUsages tells the two ends of
    // a placement by their representations.
    if (product.representation != 0 || !representations.insert(representation).second)
      return Fail(whyNot, "several representations of one product, or one of several");
    product.representation = representation;
    if (!ReadItems(product, whyNot))
      return false;
  }
  // Each shape representation must have been reached as a product's or as a context: 3 products
  // and 1 context account for exactly 4. Any surplus would be a shape the model does not show.
  if (Of("SHAPE_REPRESENTATION").size() +
          Of("ADVANCED_BREP_SHAPE_REPRESENTATION").size() !=
      representations.size() + contexts)
    return Fail(whyNot, "a shape representation of no product");
  return true;
}

bool StructureRead::ReadItems(Product &product, std::string &whyNot) {
  std::vector<StepParameter> p;
  const std::uint32_t representation = product.representation;
  const std::string_view kind =
      _Entities.Has(representation) ? _Entities.Kind(representation) : "";
  if ((kind != "SHAPE_REPRESENTATION" && kind != "ADVANCED_BREP_SHAPE_REPRESENTATION") ||
      !_Entities.Get(representation, kind, 3, p) || p[1].type != Type::List)
    return Fail(whyNot, "a shape representation of another form");
  RefOf(p[2], product.context);
  for (const StepParameter &item : p[1].items) {
    std::uint32_t number = 0;
    if (!RefOf(item, number) || !_Entities.Has(number))
      return Fail(whyNot, "a representation item of another form");
    // Solids are kept in the order of the list, which later gives them their numbers. Only the
    // first placement is kept; further ones are accepted and passed over.
    const std::string_view itemKind = _Entities.Kind(number);
    if (itemKind == "MANIFOLD_SOLID_BREP" || itemKind == "BREP_WITH_VOIDS")
      product.solids.push_back(number);
    else if (itemKind == "AXIS2_PLACEMENT_3D" && !product.placement)
      product.placement = number;
    else if (itemKind != "AXIS2_PLACEMENT_3D")
      return Fail(whyNot, "a representation item of kind " + std::string(itemKind));
  }
  return true;
}

bool StructureRead::FindUsages(std::string &whyNot) {
  std::vector<StepParameter> p;
  for (const std::uint32_t number : Of("NEXT_ASSEMBLY_USAGE_OCCURRENCE")) {
    Usage usage;
    if (!_Entities.Get(number, "NEXT_ASSEMBLY_USAGE_OCCURRENCE", 6, p) ||
        !RefOf(p[3], usage.assembly) || !RefOf(p[4], usage.product) ||
        !_Products.count(usage.assembly) || !_Products.count(usage.product) ||
        p[0].type != Type::String || p[1].type != Type::String ||
        !(p[2].type == Type::Unset || (p[2].type == Type::String && p[2].text.empty())))
      return Fail(whyNot, "a use of a product of another form");
    // The second parameter is preferred and the first stands in when it is empty: '1','bolt' gives
    // "bolt", while '1','' gives "1". Both being empty is allowed and leaves the use unnamed.
    const std::string_view written = p[1].text.empty() ? p[0].text : p[1].text;
    const std::optional<std::string> name = PlainText(written);
    if (!name || !(written.empty() || HasText(*name)))
      return Fail(whyNot, "a component name this reader does not read");
    // A name written as "=>[...]" is not taken over as the name of the use. The test for an empty
    // name comes first because back() needs a character.
    if (name->empty() || !(name->rfind("=>[", 0) == 0 && name->back() == ']'))
      usage.name = *name;
    auto shape = _UsageShapes.find(number);
    if (shape == _UsageShapes.end())
      return Fail(whyNot, "a use of a product without shape");
    usage.shape = shape->second;
    // The assembly lists its uses in the order of the file, and the mark on the product keeps it
    // out of the roots in FindRoots.
    _Products[usage.assembly].usages.push_back(number);
    _Products[usage.product].used = true;
    _Usages.emplace(number, std::move(usage));
  }
  // Each use has taken the one shape filed under its number, so equal sizes mean that no noted
  // shape belongs to something other than a use.
  if (_UsageShapes.size() != _Usages.size())
    return Fail(whyNot, "a product shape of another form");
  return true;
}

bool StructureRead::PlaceUsages(std::string &whyNot) {
  std::unordered_map<std::uint32_t, std::uint32_t> usageOfShape;
  for (const auto &[number, usage] : _Usages)
    usageOfShape.emplace(usage.shape, number);
  std::unordered_set<std::uint32_t> relationships;
  std::vector<StepParameter> p, q;
  for (const std::uint32_t number : Of("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION")) {
    std::uint32_t relationship = 0, shape = 0, transformation = 0, from = 0, to = 0;
    // One long walk from the placement to the relationship and on to the transformation. p and q
    // are separate because the last call refills p, while q must still hold the transformation's
    // parameters, whose last two are the axes read below. The last part must have no parameters of
    // its own, hence the test for an empty p.
    if (!_Entities.Get(number, "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION", 2, p) ||
        !RefOf(p[0], relationship) || !RefOf(p[1], shape) || !usageOfShape.count(shape) ||
        !relationships.insert(relationship).second || !_Entities.Has(relationship) ||
        !_Entities.PartParameters(relationship, "REPRESENTATION_RELATIONSHIP", p) ||
        p.size() != 4 || !RefOf(p[2], from) || !RefOf(p[3], to) ||
        !_Entities.PartParameters(relationship,
                                  "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION", q) ||
        q.size() != 1 || !RefOf(q[0], transformation) ||
        !_Entities.Get(transformation, "ITEM_DEFINED_TRANSFORMATION", 4, q) ||
        !IsAxes(q[2]) || !IsAxes(q[3]) ||
        !_Entities.PartParameters(relationship, "SHAPE_REPRESENTATION_RELATIONSHIP", p) ||
        !p.empty())
      return Fail(whyNot, "a placement of a component of another form");
    Usage &usage = _Usages[usageOfShape[shape]];
    // The relationship has to lead from the component's representation to the assembly's. One
    // written the other way round is refused rather than turned, and so is a second placement of
    // the same use.
    if (usage.placed || from != _Products[usage.product].representation ||
        to != _Products[usage.assembly].representation)
      return Fail(whyNot, "a placement of a component of another form");
    usage.placed = true;
    usage.fromAxes = q[2].reference;
    usage.toAxes = q[3].reference;
  }
  for (const auto &[number, usage] : _Usages)
    if (!usage.placed)
      return Fail(whyNot, "a component without placement");
  // Each relationship was taken once, so equal counts show that none is left over and that there
  // are as many transformations as placements.
  if (relationships.size() != Of("REPRESENTATION_RELATIONSHIP").size() ||
      relationships.size() != Of("ITEM_DEFINED_TRANSFORMATION").size())
    return Fail(whyNot, "a relationship of representations that places no component");
  return true;
}

bool StructureRead::FindRoots(std::string &whyNot) {
  for (const std::uint32_t definition : Of("PRODUCT_DEFINITION")) {
    const Product &product = _Products[definition];
    // The two are equal when a product has both solids and components, or neither; a product must
    // have exactly one of them.
    if (product.solids.empty() == product.usages.empty())
      return Fail(whyNot, product.solids.empty() ? "a product without solid or component"
                                                 : "an assembly with solids of its own");
    if (!product.used)
      _Roots.push_back(definition);
  }
  // If each product is used somewhere, as when two contain each other, there is nothing to start
  // from.
  if (_Roots.empty())
    return Fail(whyNot, "no free shape");
  return true;
}

// Numbers solids and faces from 1 within each product and records which product owns them. The
// numbers follow the order in the file's lists, so they depend on the order of the loops here.
// Solids, shells and faces may each appear once in the whole file, since an owner must be unique.
bool StructureRead::NumberFaces(std::string &whyNot) {
  std::unordered_set<std::uint32_t> shells;
  std::vector<StepParameter> p;
  for (auto &[definition, part] : _Products)
    for (const std::uint32_t solid : part.solids) {
      if (!_SolidOwner.emplace(solid, definition).second)
        return Fail(whyNot, "a solid given twice");
      // The size is taken before the insertion, so the first solid gets 1 and the second 2.
      part.solidNumber.emplace(solid, part.solidNumber.size() + 1);
      const bool voids = _Entities.Kind(solid) == "BREP_WITH_VOIDS";
      std::uint32_t outer = 0;
      if (!_Entities.Get(solid, _Entities.Kind(solid), voids ? 3 : 2, p) ||
          !RefOf(p[1], outer))
        return Fail(whyNot, "a solid of another form");
      // The outer shell comes before the voids, and faces are numbered in that order: with 6 faces
      // outside and 2 in a void, they are 1 to 6 and 7 to 8, and the product's next solid goes on
      // from 9.
      std::vector<std::uint32_t> shellsOfSolid{outer};
      if (voids) {
        if (p[2].type != Type::List)
          return Fail(whyNot, "a solid of another form");
        std::vector<StepParameter> q;
        // The list being walked lives in p, so the shells of the voids are read into q.
        for (const StepParameter &item : p[2].items) {
          std::uint32_t oriented = 0, shell = 0;
          if (!RefOf(item, oriented) ||
              !_Entities.Get(oriented, "ORIENTED_CLOSED_SHELL", 4, q) ||
              !RefOf(q[2], shell))
            return Fail(whyNot, "a void of another form");
          shellsOfSolid.push_back(shell);
        }
      }
      // One list for each solid, in step with part.solids: the entry at an index holds the faces
      // of the solid at that index.
      part.facesOfSolid.emplace_back();
      for (const std::uint32_t shell : shellsOfSolid) {
        if (!shells.insert(shell).second || !_Entities.Get(shell, "CLOSED_SHELL", 2, p) ||
            p[1].type != Type::List)
          return Fail(whyNot, "a shell of another form, or shared");
        for (const StepParameter &item : p[1].items) {
          std::uint32_t face = 0;
          if (!RefOf(item, face) || !_Entities.Has(face) ||
              _Entities.Kind(face) != "ADVANCED_FACE")
            return Fail(whyNot, "a face of another kind");
          const std::size_t number = part.faceNumber.size() + 1;
          if (!part.faceNumber.emplace(face, number).second ||
              !_FaceOwner.emplace(face, definition).second)
            return Fail(whyNot, "a face in two shells");
          part.facesOfSolid.back().push_back(face);
        }
      }
    }
  return true;
}

bool StructureRead::ReadStyles(std::string &whyNot) {
  std::unordered_set<std::uint32_t> presented;
  std::vector<StepParameter> p, q;
  for (const std::uint32_t presentation :
       Of("MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION")) {
    if (!_Entities.Get(presentation,
                       "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION", 3, p) ||
        p[1].type != Type::List)
      return Fail(whyNot, "a presentation of another form");
    const std::vector<StepParameter> items = p[1].items;
    for (const StepParameter &item : items) {
      std::uint32_t styled = 0;
      if (!RefOf(item, styled) || !_Entities.Has(styled))
        return Fail(whyNot, "a presentation item of another form");
      const std::string_view kind = _Entities.Kind(styled);
      // The count of parameters also tells the form: 0 is no styled item, and 5 is one with a
      // chain of uses as its last parameter, which must name uses that FindUsages has found.
      const auto count = StyledItemParameters(kind);
      if (count == 0 || !_Entities.Get(styled, kind, count, q) ||
          (count == 5 && !IsChainOfUses(q[4])))
        return Fail(whyNot, "a presentation item of another kind");
      presented.insert(styled);
      if (!ApplyStyle(styled, q, count == 5, whyNot))
        return false;
    }
  }
  // A styled item that no presentation lists would otherwise go unnoticed, so each one in the file
  // must have been met above.
  for (const char *kind : {"STYLED_ITEM", "OVER_RIDING_STYLED_ITEM",
                           "CONTEXT_DEPENDENT_OVER_RIDING_STYLED_ITEM"})
    for (const std::uint32_t styled : Of(kind))
      if (!presented.count(styled))
        return Fail(whyNot, "a styled item outside a presentation");
  return _Contexts.ReadInvisibility(whyNot);
}

bool StructureRead::IsChainOfUses(const StepParameter &uses) const {
  // An empty list passes, as all_of is true for no elements.
  return uses.type == Type::List &&
         std::all_of(uses.items.begin(), uses.items.end(), [&](const StepParameter &use) {
           std::uint32_t number = 0;
           return RefOf(use, number) && _Usages.count(number);
         });
}

bool StructureRead::ApplyStyle(std::uint32_t styled,
                               const std::vector<StepParameter> &styledItem, bool inUses,
                               std::string &whyNot) {
  std::uint32_t target = 0, context = 0;
  if (!RefOf(styledItem[2], target) || !_Entities.Has(target))
    return Fail(whyNot, "a styled item of another form");
  // Three results are told apart: any says whether there is a style to record, surface holds a
  // colour if one was read, and context is not 0 when the style holds only in a context.
  std::optional<std::uint32_t> surface;
  bool any = false;
  if (!_Styles.Read(styledItem[1], surface, any, context, whyNot))
    return false;
  const std::string_view kind = _Entities.Kind(target);
  auto solid = _SolidOwner.find(target);
  if (context != 0 && inUses)
    return Fail(whyNot, "a style by context in a context of uses");
  // Styles by context are handed on in full and add nothing to _Styled here. The part passed is
  // the solid's owner, or 0 when the target is no known solid.
  if (context != 0)
    return _Contexts.Apply(
        context, styled, surface, solid == _SolidOwner.end() ? 0 : solid->second,
        [this](std::uint32_t use, std::uint32_t part) {
          return Places(_Usages[use].product, part);
        },
        whyNot);
  auto face = _FaceOwner.find(target);
  // A face of no shell of a part is never built: its style finds no
  // shape, and the full read passes over it.
  if (kind == "ADVANCED_FACE" && face == _FaceOwner.end())
    return true;
  // The target decides the part: a solid or a face by the owner that NumberFaces noted, a
  // representation by the part it belongs to. whole is true where the colour counts for the entire
  // part, which for a solid means the part has no other.
  std::uint32_t product = 0;
  bool whole = false;
  if (solid != _SolidOwner.end()) {
    product = solid->second;
    // A part's one solid is the part's shape: its colour is the part's.
    whole = _Products[product].solids.size() == 1;
  } else if (kind == "ADVANCED_FACE") {
    product = face->second;
  } else if ((product = PartOfSeveralSolids(target))) {
    whole = true; // under its solids' own colours
  } else {
    return Fail(whyNot, "a style on " + std::string(kind.empty() ? "an entity" : kind));
  }
  if (!any)
    return true;
  // One entry for each target, found again by its index, which stays right as _Styled grows. A
  // later colour replaces an earlier one, while a later style without a colour keeps it. A target
  // styled without any colour still gets an entry.
  auto at = _StyledAt.find(target);
  if (at == _StyledAt.end()) {
    at = _StyledAt.emplace(target, _Styled.size()).first;
    _Styled.push_back(Styled{product, target, whole, std::nullopt});
  }
  if (surface)
    _Styled[at->second].rgb = surface;
  return true;
}

std::uint32_t StructureRead::PartOfSeveralSolids(std::uint32_t representation) const {
  const auto part =
      std::find_if(_Products.begin(), _Products.end(), [&](const auto &product) {
        return product.second.representation == representation;
      });
  // 0 stands for no such part. A part with a single solid gives 0 too, so ApplyStyle refuses a
  // style on its representation.
  return part != _Products.end() && part->second.solids.size() > 1 ? part->first : 0;
}

std::shared_ptr<const Model> ReadStepStructure(const std::string &fileName,
                                               const std::string &rootName,
                                               std::string &whyNot,
                                               StepEntityMap *entityMap) {
  // Shared because the entity map may keep the entities beyond this call; without a map they end
  // with it.
  auto entities = std::make_shared<StepEntities>();
  if (!entities->Open(fileName, whyNot))
    return nullptr;
  auto model = std::make_shared<Model>();
  whyNot.clear();
  StructureRead read(*entities);
  // Nothing is returned unless the whole read succeeds, so a partly filled model does not reach
  // the caller.
  if (!read.Read(rootName, *model, whyNot) ||
      (entityMap && !read.Entities(*model, *entityMap, whyNot)))
    return nullptr;
  // Handed over last, once read is done with the entities it was built on, and only on success.
  if (entityMap)
    entityMap->file = std::move(entities);
  return model;
}

} // namespace matvisu
