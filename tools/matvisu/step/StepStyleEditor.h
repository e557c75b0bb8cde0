// The editor behind EditStepStyles (StepStyleText.h), private to its two
// halves: StepStyleText.cpp finds and removes what an edit replaces,
// StepStyleAppend.cpp appends the new styling.
#pragma once

#include <cstdint>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "step/StepStyleText.h"

namespace matvisu::styletext {

constexpr std::string_view kGrouping =
    "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION";

enum class Role : unsigned char { Other, StyledItem, Style, Grouping, Invisibility };

inline std::string Ref(int number) { return "#" + std::to_string(number); }

inline std::string Refs(const std::vector<int> &numbers) {
  std::string list = "(";
  for (std::size_t at = 0; at < numbers.size(); ++at)
    list += (at ? "," : "") + Ref(numbers[at]);
  return list + ")";
}

// Who refers to each entity, of the references an edit keeps: the referrers
// one after another, by the place of the entity they refer to.
class ReferrerTable {
public:
  // `pairs`: (the place referred to, the referrer), in the referrers' order.
  void Build(std::size_t places,
             const std::vector<std::pair<std::uint32_t, std::uint32_t>> &pairs) {
    // Counted one place up, so that filling moves each start to its end,
    // the next place's start.
    _First.assign(places + 2, 0);
    for (const auto &pair : pairs)
      ++_First[pair.first + 2];
    std::partial_sum(_First.begin(), _First.end(), _First.begin());
    _Referrers.resize(pairs.size());
    for (const auto &[place, referrer] : pairs)
      _Referrers[_First[place + 1]++] = referrer;
  }

  StepReferences Of(std::uint32_t place) const {
    return StepReferences(_Referrers.data() + _First[place],
                          _Referrers.data() + _First[place + 1]);
  }

private:
  std::vector<std::uint32_t> _First; // by place, and one past the last
  std::vector<std::uint32_t> _Referrers;
};

// What the edit does to the file's entities, and what it appends. It refers
// to the text, its index and the edit, which its user keeps alive.
class StyleEditor {
public:
  StyleEditor(std::string_view text, const StepFileText &parsed,
              const StepStyleEdit &edit);

  bool Edit(std::string &error);

  // The new text, in pieces: spans of the file's text kept as they are,
  // between the pieces written anew, which `owned` holds.
  void Output(const std::string &name, const std::string &stamp, StepTextPieces &output);

  std::string Summary() const {
    return std::to_string(_Removed.size()) + " entities of styling removed, " +
           std::to_string(_Replaced.size()) + " written again, " +
           std::to_string(_Next - _Parsed.LargestNumber() - 1) + " added";
  }

private:
  // The entities removed or written again, by their places in the file.
  std::vector<std::pair<std::size_t, int>> ChangedInFileOrder() const;

  // Who refers to a styling entity is always known; of the others, only the
  // referrers the edit asks about: the representation of a colour's
  // context, the shape of a use, the link of a chain of uses nested below.
  static bool IsAskedReferrer(std::string_view type) {
    return IsShapeRepresentation(type) || type == "SHAPE_DEFINITION_REPRESENTATION" ||
           type == "PRODUCT_DEFINITION_SHAPE" ||
           type == "SPECIFIED_HIGHER_USAGE_OCCURRENCE";
  }

  static bool IsShapeRepresentation(std::string_view type) {
    constexpr std::string_view kind = "SHAPE_REPRESENTATION";
    return type.size() >= kind.size() && type.substr(type.size() - kind.size()) == kind;
  }

  // The representation that lists the first solid of each part of several
  // solids (the product's shape, or one a relationship ties to it): where
  // the part's own colour is styled.
  bool FindRepresentations(std::string &error);

  std::string_view TextOf(const StepEntity &entity) const {
    return _Text.substr(entity.begin, entity.end - entity.begin);
  }

  std::uint32_t PlaceOf(const StepEntity &entity) const {
    return static_cast<std::uint32_t>(&entity - &_Parsed.entities[0]);
  }

  // False only for a number that names no styling entity.
  bool MayBeStylingNumber(int number) const {
    return _StylingNumbers.empty() ||
           (static_cast<std::size_t>(number) < _StylingNumbers.size() &&
            _StylingNumbers[static_cast<std::size_t>(number)]);
  }

  Role RoleAt(int number) const {
    const StepEntity *entity = _Parsed.Find(number);
    return entity ? _Roles[PlaceOf(*entity)] : Role::Other;
  }

