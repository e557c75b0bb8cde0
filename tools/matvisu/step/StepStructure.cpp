#include "step/StepStructure.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <Quantity_Color.hxx>

#include "step/ColourMaterials.h"
#include "step/StepEntities.h"
#include "step/UniqueNames.h"
#include "step/XcafModel.h"

namespace matvisu {
namespace {

using Kinds = std::unordered_set<std::string_view>;
using Type = StepParameter::Type;

// Entities that carry neither structure nor colour: geometry, topology
// below the faces, contexts, units and the product's descriptions. A
// file of any kind not known here is left to the full read.
const Kinds &NeutralKinds() {
  static const Kinds kinds = {"APPLICATION_CONTEXT",
                              "APPLICATION_PROTOCOL_DEFINITION",
                              "AXIS1_PLACEMENT",
                              "AXIS2_PLACEMENT_2D",
                              "AXIS2_PLACEMENT_3D",
                              "B_SPLINE_CURVE_WITH_KNOTS",
                              "B_SPLINE_SURFACE_WITH_KNOTS",
                              "CARTESIAN_POINT",
                              "CIRCLE",
                              "CONICAL_SURFACE",
                              "CYLINDRICAL_SURFACE",
                              "DEFINITIONAL_REPRESENTATION",
                              "DESIGN_CONTEXT",
                              "DIMENSIONAL_EXPONENTS",
                              "DIRECTION",
                              "DRAUGHTING_PRE_DEFINED_CURVE_FONT",
                              "EDGE_CURVE",
                              "EDGE_LOOP",
                              "ELLIPSE",
                              "FACE_BOUND",
                              "FACE_OUTER_BOUND",
                              "LENGTH_MEASURE_WITH_UNIT",
                              "LINE",
                              "MECHANICAL_CONTEXT",
                              "ORIENTED_EDGE",
                              "PCURVE",
                              "PLANE",
                              "PLANE_ANGLE_MEASURE_WITH_UNIT",
                              "POLY_LOOP",
                              "POLYLINE",
                              "PRODUCT_CATEGORY",
                              "PRODUCT_CONTEXT",
                              "PRODUCT_DEFINITION_CONTEXT",
                              "PRODUCT_RELATED_PRODUCT_CATEGORY",
                              "PRODUCT_TYPE",
                              "SEAM_CURVE",
                              "SPHERICAL_SURFACE",
                              "SURFACE_CURVE",
                              "SURFACE_OF_LINEAR_EXTRUSION",
                              "SURFACE_OF_REVOLUTION",
                              "TOROIDAL_SURFACE",
                              "TRIMMED_CURVE",
                              "UNCERTAINTY_MEASURE_WITH_UNIT",
                              "VECTOR",
                              "VERTEX_LOOP",
                              "VERTEX_POINT"};
  return kinds;
}

// The parts a neutral entity of several kinds may be made of.
const Kinds &NeutralComplexParts() {
  static const Kinds kinds = {"B_SPLINE_CURVE",
                              "B_SPLINE_CURVE_WITH_KNOTS",
                              "B_SPLINE_SURFACE",
                              "B_SPLINE_SURFACE_WITH_KNOTS",
                              "BOUNDED_CURVE",
                              "BOUNDED_SURFACE",
                              "CONVERSION_BASED_UNIT",
                              "CURVE",
                              "GEOMETRIC_REPRESENTATION_CONTEXT",
                              "GEOMETRIC_REPRESENTATION_ITEM",
                              "GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT",
                              "GLOBAL_UNIT_ASSIGNED_CONTEXT",
                              "LENGTH_UNIT",
                              "MASS_UNIT",
                              "NAMED_UNIT",
                              "PARAMETRIC_REPRESENTATION_CONTEXT",
                              "PLANE_ANGLE_UNIT",
                              "RATIONAL_B_SPLINE_CURVE",
                              "RATIONAL_B_SPLINE_SURFACE",
                              "REPRESENTATION_CONTEXT",
                              "REPRESENTATION_ITEM",
                              "SI_UNIT",
                              "SOLID_ANGLE_UNIT",
                              "SURFACE"};
  return kinds;
}

// The entities this reader follows; every other kind is neutral or makes
// the file one for the full read.
const Kinds &FollowedKinds() {
  static const Kinds kinds = {"ADVANCED_BREP_SHAPE_REPRESENTATION",
                              "ADVANCED_FACE",
                              "BREP_WITH_VOIDS",
                              "CLOSED_SHELL",
                              "COLOUR_RGB",
                              "CURVE_STYLE",
                              "FILL_AREA_STYLE",
                              "FILL_AREA_STYLE_COLOUR",
                              "MANIFOLD_SOLID_BREP",
                              "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION",
                              "ORIENTED_CLOSED_SHELL",
                              "OVER_RIDING_STYLED_ITEM",
                              "PRESENTATION_STYLE_ASSIGNMENT",
                              "PRODUCT",
                              "PRODUCT_DEFINITION",
                              "PRODUCT_DEFINITION_FORMATION",
                              "PRODUCT_DEFINITION_FORMATION_WITH_SPECIFIED_SOURCE",
                              "PRODUCT_DEFINITION_SHAPE",
                              "SHAPE_DEFINITION_REPRESENTATION",
                              "SHAPE_REPRESENTATION",
                              "STYLED_ITEM",
                              "SURFACE_SIDE_STYLE",
                              "SURFACE_STYLE_FILL_AREA",
                              "SURFACE_STYLE_USAGE"};
  return kinds;
}

// A string as the full read names things with it: line ends dropped (they
// are no part of a file's strings; tabs are kept), or none when it holds what that read
// decodes (\X2\..., \S\...) or other bytes outside printable ASCII, whose decoding this
// reader leaves to it.
std::optional<std::string> PlainText(std::string_view written) {
  std::string text;
  text.reserve(written.size());
  for (std::size_t at = 0; at < written.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(written[at]);
    if (c == '\n' || c == '\r')
      continue;
    if ((c < 0x20 && c != '\t') || c >= 0x7f || c == '\\')
      return std::nullopt;
    text += static_cast<char>(c);
    if (c == '\'')
      ++at; // '' stands for one quote
  }
  return text;
}

const char *KindWord(std::string_view kind) {
  return kind == "MANIFOLD_SOLID_BREP" || kind == "BREP_WITH_VOIDS" ? "solid" : "face";
}

// The part: one product whose shape is one solid or several.
struct Part {
  std::string name;
  std::vector<std::uint32_t> solids; // in the representation's order
  std::unordered_map<std::uint32_t, std::size_t> solidNumber; // from 1
  std::unordered_map<std::uint32_t, std::size_t> faceNumber;  // from 1
  std::vector<std::vector<std::uint32_t>> facesOfSolid;
  // For an edit of the file's text: its entities.
  std::uint32_t definition = 0, context = 0, placement = 0;
};

// What the styles leave on one sub-shape (or the part): its colour, if any.
struct Styled {
  std::uint32_t entity;             // the face or solid; 0: the part
  std::optional<std::uint32_t> rgb; // the last surface colour
};

class StructureRead {
public:
  explicit StructureRead(const StepEntities &entities) : _Entities(entities) {}

