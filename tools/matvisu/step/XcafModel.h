// The product model of an XCAF document: Open CASCADE's assembly structure,
// with names, colours and visibility, as a STEP file is read into it.
//
// How the document becomes a Model:
// - each shape label reached from the free shapes (a part, or an assembly
//   of components) is one reference, named after the label; an unnamed one
//   is named after its first instance ("FATHER INSTANCE"). A name that
//   several labels bear is qualified by the name of the reference that
//   first uses each ("R_1206/SOLID"), so that it does not change with the
//   rest of the file; names still alike then get " (2)", " (3)", ... in
//   the order met. The names the references had when every name alike was
//   numbered in the order met ("SOLID (11)") stay their aliases, where no
//   other reference bears or shares that name.
// - each component is an instance, named after the component, or after the
//   shape it refers to when it has no name (Open CASCADE's own placeholder
//   "=>[0:1:1:n]" counts as none), or "shape N" (N: its place among its
//   brothers, from 1) when neither has one; '/' becomes '_', and names are
//   made unique among brothers as above.
// - the colour of a shape label (surface colour first, generic otherwise;
//   curve colours are ignored) is a core on its reference. A component's
//   colour is the instance's own core, unless it is its shape's colour.
// - a coloured sub-shape of a part (a face, a solid, ...) is an object below
//   the part, an instance named "face N" (N: the sub-shape's index among the
//   part's sub-shapes of its type, from 1, as TopExp::MapShapes numbers
//   them) unless its label has a name, of a reference "PART face N" of
//   that kind ("face", "solid", ...) with the colour as core. When some
//   faces of such a part are in no coloured face, shell or solid, one more
//   object "other faces", of kind "rest" and without colour, stands for
//   them: the part's objects then hold its whole shape.
// - a colour on a chain of components (a specified higher usage
//   occurrence) is a covering on each occurrence of that chain.
// - an invisible component is a hidden instance. Its colour kHiddenGrey,
//   which StepWriter gives one without, is no core of its own when its
//   shape has no colour.
// - one free shape is the root; several, or one that places another shape
//   (an IGES subfigure instance), are instances of an added root reference,
//   named and coloured as components are. Either root takes the caller's
//   name when it has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <Quantity_Color.hxx>
#include <TDF_Label.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS_Shape.hxx>

#include "client/Model.h"

namespace matvisu {

/// The colour a hidden instance that has none is written in: OCCT's writer
/// writes no invisible component without one. The grey bare parts are
/// drawn in.
constexpr std::uint32_t kHiddenGrey = 0x9e9e9e;

/// 0xRRGGBB as Open CASCADE's colour: STEP files hold display (sRGB)
/// values, each byte over 255.
Quantity_Color StepColour(std::uint32_t rgb);
/// The 0xRRGGBB shown for Open CASCADE's colour: back to display values,
/// each times 255 and rounded.
std::uint32_t StepRgb(const Quantity_Color &colour);

class XcafModel {
public:
  /// What one instance of the model stands for in the document.
  struct Origin {
    /// The component label; for a sub-shape object the sub-shape's label;
    /// for a free shape below an added root, the free shape's label; null
    /// for the rest of a part.
    TDF_Label label;
    /// For a sub-shape object, the face, solid, ... of the part; null
    /// otherwise (the rest of a part too: the faces no other object holds).
    TopoDS_Shape subShape;
  };

  /// Walks the free shapes of `document`. `rootName` names the root added
  /// above several free shapes, or an unnamed one. False, with `error`, when the document
  /// holds no shape or more occurrences than a model may have.
  bool Build(const Handle(TDocStd_Document) & document, const std::string &rootName,
             std::string &error);

  const Model &GetModel() const { return _Model; }
  /// The shape label of reference `reference`; a null label for an added
  /// root.
  const TDF_Label &ReferenceLabel(std::size_t reference) const {
    return _ReferenceLabels[reference];
  }
  /// What instance `instance` of reference `reference` stands for.
  const Origin &InstanceOrigin(std::size_t reference, std::size_t instance) const {
    return _Origins[reference][instance];
  }
  /// What each instance of `edited` (this walk's model as edits left it:
  /// the same references, instances added or removed) stands for: the
  /// origin of the instance read with its name and reference, or null for
  /// one an edit added. Per reference, per instance.
  std::vector<std::vector<const Origin *>> OriginsOf(const Model &edited) const;
  /// The occurrence of `labels`: the free shape's label first, then the
  /// component labels down to the occurrence, optionally ending with a
  /// coloured sub-shape's label. False when they name no occurrence of the
  /// model.
  bool FindPath(const std::vector<TDF_Label> &labels, InstancePath &path) const;

private:
  friend class XcafWalk;
  bool FindInstance(std::size_t reference, const TDF_Label &label,
                    std::size_t &instance) const;
  Model _Model;
  std::vector<TDF_Label> _ReferenceLabels;   // per reference
  std::vector<std::vector<Origin>> _Origins; // per reference, per instance
};

} // namespace matvisu
