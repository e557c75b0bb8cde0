#include "step/StepStyleText.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace matvisu {
namespace {

const std::unordered_set<std::string> &StyledItemTypes() {
  static const std::unordered_set<std::string> types{
      "STYLED_ITEM", "OVER_RIDING_STYLED_ITEM",
      "CONTEXT_DEPENDENT_OVER_RIDING_STYLED_ITEM"};
  return types;
}

// Styles: removed with the last styled item that uses them.
const std::unordered_set<std::string> &StyleTypes() {
  static const std::unordered_set<std::string> types{
      "PRESENTATION_STYLE_ASSIGNMENT",
      "PRESENTATION_STYLE_BY_CONTEXT",
      "SURFACE_STYLE_USAGE",
      "SURFACE_SIDE_STYLE",
      "SURFACE_STYLE_FILL_AREA",
      "FILL_AREA_STYLE",
      "FILL_AREA_STYLE_COLOUR",
      "COLOUR_RGB",
      "DRAUGHTING_PRE_DEFINED_COLOUR",
      "CURVE_STYLE",
      "DRAUGHTING_PRE_DEFINED_CURVE_FONT",
      "SURFACE_STYLE_RENDERING",
      "SURFACE_STYLE_RENDERING_WITH_PROPERTIES",
      "SURFACE_STYLE_TRANSPARENT",
      "SURFACE_STYLE_BOUNDARY",
      "SURFACE_STYLE_SILHOUETTE",
      "SURFACE_STYLE_CONTROL_GRID",
      "SURFACE_STYLE_PARAMETER_LINE",
      "SURFACE_STYLE_SEGMENTATION_CURVE",
      "POINT_STYLE",
      "PRE_DEFINED_POINT_MARKER_SYMBOL",
  };
  return types;
}

constexpr char kGrouping[] = "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION";

std::string Ref(int number) { return "#" + std::to_string(number); }

std::string Refs(const std::vector<int> &numbers) {
  std::string list = "(";
  for (std::size_t at = 0; at < numbers.size(); ++at)
    list += (at ? "," : "") + Ref(numbers[at]);
  return list + ")";
}

// What the edit does to the file's entities, and what it appends.
class StyleEditor {
public:
  StyleEditor(std::string_view text, const StepFileText &parsed,
              const StepStyleEdit &edit)
      : _Text(text), _Parsed(parsed), _Edit(edit), _Next(parsed.largestNumber + 1) {
    for (const StepComponentStyle &style : edit.componentStyles)
      _RestyledUses.insert(style.component.uses.front());
    for (const StepEntity &entity : parsed.entities) {
      const bool asked = IsStylingType(entity.type) || IsAskedReferrer(entity.type);
      for (const int reference : entity.references)
        if (asked || IsStylingType(TypeOf(reference)))
          _Referrers[reference].push_back(entity.number);
    }
  }

  bool Edit(std::string &error) {
    bool rewriteContext = _Edit.contextChanged;
    for (;;) {
      Remove(rewriteContext);
      bool restsOnRemoved = false;
      if (!FindRegroupings(restsOnRemoved, error))
        return false;
      if (!restsOnRemoved || rewriteContext)
        break;
      rewriteContext = true; // a colour in context of the file over one that goes
    }
    if (rewriteContext && !_Edit.contextRefusal.empty()) {
      error = _Edit.contextRefusal;
      return false;
    }
    if (!ComponentShapesFound(error))
      return false;
    if (rewriteContext)
      RemoveUnusedChains();
    AppendColours();
    if (rewriteContext)
      AppendContextColours();
    AppendComponentStyles();
    ReplaceOverriders();
    Regroup();
    AppendGroupings();
    return true;
  }

  std::string Output(const std::string &name, const std::string &stamp) const {
    std::string output;
    output.reserve(_Text.size() + _Added.size());
    std::size_t at = 0;
    auto copyTo = [&](std::size_t end) {
      output.append(_Text.substr(at, end - at));
      at = end;
    };
    if (_Parsed.nameEnd) {
      copyTo(_Parsed.nameBegin);
      output += StepString(name);
      at = _Parsed.nameEnd;
      copyTo(_Parsed.stampBegin);
      output += StepString(stamp);
      at = _Parsed.stampEnd;
    }
    for (const StepEntity &entity : _Parsed.entities) {
      const auto replaced = _Replaced.find(entity.number);
      if (replaced != _Replaced.end()) {
        copyTo(entity.begin);
        output += Ref(entity.number) + "=" + replaced->second + ";";
        at = entity.end;
      } else if (_Removed.count(entity.number)) {
        copyTo(entity.begin);
        at = LineEnd(entity.end);
      }
    }
    copyTo(_Parsed.dataEnd);
    output += _Added;
    copyTo(_Text.size());
    return output;
  }

