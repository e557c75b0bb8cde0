#include "step/StepStructure.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "step/ColourMaterials.h"
#include "step/ReferenceNaming.h"
#include "step/StepEntities.h"
#include "step/StructureKinds.h"
#include "step/StructureParts.h"
#include "step/StyleColours.h"
#include "step/UniqueNames.h"
#include "step/XcafModel.h"

namespace matvisu {
namespace {

using Type = StepParameter::Type;

const char *KindWord(std::string_view kind) {
  return kind == "MANIFOLD_SOLID_BREP" || kind == "BREP_WITH_VOIDS" ? "solid" : "face";
}

class StructureRead {
public:
  explicit StructureRead(const StepEntities &entities)
      : _Entities(entities), _Styles(entities) {}

  bool Read(const std::string &rootName, Model &model, std::string &whyNot) {
    return Classify(whyNot) && FindProducts(whyNot) && FindUsages(whyNot) &&
           PlaceUsages(whyNot) && FindRoots(whyNot) && NumberFaces(whyNot) &&
           ReadStyles(whyNot) && Build(rootName, model, whyNot);
  }

  // The entities of each reference and instance of the model Read made,
  // as the full read's child finds them (StepEntityMap.h): a part's
  // solids, each sub-object's face or solid, each component's use. That
  // child finds a use by the product it places and where: two uses of one
  // product that may place it alike leave the file to the full read.
  bool Entities(const Model &model, StepEntityMap &map, std::string &whyNot) {
    if (!UsesTellApart(_Entities, _Usages))
      return Fail(whyNot, "uses of one product that may place it alike");
    const std::size_t count = model.references.size();
    map = StepEntityMap();
    map.references.resize(count);
    map.instances.resize(count);
    for (std::size_t reference = 0; reference < count; ++reference) {
      for (const std::uint32_t number : _UsesOf[reference]) {
        StepEntityMap::OfInstance use;
        if (number != 0) {
          use.use = static_cast<int>(number);
          use.assembly = static_cast<int>(_Usages[number].assembly);
          use.definition = static_cast<int>(_Usages[number].product);
        }
        map.instances[reference].push_back(use);
      }
      const ReferenceOrigin &origin = _Origins[reference];
      if (origin.definition == 0)
        continue; // an added root or a part's rest
      const Product &part = _Products[origin.definition];
      if (!part.usages.empty())
        continue; // an assembly
      StepEntityMap::OfReference &entities = map.references[reference];
      entities.part = true;
      entities.definition = static_cast<int>(origin.definition);
      entities.context = static_cast<int>(part.context);
      entities.placement = static_cast<int>(part.placement);
      if (origin.entity != 0)
        entities.items = {static_cast<int>(origin.entity)};
      else
        entities.items.assign(part.solids.begin(), part.solids.end());
    }
    return true;
  }

private:
  bool Fail(std::string &whyNot, std::string what) {
    whyNot = std::move(what);
    return false;
  }