  bool Read(const std::string &rootName, Model &model, std::string &whyNot) {
    return Classify(whyNot) && FindPart(whyNot) && NumberFaces(whyNot) &&
           ReadStyles(whyNot) && (Build(rootName, model), true);
  }

  // The entities of each reference of the model Read made, as the full
  // read's child finds them (StepEntityMap.h): the part's one solid, each
  // sub-object's face or solid; no use, as there is no assembly.
  StepEntityMap Entities(const Model &model) const {
    StepEntityMap map;
    StepEntityMap::OfReference part;
    part.part = true;
    part.definition = static_cast<int>(_Part.definition);
    part.context = static_cast<int>(_Part.context);
    part.placement = static_cast<int>(_Part.placement);
    if (_Part.solids.size() == 1)
      part.items = {static_cast<int>(_Part.solids[0])};
    map.references.push_back(part);
    std::size_t styled = 0;
    for (std::size_t at = 1; at < model.references.size(); ++at) {
      StepEntityMap::OfReference object = part;
      object.part = model.references[at].kind != "rest";
      while (object.part && (_Styled[styled].entity == 0 || !_Styled[styled].rgb))
        ++styled;
      object.items.clear();
      if (object.part)
        object.items = {static_cast<int>(_Styled[styled++].entity)};
      map.references.push_back(object);
    }
    map.instances.resize(model.references.size());
    map.instances[0].resize(model.references[0].instances.size());
    return map;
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
        for (const std::string_view part : _Entities.ComplexKinds(number))
          if (!NeutralComplexParts().count(part))
            return Fail(whyNot, "an entity of kinds including " + std::string(part));
        if (_Entities.ComplexKinds(number).empty())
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

  // The parameters of `number`, which must be of `kind` with `count` of
  // them.
  bool Get(std::uint32_t number, std::string_view kind, std::size_t count,
           std::vector<StepParameter> &parameters) const {
    return _Entities.Has(number) && _Entities.Kind(number) == kind &&
           _Entities.Parameters(number, parameters) && parameters.size() == count;
  }

  static bool RefOf(const StepParameter &parameter, std::uint32_t &number) {
    number = parameter.reference;
    return parameter.type == Type::Reference;
  }

  // The one definition, its one shape and its one representation.
  bool FindPart(std::string &whyNot) {
    std::vector<StepParameter> p;
    if (Of("PRODUCT_DEFINITION").size() != 1)
      return Fail(whyNot, "not one product definition");
    const std::uint32_t definition = Of("PRODUCT_DEFINITION")[0];
    std::uint32_t formation = 0, product = 0;
    if (!Get(definition, "PRODUCT_DEFINITION", 4, p) || !RefOf(p[2], formation) ||
        !_Entities.Has(formation) || !_Entities.Parameters(formation, p) ||
        p.size() !=
            (_Entities.Kind(formation) == "PRODUCT_DEFINITION_FORMATION" ? 3u : 4u) ||
        !RefOf(p[2], product) || !Get(product, "PRODUCT", 4, p) ||
        p[0].type != Type::String || p[1].type != Type::String)
      return Fail(whyNot, "a product definition of another form");
    const std::optional<std::string> name = PlainText(p[1].text);
    if (!name || std::none_of(name->begin(), name->end(), [](char c) { return c > ' '; }))
      return Fail(whyNot, "a product name this reader does not decode");
    _Part.name = *name;
    if (Of("PRODUCT_DEFINITION_SHAPE").size() != 1 ||
        Of("SHAPE_DEFINITION_REPRESENTATION").size() != 1)
      return Fail(whyNot, "not one shape of the product");
    std::uint32_t of = 0, shape = 0, representation = 0;
    if (!Get(Of("PRODUCT_DEFINITION_SHAPE")[0], "PRODUCT_DEFINITION_SHAPE", 3, p) ||
        !RefOf(p[2], of) || of != definition ||
        !Get(Of("SHAPE_DEFINITION_REPRESENTATION")[0], "SHAPE_DEFINITION_REPRESENTATION",
             2, p) ||
        !RefOf(p[0], shape) || shape != Of("PRODUCT_DEFINITION_SHAPE")[0] ||
        !RefOf(p[1], representation))
      return Fail(whyNot, "a product shape of another form");
    if (Of("SHAPE_REPRESENTATION").size() +
            Of("ADVANCED_BREP_SHAPE_REPRESENTATION").size() !=
        1)
      return Fail(whyNot, "not one shape representation");
    const std::string_view kind =
        _Entities.Has(representation) ? _Entities.Kind(representation) : "";
    if ((kind != "SHAPE_REPRESENTATION" &&
         kind != "ADVANCED_BREP_SHAPE_REPRESENTATION") ||
        !Get(representation, kind, 3, p) || p[1].type != Type::List)
      return Fail(whyNot, "a shape representation of another form");
    _Part.definition = definition;
    RefOf(p[2], _Part.context);
    for (const StepParameter &item : p[1].items) {
      std::uint32_t number = 0;
      if (!RefOf(item, number) || !_Entities.Has(number))
        return Fail(whyNot, "a representation item of another form");
      const std::string_view itemKind = _Entities.Kind(number);
      if (itemKind == "MANIFOLD_SOLID_BREP" || itemKind == "BREP_WITH_VOIDS")
        _Part.solids.push_back(number);
      else if (itemKind == "AXIS2_PLACEMENT_3D" && !_Part.placement)
        _Part.placement = number;
      else if (itemKind != "AXIS2_PLACEMENT_3D")
        return Fail(whyNot, "a representation item of kind " + std::string(itemKind));
    }
    if (_Part.solids.empty())
      return Fail(whyNot, "no solid in the shape");
    return true;
  }

  // Faces are numbered as the part's shape is explored: solid by solid,
  // its outer shell then its voids, each shell's faces in order.
  bool NumberFaces(std::string &whyNot) {
    std::unordered_set<std::uint32_t> shells;
    std::vector<StepParameter> p;
    for (const std::uint32_t solid : _Part.solids) {
      if (!_Part.solidNumber.emplace(solid, _Part.solidNumber.size() + 1).second)
        return Fail(whyNot, "a solid given twice");
      const bool voids = _Entities.Kind(solid) == "BREP_WITH_VOIDS";
      std::uint32_t outer = 0;
      if (!Get(solid, _Entities.Kind(solid), voids ? 3 : 2, p) || !RefOf(p[1], outer))
        return Fail(whyNot, "a solid of another form");
      std::vector<std::uint32_t> shellsOfSolid{outer};
      if (voids) {
        if (p[2].type != Type::List)
          return Fail(whyNot, "a solid of another form");
        std::vector<StepParameter> q;
        for (const StepParameter &item : p[2].items) {
          std::uint32_t oriented = 0, shell = 0;
          if (!RefOf(item, oriented) || !Get(oriented, "ORIENTED_CLOSED_SHELL", 4, q) ||
              !RefOf(q[2], shell))
            return Fail(whyNot, "a void of another form");
          shellsOfSolid.push_back(shell);
        }
      }
      _Part.facesOfSolid.emplace_back();
      for (const std::uint32_t shell : shellsOfSolid) {
        if (!shells.insert(shell).second || !Get(shell, "CLOSED_SHELL", 2, p) ||
            p[1].type != Type::List)
          return Fail(whyNot, "a shell of another form, or shared");
        for (const StepParameter &item : p[1].items) {
          std::uint32_t face = 0;
          if (!RefOf(item, face) || !_Entities.Has(face) ||
              _Entities.Kind(face) != "ADVANCED_FACE")
            return Fail(whyNot, "a face of another kind");
          const std::size_t number = _Part.faceNumber.size() + 1;
          if (!_Part.faceNumber.emplace(face, number).second)
            return Fail(whyNot, "a face in two shells");
          _Part.facesOfSolid.back().push_back(face);
        }
      }
    }
    return true;
  }

  // The colour of a COLOUR_RGB, as the full read keeps it and gives it back.
  bool ColourOf(std::uint32_t colour, std::uint32_t &rgb, std::string &whyNot) {
    auto known = _Rgb.find(colour);
    if (known != _Rgb.end()) {
      rgb = known->second;
      return true;
    }
    std::vector<StepParameter> p;
    if (!Get(colour, "COLOUR_RGB", 4, p))
      return Fail(whyNot, "a colour of another kind");
    double values[3];
    for (int at = 0; at < 3; ++at) {
      char *end = nullptr;
      const std::string number(p[1 + at].text);
      values[at] = std::strtod(number.c_str(), &end);
      if (p[1 + at].type != Type::Number || end != number.c_str() + number.size() ||
          !(values[at] >= 0 && values[at] <= 1e6))
        return Fail(whyNot, "a colour value this reader does not read");
    }
    // Values above 1 are scaled down by the largest, as the full read does.
    const double largest = std::max({values[0], values[1], values[2]});
    const double scale = largest > 1 ? largest : 1;
    rgb = StepRgb(Quantity_Color(values[0] / scale, values[1] / scale, values[2] / scale,
                                 Quantity_TOC_sRGB));
    _Rgb.emplace(colour, rgb);
    return true;
  }

  // The colours a styled item's styles give: its surface colour, and
  // whether it gives any colour at all (a curve's too).
  bool StyleColours(const StepParameter &styles, std::optional<std::uint32_t> &surface,
                    bool &any, std::string &whyNot) {
    std::vector<StepParameter> p, q;
    if (styles.type != Type::List)
      return Fail(whyNot, "styles of another form");
    for (const StepParameter &assignment : styles.items) {
      std::uint32_t number = 0;
      if (!RefOf(assignment, number) ||
          !Get(number, "PRESENTATION_STYLE_ASSIGNMENT", 1, p) || p[0].type != Type::List)
        return Fail(whyNot, "a style assignment of another form");
      for (const StepParameter &style : std::vector<StepParameter>(p[0].items)) {
        std::uint32_t styleNumber = 0;
        if (!RefOf(style, styleNumber) || !_Entities.Has(styleNumber))
          return Fail(whyNot, "a style of another form");
        if (_Entities.Kind(styleNumber) == "CURVE_STYLE") {
          if (!Get(styleNumber, "CURVE_STYLE", 4, q))
            return Fail(whyNot, "a curve style of another form");
          std::uint32_t rgb = 0;
          if (q[3].type == Type::Reference && !ColourOf(q[3].reference, rgb, whyNot))
            return false;
          any = any || q[3].type == Type::Reference;
          continue;
        }
        std::uint32_t side = 0;
        if (!Get(styleNumber, "SURFACE_STYLE_USAGE", 2, q) || !RefOf(q[1], side) ||
            !SurfaceColour(side, surface, whyNot))
          return whyNot.empty() ? Fail(whyNot, "a style of another kind") : false;
        any = true;
      }
    }
    return true;
  }

  // SURFACE_SIDE_STYLE > SURFACE_STYLE_FILL_AREA > FILL_AREA_STYLE >
  // FILL_AREA_STYLE_COLOUR > COLOUR_RGB.
  bool SurfaceColour(std::uint32_t side, std::optional<std::uint32_t> &surface,
                     std::string &whyNot) {
    std::vector<StepParameter> p, q;
    if (!Get(side, "SURFACE_SIDE_STYLE", 2, p) || p[1].type != Type::List)
      return Fail(whyNot, "a surface style of another form");
    for (const StepParameter &element : p[1].items) {
      std::uint32_t fill = 0, area = 0, colour = 0, rgbEntity = 0, rgb = 0;
      if (!RefOf(element, fill) || !Get(fill, "SURFACE_STYLE_FILL_AREA", 1, q) ||
          !RefOf(q[0], area) || !Get(area, "FILL_AREA_STYLE", 2, q) ||
          q[1].type != Type::List || q[1].items.size() != 1 ||
          !RefOf(q[1].items[0], colour) || !Get(colour, "FILL_AREA_STYLE_COLOUR", 2, q) ||
          !RefOf(q[1], rgbEntity))
        return Fail(whyNot, "a surface style of another form");
      if (!ColourOf(rgbEntity, rgb, whyNot))
        return false;
      if (surface && *surface != rgb)
        return Fail(whyNot, "a styled item of two surface colours");
      surface = rgb;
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
      if (!Get(presentation, "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION", 3,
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
            !Get(styled, kind, overriding ? 4 : 3, q))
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
    if (!StyleColours(styledItem[1], surface, any, whyNot))
      return false;
    const std::string_view kind = _Entities.Kind(target);
    const bool isSolid = _Part.solidNumber.count(target) != 0;
    // A face of no shell of the part is never built: its style finds no
    // shape, and the full read passes over it.
    if (kind == "ADVANCED_FACE" && !_Part.faceNumber.count(target))
      return true;
    if (!isSolid && kind != "ADVANCED_FACE")
      return Fail(whyNot, "a style on " + std::string(kind.empty() ? "an entity" : kind));
    if (!any)
      return true;
    // The part's one solid is the part's shape: its colour is the part's.
    const std::uint32_t shape = isSolid && _Part.solids.size() == 1 ? 0 : target;
    auto at = _StyledAt.find(shape);
    if (at == _StyledAt.end()) {
      at = _StyledAt.emplace(shape, _Styled.size()).first;
      _Styled.push_back(Styled{shape, std::nullopt});
    }
    if (surface)
      _Styled[at->second].rgb = surface;
    return true;
  }

  // The model as step/XcafModel.h makes it of the document the full read
  // would give.
  void Build(const std::string &rootName, Model &model) {
    UniqueNames referenceNames, brothers;
    auto partColour = _StyledAt.count(0) ? _Styled[_StyledAt[0]].rgb : std::nullopt;
    model.references.push_back(
        Reference{referenceNames.Take(_Part.name.empty() ? rootName : _Part.name),
                  _Materials.Of(model, partColour),
                  {}});
    model.root = 0;
    std::unordered_set<std::uint32_t> colouredFaces;
    for (const Styled &styled : _Styled) {
      if (styled.entity == 0 || !styled.rgb)
        continue;
      const std::string_view kind = _Entities.Kind(styled.entity);
      const std::string word = KindWord(kind);
      const std::size_t number = word == "solid" ? _Part.solidNumber.at(styled.entity)
                                                 : _Part.faceNumber.at(styled.entity);
      AddSubObject(model, word + " " + std::to_string(number), word, styled.rgb,
                   referenceNames, brothers);
      if (word == "solid")
        for (const std::uint32_t face : _Part.facesOfSolid[number - 1])
          colouredFaces.insert(face);
      else
        colouredFaces.insert(styled.entity);
    }
    if (brothers.Size() != 0 && colouredFaces.size() != _Part.faceNumber.size())
      AddSubObject(model, "other faces", "rest", std::nullopt, referenceNames, brothers);
  }

  void AddSubObject(Model &model, const std::string &name, const std::string &kind,
                    std::optional<std::uint32_t> rgb, UniqueNames &referenceNames,
                    UniqueNames &brothers) {
    const std::optional<std::size_t> core = _Materials.Of(model, rgb);
    model.references.push_back(
        Reference{referenceNames.Take(model.references[0].name + " " + name), core, {}});
    model.references.back().kind = kind;
    model.references[0].instances.push_back(
        Instance{brothers.Take(name), model.references.size() - 1});
  }

  const StepEntities &_Entities;
  std::map<std::string, std::vector<std::uint32_t>> _Followed;
  Part _Part;
  std::vector<Styled> _Styled; // in the order their labels would be made
  std::unordered_map<std::uint32_t, std::size_t> _StyledAt;
  std::unordered_map<std::uint32_t, std::uint32_t> _Rgb; // by COLOUR_RGB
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
  if (!read.Read(rootName, *model, whyNot))
    return nullptr;
  if (entityMap)
    *entityMap = read.Entities(*model);
  return model;
}

} // namespace matvisu
