/*
 * Reads the colours out of a styled item's list of styles. Read walks the assignments, sends
 * surface styles down through SurfaceColour and has curve colours checked, and both paths end in
 * ColourOf, which keeps each colour it has read in _Rgb. Anything of an unexpected form stops the
 * reading with a reason in whyNot, so that a style is refused rather than half understood.
 */
#include "step/StyleColours.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <Quantity_Color.hxx>

#include "step/XcafModel.h"

namespace matvisu {

using Type = StepParameter::Type;

// The colour of a COLOUR_RGB, as the full read keeps it and gives it back.
bool StyleColours::ColourOf(std::uint32_t colour, std::uint32_t &rgb,
                            std::string &whyNot) {
  // Only colours read successfully are kept, so a refused one is examined again, with its reason,
  // each time it is met.
  auto known = _Rgb.find(colour);
  if (known != _Rgb.end()) {
    rgb = known->second;
    return true;
  }
  std::vector<StepParameter> p;
  if (_Entities.Has(colour) && _Entities.Kind(colour) == "DRAUGHTING_PRE_DEFINED_COLOUR")
    return PreDefinedColourOf(colour, rgb, whyNot);
  if (!_Entities.Get(colour, "COLOUR_RGB", 4, p))
    return Fail(whyNot, "a colour of another kind");
  double values[3];
  for (int at = 0; at < 3; ++at) {
    char *end = nullptr;
    const std::string number(p[1 + at].text);
    values[at] = std::strtod(number.c_str(), &end);
    // The text must be a number to its last character. Writing the range as a negated test refuses
    // NaN as well.
    if (p[1 + at].type != Type::Number || end != number.c_str() + number.size() ||
        !(values[at] >= 0 && values[at] <= 1e6))
      return Fail(whyNot, "a colour value this reader does not read");
  }
  // Values above 1 are scaled down by the largest, as the full read does.
  const double largest = std::max({values[0], values[1], values[2]});
  // Values of 255, 127.5 and 0 become 1, 0.5 and 0, while a colour with no value above 1 is left
  // as it is. Quantity_Color takes components from 0 to 1.
  const double scale = largest > 1 ? largest : 1;
  rgb = StepRgb(Quantity_Color(values[0] / scale, values[1] / scale, values[2] / scale,
                               Quantity_TOC_sRGB));
  _Rgb.emplace(colour, rgb);
  return true;
}

// The colours the full read knows by name; another name gives it none.
bool StyleColours::PreDefinedColourOf(std::uint32_t colour, std::uint32_t &rgb,
                                      std::string &whyNot) {
  static const std::pair<std::string_view, std::uint32_t> kNamed[] = {
      {"red", 0xff0000},    {"green", 0x00ff00},   {"blue", 0x0000ff},
      {"yellow", 0xffff00}, {"magenta", 0xff00ff}, {"cyan", 0x00ffff},
      {"black", 0x000000},  {"white", 0xffffff}};
  std::vector<StepParameter> p;
  if (!_Entities.Get(colour, "DRAUGHTING_PRE_DEFINED_COLOUR", 1, p) ||
      p[0].type != Type::String)
    return Fail(whyNot, "a predefined colour of another form");
  // The match is exact, so a name in capitals is not found; an unknown name is a failure here, not
  // an absent colour.
  for (const auto &[name, value] : kNamed)
    if (p[0].text == name) {
      _Rgb.emplace(colour, rgb = value);
      return true;
    }
  return Fail(whyNot, "a predefined colour this reader does not know");
}

// Only context is reset; surface and any build on what the caller passes in, so they must be fresh
// for each styled item. any can come back true with surface still empty, for instance when only a
// curve has a colour.
bool StyleColours::Read(const StepParameter &styles,
                        std::optional<std::uint32_t> &surface, bool &any,
                        std::uint32_t &context, std::string &whyNot) {
  std::vector<StepParameter> p, q;
  if (styles.type != Type::List)
    return Fail(whyNot, "styles of another form");
  context = 0;
  bool plain = false;
  for (const StepParameter &assignment : styles.items) {
    std::uint32_t number = 0, byContext = 0;
    const bool inContext = RefOf(assignment, number) && _Entities.Has(number) &&
                           _Entities.Kind(number) == "PRESENTATION_STYLE_BY_CONTEXT";
    // Several styles by context are accepted as long as they name the same context.
    if (inContext && (!_Entities.Get(number, "PRESENTATION_STYLE_BY_CONTEXT", 2, p) ||
                      !RefOf(p[1], byContext) || (context && context != byContext)))
      return Fail(whyNot, "a style by context of another form");
    // Mixing is refused in either order: plain remembers an ordinary assignment before this one,
    // and a context other than 0 remembers one by context.
    if (inContext ? plain : context != 0)
      return Fail(whyNot, "a styled item of styles by context and others");
    if (inContext)
      context = byContext;
    else if (!RefOf(assignment, number) ||
             !_Entities.Get(number, "PRESENTATION_STYLE_ASSIGNMENT", 1, p))
      return Fail(whyNot, "a style assignment of another form");
    plain = !inContext;
    // Whichever kind was read, p now holds it and its first parameter is the list of styles.
    if (p[0].type != Type::List)
      return Fail(whyNot, "a style assignment of another form");
    for (const StepParameter &style : std::vector<StepParameter>(p[0].items)) {
      std::uint32_t styleNumber = 0;
      if (!RefOf(style, styleNumber) || !_Entities.Has(styleNumber))
        return Fail(whyNot, "a style of another form");
      if (_Entities.Kind(styleNumber) == "CURVE_STYLE") {
        if (!_Entities.Get(styleNumber, "CURVE_STYLE", 4, q))
          return Fail(whyNot, "a curve style of another form");
        std::uint32_t rgb = 0;
        // The curve's colour is read only to make sure it can be; its value is dropped and surface
        // stays untouched.
        if (q[3].type == Type::Reference && !ColourOf(q[3].reference, rgb, whyNot))
          return false;
        any = any || q[3].type == Type::Reference;
        continue;
      }
      std::uint32_t side = 0;
      // SurfaceColour leaves its own, more exact reason, which is kept; the general one is written
      // only when whyNot is still empty, so it has to be empty on entry.
      if (!_Entities.Get(styleNumber, "SURFACE_STYLE_USAGE", 2, q) ||
          !RefOf(q[1], side) || !SurfaceColour(side, surface, whyNot))
        return whyNot.empty() ? Fail(whyNot, "a style of another kind") : false;
      any = true;
    }
  }
  return true;
}

// SURFACE_SIDE_STYLE > SURFACE_STYLE_FILL_AREA > FILL_AREA_STYLE >
// FILL_AREA_STYLE_COLOUR > COLOUR_RGB.
bool StyleColours::SurfaceColour(std::uint32_t side,
                                 std::optional<std::uint32_t> &surface,
                                 std::string &whyNot) {
  // The loop runs over p while each step of the descent overwrites q, so the two must stay
  // separate. Each reference is taken out of q before the next Get replaces it.
  std::vector<StepParameter> p, q;
  if (!_Entities.Get(side, "SURFACE_SIDE_STYLE", 2, p) || p[1].type != Type::List)
    return Fail(whyNot, "a surface style of another form");
  // An empty list succeeds and leaves surface as it was.
  for (const StepParameter &element : p[1].items) {
    std::uint32_t fill = 0, area = 0, colour = 0, rgbEntity = 0, rgb = 0;
    if (!RefOf(element, fill) || !_Entities.Get(fill, "SURFACE_STYLE_FILL_AREA", 1, q) ||
        !RefOf(q[0], area) || !_Entities.Get(area, "FILL_AREA_STYLE", 2, q) ||
        q[1].type != Type::List || q[1].items.size() != 1 ||
        !RefOf(q[1].items[0], colour) ||
        !_Entities.Get(colour, "FILL_AREA_STYLE_COLOUR", 2, q) || !RefOf(q[1], rgbEntity))
      return Fail(whyNot, "a surface style of another form");
    if (!ColourOf(rgbEntity, rgb, whyNot))
      return false;
    // The comparison is by value, so two colour entities giving the same rgb agree. As surface
    // lasts through the whole Read, this also catches a conflict between two assignments.
    if (surface && *surface != rgb)
      return Fail(whyNot, "a styled item of two surface colours");
    surface = rgb;
  }
  return true;
}

} // namespace matvisu
