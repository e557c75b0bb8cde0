#include "step/StepStyleText.h"

#include <algorithm>
#include <array>

#include "step/StepStyleEditor.h"

namespace matvisu {
namespace styletext {
namespace {

const std::unordered_set<std::string_view> &StyledItemTypes() {
  static const std::unordered_set<std::string_view> types{
      "STYLED_ITEM", "OVER_RIDING_STYLED_ITEM",
      "CONTEXT_DEPENDENT_OVER_RIDING_STYLED_ITEM"};
  return types;
}

// Styles: removed with the last styled item that uses them.
const std::unordered_set<std::string_view> &StyleTypes() {
  static const std::unordered_set<std::string_view> types{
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
constexpr std::string_view kInvisibility = "INVISIBILITY";

// Most entities of a file are geometry: the lengths and first letters of the
// styling types turn them away before any hashing.
bool MayBeStyling(std::string_view type) {
  static const std::array<std::uint32_t, 64> letters = [] {
    std::array<std::uint32_t, 64> table{};
    auto note = [&](std::string_view styling) {
      table[styling.size()] |= 1u << (styling[0] - 'A');
    };
    for (const auto *types : {&StyledItemTypes(), &StyleTypes()})
      for (const std::string_view styling : *types)
        note(styling);
    note(kGrouping);
    note(kInvisibility);
    return table;
  }();
  return !type.empty() && type.size() < letters.size() && type[0] >= 'A' &&
         type[0] <= 'Z' && (letters[type.size()] >> (type[0] - 'A') & 1u);
}

Role RoleOf(std::string_view type) {
  if (!MayBeStyling(type))
    return Role::Other;
  if (StyledItemTypes().count(type))
    return Role::StyledItem;
  if (StyleTypes().count(type))
    return Role::Style;
  return type == kGrouping       ? Role::Grouping
         : type == kInvisibility ? Role::Invisibility
                                 : Role::Other;
}

} // namespace

StyleEditor::StyleEditor(std::string_view text, const StepFileText &parsed,
                         const StepStyleEdit &edit)
    : _Text(text), _Parsed(parsed), _Edit(edit), _Next(parsed.LargestNumber() + 1) {
  for (const StepComponentStyle &style : edit.componentStyles)
    _RestyledUses.insert(style.component.uses.front());
  const std::size_t count = parsed.entities.size();
  // Styling by number, where the numbers are not far apart: most
  // references are looked up there alone.
  if (static_cast<std::size_t>(parsed.LargestNumber()) <= 8 * count + 4096)
    _StylingNumbers.assign(static_cast<std::size_t>(parsed.LargestNumber()) + 1, false);
  _Roles.reserve(count);
  for (const StepEntity &entity : parsed.entities) {
    _Roles.push_back(RoleOf(entity.type));
    if (_Roles.back() != Role::Other && !_StylingNumbers.empty())
      _StylingNumbers[static_cast<std::size_t>(entity.number)] = true;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kept;
  for (std::size_t place = 0; place < count; ++place) {
    const StepEntity &entity = parsed.entities[place];
    const bool asked = _Roles[place] != Role::Other || IsAskedReferrer(entity.type);
    for (const int reference : entity.references) {
      if (!asked && !MayBeStylingNumber(reference))
        continue;
      const StepEntity *referred = _Parsed.Find(reference);
      if (referred && (asked || _Roles[PlaceOf(*referred)] != Role::Other))
        kept.emplace_back(PlaceOf(*referred), entity.number);
    }
  }
  _Referrers.Build(count, kept);
}

bool StyleEditor::Edit(std::string &error) {
  if (!FindRepresentations(error))
    return false;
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

// The new text, in pieces: spans of the file's text kept as they are,
// between the pieces written anew, which `owned` holds.
void StyleEditor::Output(const std::string &name, const std::string &stamp,
                         StepTextPieces &output) {
  std::vector<std::string_view> &pieces = output.pieces;
  std::size_t at = 0;
  auto copyTo = [&](std::size_t end) {
    if (end > at)
      pieces.push_back(_Text.substr(at, end - at));
    at = end;
  };
  auto write = [&](std::string text) {
    output.owned.push_back(std::move(text));
    pieces.push_back(output.owned.back());
  };
  const StepEntities &file = *_Parsed.file;
  if (file.nameEnd) {
    copyTo(file.nameBegin);
    write(StepString(name));
    at = file.nameEnd;
    copyTo(file.stampBegin);
    write(StepString(stamp));
    at = file.stampEnd;
  }
  for (const auto &[begin, number] : ChangedInFileOrder()) {
    const StepEntity &entity = *_Parsed.Find(number);
    copyTo(begin);
    const auto replaced = _Replaced.find(number);
    if (replaced != _Replaced.end()) {
      write(Ref(number) + "=" + replaced->second + ";");
      at = entity.end;
    } else {
      at = LineEnd(entity.end);
    }
  }
  copyTo(file.dataEnd);
  write(std::move(_Added));
  copyTo(_Text.size());
}

// The entities removed or written again, by their places in the file.
std::vector<std::pair<std::size_t, int>> StyleEditor::ChangedInFileOrder() const {
  std::vector<std::pair<std::size_t, int>> changed;
  for (const int number : _Removed)
    changed.emplace_back(_Parsed.Find(number)->begin, number);
  for (const auto &[number, text] : _Replaced)
    if (!_Removed.count(number))
      changed.emplace_back(_Parsed.Find(number)->begin, number);
  std::sort(changed.begin(), changed.end());
  return changed;
}

// The representation that lists the first solid of each part of several
// solids: where the part's own colour is styled.
bool StyleEditor::FindRepresentations(std::string &error) {
  for (const StepPartColour &colour : _Edit.partColours) {
    const StepReferences found = ReferrersOf(colour.solid);
    const auto representation =
        std::find_if(found.begin(), found.end(), [&](int referrer) {
          return IsShapeRepresentation(TypeOf(referrer));
        });
    if (representation == found.end()) {
      error = "no representation of the file lists the solid #" +
              std::to_string(colour.solid);
      return false;
    }
    _Representations.push_back(*representation);
    _ClearedRepresentations.insert(*representation);
  }
  return true;
}

// Past the line end after an entity, so that a removed one leaves no blank
// line.
std::size_t StyleEditor::LineEnd(std::size_t at) const {
  if (at < _Text.size() && _Text[at] == '\r')
    ++at;
  if (at < _Text.size() && _Text[at] == '\n')
    ++at;
  return at;
}

int StyleEditor::ItemOf(const StepEntity &styled) const {
  const auto arguments = EntityArguments(TextOf(styled));
  return arguments.size() >= 3 ? ReferenceNumber(arguments[2]) : 0;
}

// The usage (NEXT_ASSEMBLY_USAGE_OCCURRENCE, or SPECIFIED_HIGHER_USAGE_OCCURRENCE
// for a colour in context) that a styled item colours, as Open CASCADE
// reads one: its style is in the context of a representation of the
// usage's shape. 0 for none.
int StyleEditor::UsageOf(const StepEntity &styled) const {
  if (styled.references.empty())
    return 0;
  const StepEntity *style = _Parsed.Find(styled.references.front());
  if (!style || style->type != "PRESENTATION_STYLE_BY_CONTEXT" ||
      style->references.empty())
    return 0;
  const StepReferences found = ReferrersOf(style->references.back());
  for (const int referrer : found) {
    const StepEntity *definition = _Parsed.Find(referrer);
    if (!definition || definition->type != "SHAPE_DEFINITION_REPRESENTATION" ||
        definition->references.empty())
      continue;
    const StepEntity *shape = _Parsed.Find(definition->references.front());
    if (shape && shape->type == "PRODUCT_DEFINITION_SHAPE" && !shape->references.empty())
      return shape->references.back();
  }
  return 0;
}

// A colour in context as Open CASCADE writes and reads one: of a
// SPECIFIED_HIGHER_USAGE_OCCURRENCE, on a part's item or an assembly's.
bool StyleEditor::IsInContext(const StepEntity &styled) const {
  return TypeOf(UsageOf(styled)) == "SPECIFIED_HIGHER_USAGE_OCCURRENCE";
}

// A colour of one component (an instance's own core), which the colours of
// the part's definition leave alone: its style is by context.
bool StyleEditor::IsForComponent(const StepEntity &styled) const {
  return !styled.references.empty() &&
         TypeOf(styled.references.front()) == "PRESENTATION_STYLE_BY_CONTEXT";
}

// The styled items that go, then the styles only they used.
void StyleEditor::Remove(bool rewriteContext) {
  _Removed.clear();
  std::vector<int> open;
  for (const StepEntity &entity : _Parsed.entities) {
    if (!StyledItemTypes().count(entity.type))
      continue;
    const bool inContext = IsInContext(entity);
    const bool goes = inContext ? rewriteContext
                      : IsForComponent(entity)
                          ? _RestyledUses.count(ComponentUseOf(entity)) > 0
                          : _Edit.clearedItems.count(ItemOf(entity)) > 0 ||
                                _ClearedRepresentations.count(ItemOf(entity)) > 0;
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
int StyleEditor::ComponentUseOf(const StepEntity &styled) const {
  const int usage = UsageOf(styled);
  return TypeOf(usage) == "NEXT_ASSEMBLY_USAGE_OCCURRENCE" ? usage : 0;
}

// An invisibility of styled items that all go (of a component restyled);
// one of some only is written again (Regroup).
void StyleEditor::RemoveInvisibilities() {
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
void StyleEditor::AddChainOf(const StepEntity &styled,
                             std::unordered_set<int> &chain) const {
  const StepEntity *style = _Parsed.Find(styled.references.front());
  const int representation = style->references.back();
  chain.insert(representation);
  const StepReferences referrers = ReferrersOf(representation);
  for (const int definition : referrers) {
    const StepEntity *entity = _Parsed.Find(definition);
    if (entity->type != "SHAPE_DEFINITION_REPRESENTATION")
      continue;
    chain.insert(definition);
    const StepEntity *shape = _Parsed.Find(entity->references.front());
    if (!shape || shape->type != "PRODUCT_DEFINITION_SHAPE")
      continue;
    chain.insert(shape->number);
    AddLinksOf(shape->references.back(), chain);
  }
}

// The SPECIFIED_HIGHER_USAGE_OCCURRENCE `usage`, the links it nests (its
// upper usages) and those that nest it: the shape of a chain is on its
// upper link in the files Open CASCADE writes, on its lowest in others.
void StyleEditor::AddLinksOf(int usage, std::unordered_set<int> &chain) const {
  if (TypeOf(usage) != "SPECIFIED_HIGHER_USAGE_OCCURRENCE" || !chain.insert(usage).second)
    return;
  const StepReferences &uses = _Parsed.Find(usage)->references;
  if (uses.size() >= 2)
    AddLinksOf(uses[uses.size() - 2], chain);
  for (const int referrer : ReferrersOf(usage)) {
    const StepReferences &nested = _Parsed.Find(referrer)->references;
    if (nested.size() >= 2 && nested[nested.size() - 2] == usage)
      AddLinksOf(referrer, chain);
  }
}

// The chains of the colours in context that go, but what another kept
// entity refers to (and what that refers to).
void StyleEditor::RemoveUnusedChains() {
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

bool StyleEditor::AllReferrersRemoved(int number) const {
  const StepReferences found = ReferrersOf(number);
  return std::all_of(found.begin(), found.end(),
                     [&](int referrer) { return _Removed.count(referrer) > 0; });
}

// Groupings that held a removed styled item are written again without
// it, and a colour over a removed one (a face's over its part's) over the
// one that replaces it. False when another kept entity refers to one;
// `restsOnRemoved` when a kept colour in context does.
bool StyleEditor::FindRegroupings(bool &restsOnRemoved, std::string &error) {
  _Regrouped.clear();
  _Overriders.clear();
  for (const int number : _Removed) {
    const StepReferences found = ReferrersOf(number);
    for (const int referrer : found) {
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
                (entity.type.empty() ? "complex" : std::string(entity.type)) +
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
void StyleEditor::ReplaceOverriders() {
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
    _Replaced[number] =
        replacement == _StyledOn.end()
            ? "STYLED_ITEM(" + common + ")"
            : "OVER_RIDING_STYLED_ITEM(" + common + "," + Ref(replacement->second) + ")";
  }
}

// A grouping or invisibility without what went; none when nothing is left
// of it.
void StyleEditor::Regroup() {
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
      _Replaced[number] = std::string(kGrouping) + "(" + std::string(arguments[0]) + "," +
                          Refs(kept) + "," + std::string(arguments[2]) + ")";
    else
      _Replaced[number] = "INVISIBILITY(" + Refs(kept) + ")";
  }
}

} // namespace styletext

bool IsStylingType(std::string_view type) {
  return styletext::RoleOf(type) != styletext::Role::Other;
}

bool EditStepStyles(std::string_view text, const StepFileText &parsed,
                    const StepStyleEdit &edit, const std::string &name,
                    const std::string &stamp, StepTextPieces &output, std::string &error,
                    std::string &summary) {
  styletext::StyleEditor editor(text, parsed, edit);
  if (!editor.Edit(error))
    return false;
  summary = editor.Summary();
  editor.Output(name, stamp, output);
  return true;
}

} // namespace matvisu