  std::string Summary() const {
    return std::to_string(_Removed.size()) + " entities of styling removed, " +
           std::to_string(_Replaced.size()) + " written again, " +
           std::to_string(_Next - _Parsed.largestNumber - 1) + " added";
  }

private:
  // Who refers to a styling entity is always known; of the others, only the
  // referrers the edit asks about: the representation of a colour's
  // context, the shape of a use.
  static bool IsAskedReferrer(const std::string &type) {
    return type == "SHAPE_DEFINITION_REPRESENTATION" ||
           type == "PRODUCT_DEFINITION_SHAPE";
  }

  std::string_view TextOf(const StepEntity &entity) const {
    return _Text.substr(entity.begin, entity.end - entity.begin);
  }

  const std::string &TypeOf(int number) const {
    static const std::string none;
    const StepEntity *entity = _Parsed.Find(number);
    return entity ? entity->type : none;
  }

  // Past the line end after an entity, so that a removed one leaves no blank
  // line.
  std::size_t LineEnd(std::size_t at) const {
    if (at < _Text.size() && _Text[at] == '\r')
      ++at;
    if (at < _Text.size() && _Text[at] == '\n')
      ++at;
    return at;
  }

  int ItemOf(const StepEntity &styled) const {
    const auto arguments = EntityArguments(TextOf(styled));
    return arguments.size() >= 3 ? ReferenceNumber(arguments[2]) : 0;
  }

  // The usage (NEXT_ASSEMBLY_USAGE_OCCURRENCE, or SPECIFIED_HIGHER_USAGE_OCCURRENCE
  // for a colour in context) that a styled item colours, as Open CASCADE
  // reads one: its style is in the context of a representation of the
  // usage's shape. 0 for none.
  int UsageOf(const StepEntity &styled) const {
    if (styled.references.empty())
      return 0;
    const StepEntity *style = _Parsed.Find(styled.references.front());
    if (!style || style->type != "PRESENTATION_STYLE_BY_CONTEXT" ||
        style->references.empty())
      return 0;
    const auto found = _Referrers.find(style->references.back());
    if (found != _Referrers.end())
      for (const int referrer : found->second) {
        const StepEntity *definition = _Parsed.Find(referrer);
        if (!definition || definition->type != "SHAPE_DEFINITION_REPRESENTATION" ||
            definition->references.empty())
          continue;
        const StepEntity *shape = _Parsed.Find(definition->references.front());
        if (shape && shape->type == "PRODUCT_DEFINITION_SHAPE" &&
            !shape->references.empty())
          return shape->references.back();
      }
    return 0;
  }

  // A colour in context as Open CASCADE writes and reads one: of a
  // SPECIFIED_HIGHER_USAGE_OCCURRENCE, on a part's item or an assembly's.
  bool IsInContext(const StepEntity &styled) const {
    return TypeOf(UsageOf(styled)) == "SPECIFIED_HIGHER_USAGE_OCCURRENCE";
  }

  // A colour of one component (an instance's own core), which the colours of
  // the part's definition leave alone: its style is by context.
  bool IsForComponent(const StepEntity &styled) const {
    return !styled.references.empty() &&
           TypeOf(styled.references.front()) == "PRESENTATION_STYLE_BY_CONTEXT";
  }

  // The styled items that go, then the styles only they used.
  void Remove(bool rewriteContext) {
    _Removed.clear();
    std::vector<int> open;
    for (const StepEntity &entity : _Parsed.entities) {
      if (!StyledItemTypes().count(entity.type))
        continue;
      const bool inContext = IsInContext(entity);
      const bool goes = inContext ? rewriteContext
                        : IsForComponent(entity)
                            ? _RestyledUses.count(ComponentUseOf(entity)) > 0
                            : _Edit.clearedItems.count(ItemOf(entity)) > 0;
      if (goes) {
        _Removed.insert(entity.number);
        open.push_back(entity.number);
      }
    }
    RemoveInvisibilities();
    while (!open.empty()) {
      const StepEntity *entity = _Parsed.Find(open.back());
      open.pop_back();
      for (const int reference : entity->references)
        if (!_Removed.count(reference) && StyleTypes().count(TypeOf(reference)) &&
            AllReferrersRemoved(reference)) {
          _Removed.insert(reference);
          open.push_back(reference);
        }
    }
  }

