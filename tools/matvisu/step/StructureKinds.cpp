/*
 * Holds the fixed vocabulary by which STEP entities are sorted by type name, and two small tests
 * on what a file has written. The three sets are handed out by reference and hold names only, so
 * what follows from membership is up to the caller. PlainText decodes a string only when that
 * needs no character conversion, and IsPlacementRelationship recognises one combination of parts
 * of a complex entity.
 */
#include "step/StructureKinds.h"

#include <algorithm>
#include <iterator>

namespace matvisu {

// Names of entities written with a single type: geometry, topology below the face, contexts, units
// and product categories. None of them is in FollowedKinds too, and a name added here should keep
// the two sets apart. AXIS2_PLACEMENT_3D belongs here although ContextStyles::NoteContext asks for
// that kind: it looks only at the type, not at the parameters.
const StepKinds &NeutralKinds() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference; C++ makes this initialisation safe when threads race to it.
  static const StepKinds kinds = {"APPLICATION_CONTEXT",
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

// Names of the parts of a complex entity, which is written as several types under one number. A
// length unit, for example, is made of LENGTH_UNIT, NAMED_UNIT and SI_UNIT, and a rational curve
// has RATIONAL_B_SPLINE_CURVE beside B_SPLINE_CURVE. The two B-spline names ending in WITH_KNOTS
// are also in NeutralKinds, because such an entity can be written either way; a change to one set
// does not reach the other.
const StepKinds &NeutralComplexParts() {
  static const StepKinds kinds = {"B_SPLINE_CURVE",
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

// Names of the entities that carry product structure, placements, solids with their shells and
// faces, and styles. The three kinds whose parameters ContextStyles reads are among them:
// SHAPE_REPRESENTATION, SPECIFIED_HIGHER_USAGE_OCCURRENCE and INVISIBILITY.
const StepKinds &FollowedKinds() {
  static const StepKinds kinds = {
      "ADVANCED_BREP_SHAPE_REPRESENTATION",
      "ADVANCED_FACE",
      "BREP_WITH_VOIDS",
      "CONTEXT_DEPENDENT_OVER_RIDING_STYLED_ITEM",
      "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION",
      "ITEM_DEFINED_TRANSFORMATION",
      "CLOSED_SHELL",
      "COLOUR_RGB",
      "CURVE_STYLE",
      "DRAUGHTING_PRE_DEFINED_COLOUR",
      "FILL_AREA_STYLE",
      "FILL_AREA_STYLE_COLOUR",
      "INVISIBILITY",
      "MANIFOLD_SOLID_BREP",
      "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION",
      "NEXT_ASSEMBLY_USAGE_OCCURRENCE",
      "ORIENTED_CLOSED_SHELL",
      "OVER_RIDING_STYLED_ITEM",
      "PRESENTATION_STYLE_ASSIGNMENT",
      "PRESENTATION_STYLE_BY_CONTEXT",
      "PRODUCT",
      "PRODUCT_DEFINITION",
      "PRODUCT_DEFINITION_FORMATION",
      "PRODUCT_DEFINITION_FORMATION_WITH_SPECIFIED_SOURCE",
      "PRODUCT_DEFINITION_SHAPE",
      "SHAPE_DEFINITION_REPRESENTATION",
      "SHAPE_REPRESENTATION",
      "SPECIFIED_HIGHER_USAGE_OCCURRENCE",
      "STYLED_ITEM",
      "SURFACE_SIDE_STYLE",
      "SURFACE_STYLE_FILL_AREA",
      "SURFACE_STYLE_USAGE"};
  return kinds;
}

// The text of a STEP string, or nothing when it holds more than printable ASCII and tabs. The
// input must still have its inner quotes doubled: `it''s` comes back as `it's`. An empty input
// gives an empty text, which is not the same as nothing.
std::optional<std::string> PlainText(std::string_view written) {
  std::string text;
  // Enough for the whole result, as each step adds at most one character for each one read.
  text.reserve(written.size());
  for (std::size_t at = 0; at < written.size(); ++at) {
    // Unsigned, so that bytes from 0x80 up compare as 128 to 255 even where char is signed.
    const unsigned char c = static_cast<unsigned char>(written[at]);
    // Line breaks are dropped rather than refused, since a long string may be wrapped over several
    // lines in the file. This has to come before the next test, which refuses control characters.
    if (c == '\n' || c == '\r')
      continue;
    // A backslash starts the escapes by which STEP writes other characters, such as \X2\, so the
    // text would need decoding. A raw non-ASCII byte has no certain encoding. Either one gives up
    // the whole text, not just that character.
    if ((c < 0x20 && c != '\t') || c >= 0x7f || c == '\\')
      return std::nullopt;
    text += static_cast<char>(c);
    if (c == '\'')
      ++at; // '' stands for one quote
  }
  return text;
}

// Whether the parts are exactly these three, in whatever order. A fourth part, a missing one or a
// repeated one makes it false.
bool IsPlacementRelationship(const std::vector<std::string_view> &parts) {
  static constexpr std::string_view kParts[] = {
      "REPRESENTATION_RELATIONSHIP", "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION",
      "SHAPE_REPRESENTATION_RELATIONSHIP"};
  // The size must be tested first: this form of is_permutation takes no end for the second range
  // and would read past kParts if `parts` were longer.
  return parts.size() == 3 &&
         std::is_permutation(parts.begin(), parts.end(), std::begin(kParts));
}

} // namespace matvisu
