// The tests' STEP files: XCAF documents written through Open CASCADE's own
// writer, and files written as text, entity by entity, the way other CAD
// systems write them. They come from nowhere else.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <TDF_Label.hxx>
#include <TDocStd_Document.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Trsf.hxx>

namespace matvisutest {

/// One document, closed when the builder goes. Parts are boxes; every name
/// is UTF-8.
class XcafBuilder {
public:
  XcafBuilder();
  ~XcafBuilder();
  XcafBuilder(const XcafBuilder &) = delete;
  XcafBuilder &operator=(const XcafBuilder &) = delete;

  /// A new part (a box, or `shape`; unnamed when `name` is empty) or
  /// assembly, free until it is instanced.
  TDF_Label Part(const std::string &name);
  TDF_Label Part(const std::string &name, const TopoDS_Shape &shape);
  TDF_Label Assembly(const std::string &name);
  /// A component of `assembly` instancing `shape`, placed apart from its
  /// brothers; unnamed when `name` is empty.
  TDF_Label Add(const TDF_Label &assembly, const TDF_Label &shape,
                const std::string &name);
  /// As Add, at `placement`.
  TDF_Label AddAt(const TDF_Label &assembly, const TDF_Label &shape,
                  const std::string &name, const gp_Trsf &placement);
  /// The label of face `index` (from 1, as TopExp::MapShapes numbers the
  /// part's faces) of `part`.
  TDF_Label Face(const TDF_Label &part, int index);
  /// The same for a sub-shape of any type: a shell, an edge, ...
  TDF_Label SubShape(const TDF_Label &part, TopAbs_ShapeEnum type, int index);

  /// The surface colour 0xRRGGBB of a part, assembly, component or
  /// sub-shape.
  void Colour(const TDF_Label &label, std::uint32_t rgb);
  /// The colour of one occurrence in context: the chain of components from
  /// an assembly down.
  void ColourInContext(const std::vector<TDF_Label> &components, std::uint32_t rgb);
  void Hide(const TDF_Label &component);

  /// Writes the document (AP214, colours and names). False when the writer
  /// fails.
  bool Write(const std::string &fileName);

  const Handle(TDocStd_Document) & Document() const { return _Document; }

private:
  Handle(TDocStd_Document) _Document;
  int _Placed = 0;
};

/// A STEP file (AP214) written as text. Parts are tetrahedra; an assembly places its
/// components side by side. Each call returns the entity numbers the next ones refer to.
class StepText {
public:
  /// A colour as the file writes it: each value from 0 to 1.
  struct Rgb {
    double red, green, blue;
  };
  struct Product {
    int definition;     // PRODUCT_DEFINITION
    int representation; // SHAPE_REPRESENTATION
    int origin;         // its AXIS2_PLACEMENT_3D at the origin
    int item = 0;       // a part's MANIFOLD_SOLID_BREP
    int faces[4] = {};  // a part's ADVANCED_FACEs
  };
  struct Component {
    int usage;     // NEXT_ASSEMBLY_USAGE_OCCURRENCE
    int placement; // its AXIS2_PLACEMENT_3D in the assembly
  };

  StepText();
  Product Part(const std::string &name);
  /// A part whose shape is the item `item`, an entity the caller wrote.
  Product PartOf(const std::string &name, int item);
  Product Assembly(const std::string &name);
  Component Add(Product &assembly, const Product &shape, const std::string &name);
  /// As Add, the component's origin at (x, y, 0).
  Component AddAt(Product &assembly, const Product &shape, const std::string &name, int x,
                  int y);

  /// A STYLED_ITEM of surface colour `colour` on entity `item`; its number.
  int Colour(int item, const Rgb &colour);
  /// `colour` on `item` of `shape` for component `component` only, as
  /// a style in the context of the component's placement.
  void ColourOfComponent(const Product &shape, const Component &component,
                         const Rgb &colour);
  /// `colour` over `styled` (a Colour's number) on the item of the part
  /// `part`, for its occurrence `upper`/`next` below `top` only.
  void ColourInContext(const Product &top, const Component &upper, const Component &next,
                       const Product &part, int styled, const Rgb &colour);

  /// Writes `entity` ("CARTESIAN_POINT('',(0.,0.,0.))"); its number.
  int Entity(const std::string &entity);

  /// The whole file.
  std::string Text() const;

private:
  Product NewProduct(const std::string &name, int item);
  int Placement(int point);
  void WriteRepresentation(int representation);
  int Styles(const Rgb &colour, int context);
  int ContextOf(int shape, int placement);

  std::vector<std::string> _Entities;     // entity n at n - 1
  std::map<int, std::vector<int>> _Items; // of each SHAPE_REPRESENTATION
  std::map<int, int> _ComponentShapes;    // usage -> its PRODUCT_DEFINITION_SHAPE
  std::vector<int> _Styled;
  int _Context = 0;
  int _ProductContext = 0;
  int _DefinitionContext = 0;
  int _OriginPoint = 0;
  int _Placed = 0;
};

/// The test's main assembly, of every kind of colour the writer keeps:
///
///   hand cart
///   ├─ deck          part deck, brown
///   ├─ left wheel    Rad Größe 2 (below), the hub green in context
///   ├─ right wheel   Rad Größe 2, red on this instance
///   ├─ bolt          part bolt, silver
///   ├─ bolt (2)      part bolt, gold on this instance
///   └─ lamp          part lamp, yellow, hidden
///   Rad Größe 2: hub (grey), tyre (no colour; its face 3 dark), axle (no
///   colour)
void BuildHandCart(XcafBuilder &builder);

/// top ── middle, middle (2) ── group ── pin (blue), plain; the first
/// middle's group red in context.
void BuildCoveredAssembly(XcafBuilder &builder);

/// frame ── rod, rod; and a free part plate. No colour.
void BuildFrame(XcafBuilder &builder);

/// room ── table, table (2) (turned a quarter about z) ── five pegs (one
/// coloured part), placed at the origin, turned about z, about a slanted
/// axis, upside down, and shifted only.
void BuildTurnedPegs(XcafBuilder &builder);

} // namespace matvisutest