  // Every entity is neutral or followed; the followed ones are noted.
  bool Classify(std::string &whyNot) {
    for (const std::uint32_t number : _Entities.InFileOrder()) {
      const std::string_view kind = _Entities.Kind(number);
      if (kind.empty()) {
        const std::vector<std::string_view> parts = _Entities.ComplexKinds(number);
        if (IsPlacementRelationship(parts)) {
          _Followed["REPRESENTATION_RELATIONSHIP"].push_back(number);
          continue;
        }
        for (const std::string_view part : parts)
          if (!NeutralComplexParts().count(part))
            return Fail(whyNot, "an entity of kinds including " + std::string(part));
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

  const std::vector<std::uint32_t> &Of(const char *kind) { return _Followed[kind]; }

  // Every product definition, its product's name, its one shape and its
  // one representation of solids or placements.
  bool FindProducts(std::string &whyNot) {
    std::vector<StepParameter> p;
    if (Of("PRODUCT_DEFINITION").empty())
      return Fail(whyNot, "no product definition");
    for (const std::uint32_t definition : Of("PRODUCT_DEFINITION")) {
      std::uint32_t formation = 0, product = 0;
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
      if (product != _Products.end() && product->second.shape == 0)
        product->second.shape = shape;
      else if (!_UsageShapes.emplace(of, shape).second || product != _Products.end())
        return Fail(whyNot, "several shapes of one product or use");
    }
    std::unordered_map<std::uint32_t, std::uint32_t> productOfShape;
    for (auto &[definition, product] : _Products)
      if (product.shape == 0 || !productOfShape.emplace(product.shape, definition).second)
        return Fail(whyNot, "a product without shape");
    std::unordered_set<std::uint32_t> representations;
    for (const std::uint32_t definition : Of("SHAPE_DEFINITION_REPRESENTATION")) {
      std::uint32_t shape = 0, representation = 0;
      if (!_Entities.Get(definition, "SHAPE_DEFINITION_REPRESENTATION", 2, p) ||
          !RefOf(p[0], shape) || !RefOf(p[1], representation) ||
          !productOfShape.count(shape))
        return Fail(whyNot, "a shape definition of another form");
      Product &product = _Products[productOfShape[shape]];
      if (product.representation != 0 || !representations.insert(representation).second)
        return Fail(whyNot, "several representations of one product, or one of several");
      product.representation = representation;
      if (!ReadItems(product, whyNot))
        return false;
    }
    if (Of("SHAPE_REPRESENTATION").size() +
            Of("ADVANCED_BREP_SHAPE_REPRESENTATION").size() !=
        representations.size())
      return Fail(whyNot, "a shape representation of no product");
    return true;
  }

  static bool HasText(const std::string &name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c > ' '; });
  }

  // The solids of a product's representation; placements are passed over.
  bool ReadItems(Product &product, std::string &whyNot) {
    std::vector<StepParameter> p;
    const std::uint32_t representation = product.representation;
    const std::string_view kind =
        _Entities.Has(representation) ? _Entities.Kind(representation) : "";
    if ((kind != "SHAPE_REPRESENTATION" &&
         kind != "ADVANCED_BREP_SHAPE_REPRESENTATION") ||
        !_Entities.Get(representation, kind, 3, p) || p[1].type != Type::List)
      return Fail(whyNot, "a shape representation of another form");
    RefOf(p[2], product.context);
    for (const StepParameter &item : p[1].items) {
      std::uint32_t number = 0;
      if (!RefOf(item, number) || !_Entities.Has(number))
        return Fail(whyNot, "a representation item of another form");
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

  // Every use of a product by an assembly, with the name the full read
  // gives its component: the use's description, else its name, else its
  // id; an empty one, or Open CASCADE's placeholder, is none.
  bool FindUsages(std::string &whyNot) {
    std::vector<StepParameter> p;
    for (const std::uint32_t number : Of("NEXT_ASSEMBLY_USAGE_OCCURRENCE")) {
      Usage usage;
      if (!_Entities.Get(number, "NEXT_ASSEMBLY_USAGE_OCCURRENCE", 6, p) ||
          !RefOf(p[3], usage.assembly) || !RefOf(p[4], usage.product) ||
          !_Products.count(usage.assembly) || !_Products.count(usage.product) ||
          p[0].type != Type::String || p[1].type != Type::String ||
          !(p[2].type == Type::Unset || (p[2].type == Type::String && p[2].text.empty())))
        return Fail(whyNot, "a use of a product of another form");
      const std::string_view written = p[1].text.empty() ? p[0].text : p[1].text;
      const std::optional<std::string> name = PlainText(written);
      if (!name || !(written.empty() || HasText(*name)))
        return Fail(whyNot, "a component name this reader does not read");
      if (name->empty() || !(name->rfind("=>[", 0) == 0 && name->back() == ']'))
        usage.name = *name;
      auto shape = _UsageShapes.find(number);
      if (shape == _UsageShapes.end())
        return Fail(whyNot, "a use of a product without shape");
      usage.shape = shape->second;
      _Products[usage.assembly].usages.push_back(number);
      _Products[usage.product].used = true;
      _Usages.emplace(number, std::move(usage));
    }
    if (_UsageShapes.size() != _Usages.size())
      return Fail(whyNot, "a product shape of another form");
    return true;
  }

  // Each use is placed by one relationship from its product's
  // representation to its assembly's, through two axis placements.
  bool PlaceUsages(std::string &whyNot) {
    std::unordered_map<std::uint32_t, std::uint32_t> usageOfShape;
    for (const auto &[number, usage] : _Usages)
      usageOfShape.emplace(usage.shape, number);
    std::unordered_set<std::uint32_t> relationships;
    std::vector<StepParameter> p, q;
    for (const std::uint32_t number : Of("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION")) {
      std::uint32_t relationship = 0, shape = 0, transformation = 0, from = 0, to = 0;
      if (!_Entities.Get(number, "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION", 2, p) ||
          !RefOf(p[0], relationship) || !RefOf(p[1], shape) ||
          !usageOfShape.count(shape) || !relationships.insert(relationship).second ||
          !_Entities.Has(relationship) ||
          !_Entities.PartParameters(relationship, "REPRESENTATION_RELATIONSHIP", p) ||
          p.size() != 4 || !RefOf(p[2], from) || !RefOf(p[3], to) ||
          !_Entities.PartParameters(
              relationship, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION", q) ||
          q.size() != 1 || !RefOf(q[0], transformation) ||
          !_Entities.Get(transformation, "ITEM_DEFINED_TRANSFORMATION", 4, q) ||
          !IsAxes(q[2]) || !IsAxes(q[3]) ||
          !_Entities.PartParameters(relationship, "SHAPE_REPRESENTATION_RELATIONSHIP",
                                    p) ||
          !p.empty())
        return Fail(whyNot, "a placement of a component of another form");
      Usage &usage = _Usages[usageOfShape[shape]];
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
    if (relationships.size() != Of("REPRESENTATION_RELATIONSHIP").size() ||
        relationships.size() != Of("ITEM_DEFINED_TRANSFORMATION").size())
      return Fail(whyNot, "a relationship of representations that places no component");
    return true;
  }

  bool IsAxes(const StepParameter &parameter) const {
    return parameter.type == Type::Reference && _Entities.Has(parameter.reference) &&
           _Entities.Kind(parameter.reference) == "AXIS2_PLACEMENT_3D";
  }

  // The products that no assembly uses, in file order; parts have solids
  // and no components, assemblies components and no solids.
  bool FindRoots(std::string &whyNot) {
    for (const std::uint32_t definition : Of("PRODUCT_DEFINITION")) {
      const Product &product = _Products[definition];
      if (product.solids.empty() == product.usages.empty())
        return Fail(whyNot, product.solids.empty()
                                ? "a product without solid or component"
                                : "an assembly with solids of its own");
      if (!product.used)
        _Roots.push_back(definition);
    }
    if (_Roots.empty())
      return Fail(whyNot, "no free shape");
    return true;
  }

  // Faces are numbered as each part's shape is explored: solid by solid,
  // its outer shell then its voids, each shell's faces in order.
  bool NumberFaces(std::string &whyNot) {
    std::unordered_set<std::uint32_t> shells;
    std::vector<StepParameter> p;
    for (auto &[definition, part] : _Products)
      for (const std::uint32_t solid : part.solids) {
        if (!_SolidOwner.emplace(solid, definition).second)
          return Fail(whyNot, "a solid given twice");
        part.solidNumber.emplace(solid, part.solidNumber.size() + 1);
        const bool voids = _Entities.Kind(solid) == "BREP_WITH_VOIDS";
        std::uint32_t outer = 0;
        if (!_Entities.Get(solid, _Entities.Kind(solid), voids ? 3 : 2, p) ||
            !RefOf(p[1], outer))
          return Fail(whyNot, "a solid of another form");
        std::vector<std::uint32_t> shellsOfSolid{outer};
        if (voids) {
          if (p[2].type != Type::List)
            return Fail(whyNot, "a solid of another form");
          std::vector<StepParameter> q;
          for (const StepParameter &item : p[2].items) {
            std::uint32_t oriented = 0, shell = 0;
            if (!RefOf(item, oriented) ||
                !_Entities.Get(oriented, "ORIENTED_CLOSED_SHELL", 4, q) ||
                !RefOf(q[2], shell))
              return Fail(whyNot, "a void of another form");
            shellsOfSolid.push_back(shell);
          }
        }
        part.facesOfSolid.emplace_back();
        for (const std::uint32_t shell : shellsOfSolid) {
          if (!shells.insert(shell).second ||
              !_Entities.Get(shell, "CLOSED_SHELL", 2, p) || p[1].type != Type::List)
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

  // Styled items in the order the full read applies them: presentation by
  // presentation, item by item, the last colour of a shape winning.
  bool ReadStyles(std::string &whyNot) {
    std::unordered_set<std::uint32_t> presented;
    std::vector<StepParameter> p, q;
    for (const std::uint32_t presentation :
         Of("MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION")) {
      if (!_Entities.Get(presentation,
                         "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION", 3,
                         p) ||
          p[1].type != Type::List)
        return Fail(whyNot, "a presentation of another form");
      const std::vector<StepParameter> items = p[1].items;
      for (const StepParameter &item : items) {
        std::uint32_t styled = 0;
        if (!RefOf(item, styled) || !_Entities.Has(styled))
          return Fail(whyNot, "a presentation item of another form");
        const std::string_view kind = _Entities.Kind(styled);
        const bool overriding = kind == "OVER_RIDING_STYLED_ITEM";
        if ((kind != "STYLED_ITEM" && !overriding) ||
            !_Entities.Get(styled, kind, overriding ? 4 : 3, q))
          return Fail(whyNot, "a presentation item of another kind");
        presented.insert(styled);
        if (!ApplyStyle(q, whyNot))
          return false;
      }
    }
    for (const char *kind : {"STYLED_ITEM", "OVER_RIDING_STYLED_ITEM"})
      for (const std::uint32_t styled : Of(kind))
        if (!presented.count(styled))
          return Fail(whyNot, "a styled item outside a presentation");
    return true;
  }

  bool ApplyStyle(const std::vector<StepParameter> &styledItem, std::string &whyNot) {
    std::uint32_t target = 0;
    if (!RefOf(styledItem[2], target) || !_Entities.Has(target))
      return Fail(whyNot, "a styled item of another form");
    std::optional<std::uint32_t> surface;
    bool any = false;
    if (!_Styles.Read(styledItem[1], surface, any, whyNot))
      return false;
    const std::string_view kind = _Entities.Kind(target);
    auto solid = _SolidOwner.find(target);
    auto face = _FaceOwner.find(target);
    // A face of no shell of a part is never built: its style finds no
    // shape, and the full read passes over it.
    if (kind == "ADVANCED_FACE" && face == _FaceOwner.end())
      return true;
    if (solid == _SolidOwner.end() && kind != "ADVANCED_FACE")
      return Fail(whyNot, "a style on " + std::string(kind.empty() ? "an entity" : kind));
    if (!any)
      return true;
    const std::uint32_t product =
        solid != _SolidOwner.end() ? solid->second : face->second;
    // A part's one solid is the part's shape: its colour is the part's.
    const bool whole =
        solid != _SolidOwner.end() && _Products[product].solids.size() == 1;
    auto at = _StyledAt.find(target);
    if (at == _StyledAt.end()) {
      at = _StyledAt.emplace(target, _Styled.size()).first;
      _Styled.push_back(Styled{product, target, whole, std::nullopt});
    }
    if (surface)
      _Styled[at->second].rgb = surface;
    return true;
  }

  // The model as step/XcafModel.h makes it of the document the full read
  // would give: references depth first from the root, each part's coloured
  // sub-shapes below it. Names that would need telling apart, and models
  // past the limits, are left to the full read.
  bool Build(const std::string &rootName, Model &model, std::string &whyNot) {
    for (std::size_t at = 0; at < _Styled.size(); ++at)
      _StylesOf[_Styled[at].product].push_back(at);
    if (_Roots.size() == 1) {
      model.root = ReferenceOf(_Roots[0], kNoUser, model);
    } else {
      // Several free shapes are instances of a root named after the file.
      model.root = NewReference(model, {kNoUser, rootName, '/'}, std::nullopt);
      UniqueNames brothers;
      for (const std::uint32_t free : _Roots) {
        const std::string name = brothers.Take(InstanceName(_Products[free].name));
        const std::size_t son = ReferenceOf(free, model.root, model);
        model.references[model.root].instances.push_back(Instance{name, son});
        _UsesOf[model.root].push_back(0);
      }
    }
    NameReferences(_Namings, model);
    return CheckSize(model, whyNot);
  }

  static std::string InstanceName(std::string name) {
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
  }

  // The reference of a product, made with its instances when `user` first
  // meets it.
  std::size_t ReferenceOf(std::uint32_t definition, std::size_t user, Model &model) {
    auto known = _ReferenceOf.find(definition);
    if (known != _ReferenceOf.end())
      return known->second;
    const Product &product = _Products[definition];
    std::optional<std::uint32_t> colour;
    for (const std::size_t at : _StylesOf[definition])
      if (_Styled[at].whole)
        colour = _Styled[at].rgb;
    const std::size_t reference = NewReference(model, {user, product.name, '/'}, colour);
    _Origins[reference].definition = definition;
    _ReferenceOf.emplace(definition, reference);
    if (product.usages.empty()) {
      AddColouredSubShapes(definition, reference, model);
      return reference;
    }
    UniqueNames brothers;
    for (const std::uint32_t number : product.usages) {
      const Usage &usage = _Usages[number];
      const std::string instanceName = brothers.Take(
          InstanceName(usage.name.empty() ? _Products[usage.product].name : usage.name));
      const std::size_t son = ReferenceOf(usage.product, reference, model);
      model.references[reference].instances.push_back(Instance{instanceName, son});
      _UsesOf[reference].push_back(number);
    }
    return reference;
  }

  // A reference named as `naming` says, once every reference is known.
  std::size_t NewReference(Model &model, const ReferenceNaming &naming,
                           std::optional<std::uint32_t> colour) {
    model.references.push_back(Reference{{}, _Materials.Of(model, colour), {}});
    _Namings.push_back(naming);
    _Origins.emplace_back();
    _UsesOf.emplace_back();
    return model.references.size() - 1;
  }

  void AddColouredSubShapes(std::uint32_t definition, std::size_t reference,
                            Model &model) {
    const Product &part = _Products[definition];
    UniqueNames brothers;
    std::unordered_set<std::uint32_t> colouredFaces;
    for (const std::size_t at : _StylesOf[definition]) {
      const Styled &styled = _Styled[at];
      if (styled.whole || !styled.rgb)
        continue;
      const std::string word = KindWord(_Entities.Kind(styled.entity));
      const std::size_t number = word == "solid" ? part.solidNumber.at(styled.entity)
                                                 : part.faceNumber.at(styled.entity);
      AddSubObject(model, reference, {definition, styled.entity},
                   word + " " + std::to_string(number), word, styled.rgb, brothers);
      if (word == "solid")
        for (const std::uint32_t face : part.facesOfSolid[number - 1])
          colouredFaces.insert(face);
      else
        colouredFaces.insert(styled.entity);
    }
    if (brothers.Size() != 0 && colouredFaces.size() != part.faceNumber.size())
      AddSubObject(model, reference, {}, "other faces", "rest", std::nullopt, brothers);
  }

  void AddSubObject(Model &model, std::size_t part, const ReferenceOrigin &origin,
                    const std::string &name, const std::string &kind,
                    std::optional<std::uint32_t> rgb, UniqueNames &brothers) {
    const std::size_t object = NewReference(model, {part, name, ' '}, rgb);
    _Origins[object] = origin;
    model.references[object].kind = kind;
    model.references[part].instances.push_back(Instance{brothers.Take(name), object});
    _UsesOf[part].push_back(0);
  }

  // The full read's limits, on occurrences below the root and on levels;
  // a product that contains itself is the full read's to report too.
  bool CheckSize(const Model &model, std::string &whyNot) {
    std::vector<std::size_t> count(model.references.size(), 0);
    std::vector<std::size_t> depth(model.references.size(), 0);
    if (!Measure(model, model.root, 0, count, depth))
      return Fail(whyNot, "a product that contains itself, or a model past the limits");
    return count[model.root] <= kMaxOccurrences ||
           Fail(whyNot, "a model past the limits");
  }

  // count 0: not yet measured; kOpen: being measured.
  static constexpr std::size_t kOpen = static_cast<std::size_t>(-1);
  static bool Measure(const Model &model, std::size_t reference, std::size_t level,
                      std::vector<std::size_t> &count, std::vector<std::size_t> &depth) {
    if (count[reference] == kOpen || level > kMaxDepth)
      return false;
    if (count[reference] != 0)
      return level + depth[reference] <= kMaxDepth;
    count[reference] = kOpen;
    std::size_t total = 1, deepest = 0;
    for (const Instance &instance : model.references[reference].instances) {
      if (!Measure(model, instance.reference, level + 1, count, depth))
        return false;
      total = std::min(total + count[instance.reference], kMaxOccurrences + 1);
      deepest = std::max(deepest, depth[instance.reference] + 1);
    }
    count[reference] = total;
    depth[reference] = deepest;
    return true;
  }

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
  ColourMaterials _Materials;
};

} // namespace

std::shared_ptr<const Model> ReadStepStructure(const std::string &fileName,
                                               const std::string &rootName,
                                               std::string &whyNot,
                                               StepEntityMap *entityMap) {
  StepEntities entities;
  if (!entities.Open(fileName, whyNot))
    return nullptr;
  auto model = std::make_shared<Model>();
  whyNot.clear();
  StructureRead read(entities);
  if (!read.Read(rootName, *model, whyNot) ||
      (entityMap && !read.Entities(*model, *entityMap, whyNot)))
    return nullptr;
  return model;
}

} // namespace matvisu