  // The use whose component a styled item colours, or 0.
  int ComponentUseOf(const StepEntity &styled) const {
    const int usage = UsageOf(styled);
    return TypeOf(usage) == "NEXT_ASSEMBLY_USAGE_OCCURRENCE" ? usage : 0;
  }

  // An invisibility of styled items that all go (of a component restyled);
  // one of some only is written again (Regroup).
  void RemoveInvisibilities() {
    for (const StepEntity &entity : _Parsed.entities)
      if (entity.type == "INVISIBILITY" && !entity.references.empty() &&
          std::all_of(entity.references.begin(), entity.references.end(),
                      [&](int reference) { return _Removed.count(reference) > 0; }))
        _Removed.insert(entity.number);
  }

  // The chain of a colour in context that goes: the representation of its
  // style's context, what defines it as the shape of a
  // SPECIFIED_HIGHER_USAGE_OCCURRENCE, and that usage with the ones nested
  // in it.
  void AddChainOf(const StepEntity &styled, std::unordered_set<int> &chain) const {
    const StepEntity *style = _Parsed.Find(styled.references.front());
    const int representation = style->references.back();
    chain.insert(representation);
    const auto referrers = _Referrers.find(representation);
    if (referrers == _Referrers.end())
      return;
    for (const int definition : referrers->second) {
      const StepEntity *entity = _Parsed.Find(definition);
      if (entity->type != "SHAPE_DEFINITION_REPRESENTATION")
        continue;
      chain.insert(definition);
      const StepEntity *shape = _Parsed.Find(entity->references.front());
      if (!shape || shape->type != "PRODUCT_DEFINITION_SHAPE")
        continue;
      chain.insert(shape->number);
      for (int usage = shape->references.back();
           TypeOf(usage) == "SPECIFIED_HIGHER_USAGE_OCCURRENCE" &&
           chain.insert(usage).second;) {
        const std::vector<int> &uses = _Parsed.Find(usage)->references;
        usage = uses.size() >= 2 ? uses[uses.size() - 2] : 0; // its upper usage
      }
    }
  }

  // The chains of the colours in context that go, but what another kept
  // entity refers to (and what that refers to).
  void RemoveUnusedChains() {
    std::unordered_set<int> chain;
    for (const StepEntity &entity : _Parsed.entities)
      if (_Removed.count(entity.number) && StyledItemTypes().count(entity.type) &&
          IsInContext(entity))
        AddChainOf(entity, chain);
    std::vector<int> open;
    std::unordered_set<int> kept;
    for (const StepEntity &entity : _Parsed.entities)
      if (!chain.count(entity.number) && !_Removed.count(entity.number))
        for (const int reference : entity.references)
          if (chain.count(reference) && kept.insert(reference).second)
            open.push_back(reference);
    while (!open.empty()) {
      const StepEntity *entity = _Parsed.Find(open.back());
      open.pop_back();
      for (const int reference : entity->references)
        if (chain.count(reference) && kept.insert(reference).second)
          open.push_back(reference);
    }
    for (const int number : chain)
      if (!kept.count(number))
        _Removed.insert(number);
  }

  bool AllReferrersRemoved(int number) const {
    const auto found = _Referrers.find(number);
    return found == _Referrers.end() ||
           std::all_of(found->second.begin(), found->second.end(),
                       [&](int referrer) { return _Removed.count(referrer) > 0; });
  }

  // Groupings that held a removed styled item are written again without
  // it, and a colour over a removed one (a face's over its part's) over the
  // one that replaces it. False when another kept entity refers to one;
  // `restsOnRemoved` when a kept colour in context does.
  bool FindRegroupings(bool &restsOnRemoved, std::string &error) {
    _Regrouped.clear();
    _Overriders.clear();
    for (const int number : _Removed) {
      const auto found = _Referrers.find(number);
      if (found == _Referrers.end())
        continue;
      for (const int referrer : found->second) {
        if (_Removed.count(referrer))
          continue;
        const StepEntity &entity = *_Parsed.Find(referrer);
        if (entity.type == kGrouping || entity.type == "INVISIBILITY") {
          _Regrouped.insert(referrer);
        } else if (IsInContext(entity)) {
          restsOnRemoved = true;
        } else if (entity.type == "OVER_RIDING_STYLED_ITEM") {
          _Overriders.insert(referrer);
        } else {
          error = "entity #" + std::to_string(referrer) + " (" +
                  (entity.type.empty() ? "complex" : entity.type) +
                  ") refers to the styling #" + std::to_string(number) +
                  " that the edits replace";
          return false;
        }
      }
    }
    return true;
  }