  // The entities that refer to `number`: all of them for a styling entity,
  // of the others those the edit asks about.
  StepReferences ReferrersOf(int number) const {
    const StepEntity *entity = _Parsed.Find(number);
    return entity ? _Referrers.Of(PlaceOf(*entity)) : StepReferences();
  }

  std::string_view TypeOf(int number) const {
    const StepEntity *entity = _Parsed.Find(number);
    return entity ? entity->type : std::string_view();
  }

  // Past the line end after an entity, so that a removed one leaves no blank
  // line.
  std::size_t LineEnd(std::size_t at) const;

  int ItemOf(const StepEntity &styled) const;

  // The usage (NEXT_ASSEMBLY_USAGE_OCCURRENCE, or SPECIFIED_HIGHER_USAGE_OCCURRENCE
  // for a colour in context) that a styled item colours, as Open CASCADE
  // reads one: its style is in the context of a representation of the
  // usage's shape. 0 for none.
  int UsageOf(const StepEntity &styled) const;

  // A colour in context as Open CASCADE writes and reads one: of a
  // SPECIFIED_HIGHER_USAGE_OCCURRENCE, on a part's item or an assembly's.
  bool IsInContext(const StepEntity &styled) const;

  // A colour of one component (an instance's own core), which the colours of
  // the part's definition leave alone: its style is by context.
  bool IsForComponent(const StepEntity &styled) const;

  // The styled items that go, then the styles only they used.
  void Remove(bool rewriteContext);

  // The use whose component a styled item colours, or 0.
  int ComponentUseOf(const StepEntity &styled) const;

  // An invisibility of styled items that all go (of a component restyled);
  // one of some only is written again (Regroup).
  void RemoveInvisibilities();

  // The chain of a colour in context that goes: the representation of its
  // style's context, what defines it as the shape of a
  // SPECIFIED_HIGHER_USAGE_OCCURRENCE, and that usage with the ones nested
  // in it.
  void AddChainOf(const StepEntity &styled, std::unordered_set<int> &chain) const;

  // The SPECIFIED_HIGHER_USAGE_OCCURRENCE `usage`, the links it nests (its
  // upper usages) and those that nest it: the shape of a chain is on its
  // upper link in the files Open CASCADE writes, on its lowest in others.
  void AddLinksOf(int usage, std::unordered_set<int> &chain) const;

  // The chains of the colours in context that go, but what another kept
  // entity refers to (and what that refers to).
  void RemoveUnusedChains();

  bool AllReferrersRemoved(int number) const;

  // Groupings that held a removed styled item are written again without
  // it, and a colour over a removed one (a face's over its part's) over the
  // one that replaces it. False when another kept entity refers to one;
  // `restsOnRemoved` when a kept colour in context does.
  bool FindRegroupings(bool &restsOnRemoved, std::string &error);

  // Over the new styled item on the removed one's item, or over none: a
  // plain styled item then.
  void ReplaceOverriders();

  // A grouping or invisibility without what went; none when nothing is left
  // of it.
  void Regroup();

  int Append(const std::string &entity);

  // The surface style of one colour, shared by every new styled item of it.
  int SurfaceStyle(std::uint32_t rgb);

  int Assignment(std::uint32_t rgb);

  void AppendColours();

  // A kept or new styled item on `item`, which a colour in context
  // overrides: "$" when there is none.
  std::string OverriddenOn(int item) const;

  // The PRODUCT_DEFINITION_SHAPE of a use, or 0.
  int ShapeOfUse(int use) const;

  // A surface style without colour: what carries an invisibility alone.
  int ColourlessStyle();

  // A style of one component (its surface style `usage`), in the context of
  // a representation of the component's shape.
  int AppendComponentStyle(const StepContextColour &colour, int usage);

  void AppendComponentStyles();

  // False, with the reason, when a component's shape is not in the file.
  bool ComponentShapesFound(std::string &error) const;

  void AppendContextColours();

  // One grouping per context for the new styled items.
  void AppendGroupings();

  std::string_view _Text;
  const StepFileText &_Parsed;
  const StepStyleEdit &_Edit;
  std::vector<Role> _Roles;          // by place in the file
  std::vector<bool> _StylingNumbers; // by number, unless they are far apart
  ReferrerTable _Referrers;
  std::unordered_set<int> _Removed;
  std::vector<int> _Representations; // one per _Edit.partColours
  std::unordered_set<int> _ClearedRepresentations;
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

} // namespace matvisu::styletext
