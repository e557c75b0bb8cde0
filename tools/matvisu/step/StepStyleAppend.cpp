// The new styling of an edit of a STEP file's text: styled items, their
// styles and the groupings that hold them, appended after the kept
// entities.
#include "step/StepStyleEditor.h"

namespace matvisu::styletext {

int StyleEditor::Append(const std::string &entity) {
  const int number = _Next++;
  _Added += Ref(number) + "=" + entity + ";\n";
  return number;
}

// The surface style of one colour, shared by every new styled item of it.
int StyleEditor::SurfaceStyle(std::uint32_t rgb) {
  auto found = _SurfaceStyles.find(rgb);
  if (found != _SurfaceStyles.end())
    return found->second;
  const int colour = Append("COLOUR_RGB(''," + StepReal(((rgb >> 16) & 0xff) / 255.0) +
                            "," + StepReal(((rgb >> 8) & 0xff) / 255.0) + "," +
                            StepReal((rgb & 0xff) / 255.0) + ")");
  const int fill = Append("FILL_AREA_STYLE_COLOUR(''," + Ref(colour) + ")");
  const int area = Append("FILL_AREA_STYLE(''," + Refs({fill}) + ")");
  const int side =
      Append("SURFACE_SIDE_STYLE(''," +
             Refs({Append("SURFACE_STYLE_FILL_AREA(" + Ref(area) + ")")}) + ")");
  const int usage = Append("SURFACE_STYLE_USAGE(.BOTH.," + Ref(side) + ")");
  return _SurfaceStyles[rgb] = usage;
}

int StyleEditor::Assignment(std::uint32_t rgb) {
  auto found = _Assignments.find(rgb);
  if (found != _Assignments.end())
    return found->second;
  const int usage = SurfaceStyle(rgb);
  return _Assignments[rgb] =
             Append("PRESENTATION_STYLE_ASSIGNMENT(" + Refs({usage}) + ")");
}

void StyleEditor::AppendColours() {
  for (const StepItemColour &colour : _Edit.colours) {
    const int assignment = Assignment(colour.rgb);
    const int styled = Append("STYLED_ITEM('color'," + Refs({assignment}) + "," +
                              Ref(colour.item) + ")");
    _StyledOn[colour.item] = styled;
    _Grouped[colour.context].push_back(styled);
  }
  for (std::size_t at = 0; at < _Representations.size(); ++at) {
    const StepPartColour &colour = _Edit.partColours[at];
    if (colour.rgb)
      _Grouped[colour.context].push_back(Append("STYLED_ITEM('color'," +
                                                Refs({Assignment(*colour.rgb)}) + "," +
                                                Ref(_Representations[at]) + ")"));
  }
}

// A kept or new styled item on `item`, which a colour in context
// overrides: "$" when there is none.
std::string StyleEditor::OverriddenOn(int item) const {
  const auto added = _StyledOn.find(item);
  if (added != _StyledOn.end())
    return Ref(added->second);
  const StepReferences found = ReferrersOf(item);
  for (const int referrer : found)
    if (!_Removed.count(referrer) && TypeOf(referrer) == "STYLED_ITEM")
      return Ref(referrer);
  return "$";
}

// The PRODUCT_DEFINITION_SHAPE of a use, or 0.
int StyleEditor::ShapeOfUse(int use) const {
  const StepReferences found = ReferrersOf(use);
  for (const int referrer : found)
    if (TypeOf(referrer) == "PRODUCT_DEFINITION_SHAPE")
      return referrer;
  return 0;
}

// A surface style without colour: what carries an invisibility alone.
int StyleEditor::ColourlessStyle() {
  if (!_Colourless)
    _Colourless = Append("SURFACE_STYLE_USAGE(.BOTH.," +
                         Ref(Append("SURFACE_SIDE_STYLE('',())")) + ")");
  return _Colourless;
}

// A style of one component (its surface style `usage`), in the context of
// a representation of the component's shape.
int StyleEditor::AppendComponentStyle(const StepContextColour &colour, int usage) {
  const int context = Append("SHAPE_REPRESENTATION(''," + Refs({colour.placement}) + "," +
                             Ref(colour.context) + ")");
  Append("SHAPE_DEFINITION_REPRESENTATION(" + Ref(ShapeOfUse(colour.uses.front())) + "," +
         Ref(context) + ")");
  const int style =
      Append("PRESENTATION_STYLE_BY_CONTEXT(" + Refs({usage}) + "," + Ref(context) + ")");
  const int styled =
      Append("STYLED_ITEM('color'," + Refs({style}) + "," + Ref(colour.item) + ")");
  _Grouped[colour.context].push_back(styled);
  return styled;
}

void StyleEditor::AppendComponentStyles() {
  for (const StepComponentStyle &style : _Edit.componentStyles) {
    if (!style.rgb && !style.hidden)
      continue;
    const int styled = AppendComponentStyle(
        style.component, style.rgb ? SurfaceStyle(*style.rgb) : ColourlessStyle());
    if (style.hidden)
      Append("INVISIBILITY(" + Refs({styled}) + ")");
  }
}

// False, with the reason, when a component's shape is not in the file.
bool StyleEditor::ComponentShapesFound(std::string &error) const {
  for (const StepComponentStyle &style : _Edit.componentStyles)
    if (!ShapeOfUse(style.component.uses.front())) {
      error = "no PRODUCT_DEFINITION_SHAPE of the use #" +
              std::to_string(style.component.uses.front());
      return false;
    }
  return true;
}

void StyleEditor::AppendContextColours() {
  for (std::size_t at = 0; at < _Edit.contextColours.size(); ++at) {
    const StepContextColour &colour = _Edit.contextColours[at];
    // The shape is the chain's upper link, which each deeper link names as
    // its upper usage: Open CASCADE's reader follows a chain down from
    // there, and takes no colour on a link that nests another.
    int upper = colour.uses.front(), upperLink = upper;
    for (std::size_t use = 1; use < colour.uses.size(); ++use) {
      upper = Append("SPECIFIED_HIGHER_USAGE_OCCURRENCE('','',$," + Ref(colour.top) +
                     "," + Ref(colour.definitions[use]) + ",$," + Ref(upper) + "," +
                     Ref(colour.uses[use]) + ")");
      if (use == 1)
        upperLink = upper;
    }
    const int shape = Append("PRODUCT_DEFINITION_SHAPE('SHUO',$," + Ref(upperLink) + ")");
    const int context = Append("SHAPE_REPRESENTATION(''," + Refs({colour.placement}) +
                               "," + Ref(colour.context) + ")");
    Append("SHAPE_DEFINITION_REPRESENTATION(" + Ref(shape) + "," + Ref(context) + ")");
    const int style =
        Append("PRESENTATION_STYLE_BY_CONTEXT(" +
               Refs({SurfaceStyle(_Edit.contextRgbs[at])}) + "," + Ref(context) + ")");
    _Grouped[colour.context].push_back(
        Append(colour.onAssembly
                   ? "STYLED_ITEM('color'," + Refs({style}) + "," + Ref(colour.item) + ")"
                   : "OVER_RIDING_STYLED_ITEM('overriding color'," + Refs({style}) + "," +
                         Ref(colour.item) + "," + OverriddenOn(colour.item) + ")"));
  }
}

// One grouping per context for the new styled items.
void StyleEditor::AppendGroupings() {
  for (const auto &[context, styled] : _Grouped)
    Append(std::string(kGrouping) + "(''," + Refs(styled) + "," + Ref(context) + ")");
}

} // namespace matvisu::styletext