  // Over the new styled item on the removed one's item, or over none: a
  // plain styled item then.
  void ReplaceOverriders() {
    for (const int number : _Overriders) {
      const StepEntity &entity = *_Parsed.Find(number);
      const auto arguments = EntityArguments(TextOf(entity));
      if (arguments.size() != 4)
        continue;
      const StepEntity *overridden = _Parsed.Find(ReferenceNumber(arguments[3]));
      const auto replacement =
          overridden ? _StyledOn.find(ItemOf(*overridden)) : _StyledOn.end();
      const std::string common = std::string(arguments[0]) + "," +
                                 std::string(arguments[1]) + "," +
                                 std::string(arguments[2]);
      _Replaced[number] = replacement == _StyledOn.end()
                              ? "STYLED_ITEM(" + common + ")"
                              : "OVER_RIDING_STYLED_ITEM(" + common + "," +
                                    Ref(replacement->second) + ")";
    }
  }

  // A grouping or invisibility without what went; none when nothing is left
  // of it.
  void Regroup() {
    for (const int number : _Regrouped) {
      const StepEntity &entity = *_Parsed.Find(number);
      const auto arguments = EntityArguments(TextOf(entity));
      const bool grouping = entity.type == kGrouping;
      std::vector<int> kept;
      for (const int reference : entity.references)
        if (!_Removed.count(reference) &&
            (!grouping || StyledItemTypes().count(TypeOf(reference))))
          kept.push_back(reference);
      if (kept.empty() || arguments.size() != (grouping ? 3u : 1u))
        _Removed.insert(number);
      else if (grouping)
        _Replaced[number] = std::string(kGrouping) + "(" + std::string(arguments[0]) +
                            "," + Refs(kept) + "," + std::string(arguments[2]) + ")";
      else
        _Replaced[number] = "INVISIBILITY(" + Refs(kept) + ")";
    }
  }

  int Append(const std::string &entity) {
    const int number = _Next++;
    _Added += Ref(number) + "=" + entity + ";\n";
    return number;
  }

