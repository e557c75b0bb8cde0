// XCAF documents made by the tests, written to STEP through Open CASCADE's
// own writer: the tests' STEP files come from nowhere else.
#pragma once

#include <cstdint>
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

} // namespace matvisutest