  // The surface style of one colour, shared by every new styled item of it.
  int SurfaceStyle(std::uint32_t rgb) {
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

  int Assignment(std::uint32_t rgb) {
    auto found = _Assignments.find(rgb);
    if (found != _Assignments.end())
      return found->second;
    const int usage = SurfaceStyle(rgb);
    return _Assignments[rgb] =
               Append("PRESENTATION_STYLE_ASSIGNMENT(" + Refs({usage}) + ")");
  }

  void AppendColours() {
    for (const StepItemColour &colour : _Edit.colours) {
      const int assignment = Assignment(colour.rgb);
      const int styled = Append("STYLED_ITEM('color'," + Refs({assignment}) + "," +
                                Ref(colour.item) + ")");
      _StyledOn[colour.item] = styled;
      _Grouped[colour.context].push_back(styled);
    }
  }

  // A kept or new styled item on `item`, which a colour in context
  // overrides: "$" when there is none.
  std::string OverriddenOn(int item) const {
    const auto added = _StyledOn.find(item);
    if (added != _StyledOn.end())
      return Ref(added->second);
    const auto found = _Referrers.find(item);
    if (found != _Referrers.end())
      for (const int referrer : found->second)
        if (!_Removed.count(referrer) && TypeOf(referrer) == "STYLED_ITEM")
          return Ref(referrer);
    return "$";
  }

  // The PRODUCT_DEFINITION_SHAPE of a use, or 0.
  int ShapeOfUse(int use) const {
    const auto found = _Referrers.find(use);
    if (found != _Referrers.end())
      for (const int referrer : found->second)
        if (TypeOf(referrer) == "PRODUCT_DEFINITION_SHAPE")
          return referrer;
    return 0;
  }

  // A surface style without colour: what carries an invisibility alone.
  int ColourlessStyle() {
    if (!_Colourless)
      _Colourless = Append("SURFACE_STYLE_USAGE(.BOTH.," +
                           Ref(Append("SURFACE_SIDE_STYLE('',())")) + ")");
    return _Colourless;
  }

  // A style of one component (its surface style `usage`), in the context of
  // a representation of the component's shape.
  int AppendComponentStyle(const StepContextColour &colour, int usage) {
    const int context = Append("SHAPE_REPRESENTATION(''," + Refs({colour.placement}) +
                               "," + Ref(colour.context) + ")");
    Append("SHAPE_DEFINITION_REPRESENTATION(" + Ref(ShapeOfUse(colour.uses.front())) +
           "," + Ref(context) + ")");
    const int style = Append("PRESENTATION_STYLE_BY_CONTEXT(" + Refs({usage}) + "," +
                             Ref(context) + ")");
    const int styled =
        Append("STYLED_ITEM('color'," + Refs({style}) + "," + Ref(colour.item) + ")");
    _Grouped[colour.context].push_back(styled);
    return styled;
  }

  void AppendComponentStyles() {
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
  bool ComponentShapesFound(std::string &error) const {
    for (const StepComponentStyle &style : _Edit.componentStyles)
      if (!ShapeOfUse(style.component.uses.front())) {
        error = "no PRODUCT_DEFINITION_SHAPE of the use #" +
                std::to_string(style.component.uses.front());
        return false;
      }
    return true;
  }

  void AppendContextColours() {
    for (std::size_t at = 0; at < _Edit.contextColours.size(); ++at) {
      const StepContextColour &colour = _Edit.contextColours[at];
      int upper = colour.uses.front();
      for (std::size_t use = 1; use < colour.uses.size(); ++use)
        upper = Append("SPECIFIED_HIGHER_USAGE_OCCURRENCE('','',$," + Ref(colour.top) +
                       "," + Ref(colour.definitions[use]) + ",$," + Ref(upper) + "," +
                       Ref(colour.uses[use]) + ")");
      const int shape = Append("PRODUCT_DEFINITION_SHAPE('SHUO',$," + Ref(upper) + ")");
      const int context = Append("SHAPE_REPRESENTATION(''," + Refs({colour.placement}) +
                                 "," + Ref(colour.context) + ")");
      Append("SHAPE_DEFINITION_REPRESENTATION(" + Ref(shape) + "," + Ref(context) + ")");
      const int style =
          Append("PRESENTATION_STYLE_BY_CONTEXT(" +
                 Refs({SurfaceStyle(_Edit.contextRgbs[at])}) + "," + Ref(context) + ")");
      _Grouped[colour.context].push_back(Append(
          colour.onAssembly
              ? "STYLED_ITEM('color'," + Refs({style}) + "," + Ref(colour.item) + ")"
              : "OVER_RIDING_STYLED_ITEM('overriding color'," + Refs({style}) + "," +
                    Ref(colour.item) + "," + OverriddenOn(colour.item) + ")"));
    }
  }

  // One grouping per context for the new styled items.
  void AppendGroupings() {
    for (const auto &[context, styled] : _Grouped)
      Append(std::string(kGrouping) + "(''," + Refs(styled) + "," + Ref(context) + ")");
  }

  std::string_view _Text;
  const StepFileText &_Parsed;
  const StepStyleEdit &_Edit;
  std::unordered_map<int, std::vector<int>> _Referrers;
  std::unordered_set<int> _Removed;
  std::unordered_set<int> _RestyledUses; // of _Edit.componentStyles
  std::unordered_set<int> _Regrouped;
  std::unordered_set<int> _Overriders;
  std::unordered_map<int, std::string> _Replaced; // number -> its new text
  int _Next;
  int _Colourless = 0; // the usage of ColourlessStyle, once written
  std::string _Added;
  std::map<std::uint32_t, int> _SurfaceStyles, _Assignments;
  std::unordered_map<int, int> _StyledOn;   // item -> new styled item
  std::map<int, std::vector<int>> _Grouped; // context -> new styled items
};

} // namespace

bool IsStylingType(const std::string &type) {
  return StyledItemTypes().count(type) || StyleTypes().count(type) || type == kGrouping ||
         type == "INVISIBILITY";
}

bool EditStepStyles(std::string_view text, const StepFileText &parsed,
                    const StepStyleEdit &edit, const std::string &name,
                    const std::string &stamp, std::string &output, std::string &error,
                    std::string &summary) {
  StyleEditor editor(text, parsed, edit);
  if (!editor.Edit(error))
    return false;
  output = editor.Output(name, stamp);
  summary = editor.Summary();
  return true;
}

} // namespace matvisu
