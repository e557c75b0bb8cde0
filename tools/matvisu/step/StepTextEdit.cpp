#include "step/StepTextEdit.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>

#include "client/PartialFile.h"
#include "step/StepEntityText.h"
#include "step/StepStyleText.h"

namespace matvisu {
namespace {

std::optional<std::uint32_t> Rgb(const Model &model,
                                 const std::optional<std::size_t> &core) {
  if (!core)
    return std::nullopt;
  return model.materials[*core].rgb;
}

// The coverings a file can hold: of two on one occurrence the later, none
// below another.
std::map<InstancePath, std::uint32_t> WinningCoverings(const Model &model) {
  std::map<InstancePath, std::uint32_t> winning;
  for (const Covering &covering : model.coverings) {
    const bool shadowed = std::any_of(
        model.coverings.begin(), model.coverings.end(), [&](const Covering &above) {
          return above.path.size() < covering.path.size() &&
                 std::equal(above.path.begin(), above.path.end(), covering.path.begin());
        });
    if (!shadowed)
      winning[covering.path] = model.materials[covering.material].rgb;
  }
  return winning;
}

bool SameStructure(const Model &read, const Model &edited) {
  if (read.references.size() != edited.references.size() || read.root != edited.root)
    return false;
  for (std::size_t at = 0; at < read.references.size(); ++at) {
    const auto &before = read.references[at].instances;
    const auto &after = edited.references[at].instances;
    if (before.size() != after.size())
      return false;
    for (std::size_t index = 0; index < before.size(); ++index)
      if (before[index].name != after[index].name ||
          before[index].reference != after[index].reference)
        return false;
  }
  return true;
}

// The styling `edited` asks of the file that `xcaf` read.
class PlanMaker {
public:
  PlanMaker(const StepEntityMap &map, const Model &read, const Model &edited)
      : _Map(map), _Read(read), _Edited(edited) {}

  // False with the reason when the text edit cannot hold the edits.
  bool Make(StepStyleEdit &plan, std::string &reason) {
    if (!SameStructure(_Read, _Edited) ||
        _Map.references.size() != _Read.references.size())
      return Refuse(reason, "the edits change the assembly's structure");
    for (std::size_t reference = 0; reference < _Read.references.size(); ++reference)
      if (!PlanCore(reference, plan, reason) || !PlanInstances(reference, reason))
        return false;
    const auto winning = WinningCoverings(_Edited);
    plan.contextChanged = winning != WinningCoverings(_Read);
    for (const auto &[path, rgb] : winning) {
      StepContextColour colour;
      if (!PlanCovering(path, colour, plan.contextRefusal))
        break;
      if (colour.uses.size() > 1) {
        plan.contextColours.push_back(colour);
        plan.contextRgbs.push_back(rgb);
      } else if (!ComponentCovered(path, rgb, plan.contextRefusal) ||
                 (colour.onAssembly && !SonsCovered(path, rgb, plan))) {
        break;
      }
    }
    for (auto &[use, style] : _Components)
      plan.componentStyles.push_back(style);
    return true;
  }

private:
  static bool Refuse(std::string &reason, const std::string &why) {
    reason = why;
    return false;
  }

  bool PlanCore(std::size_t reference, StepStyleEdit &plan, std::string &reason) {
    const std::optional<std::uint32_t> rgb =
        Rgb(_Edited, _Edited.references[reference].core);
    if (rgb == Rgb(_Read, _Read.references[reference].core))
      return true;
    const std::string &name = _Edited.references[reference].name;
    const StepEntityMap::OfReference &entities = _Map.references[reference];
    if (!entities.part && reference == _Edited.root)
      return Refuse(reason, "a core on the root \"" + name +
                                "\", which Open CASCADE's reader reads on no entity");
    if (!entities.part && !_Read.references[reference].core &&
        !_Read.references[reference].instances.empty())
      return PushCore(reference, *rgb, reason);
    if (!entities.part || _Edited.references[reference].kind == "rest")
      return Refuse(reason, "a core on \"" + name + "\", which no styled item holds");
    if (entities.items.empty())
      return Refuse(reason, "no entity of the file stands for \"" + name + "\"");
    if (!RestyleComponentsHoldingItsColour(reference, reason))
      return false;
    // A part of several solids keeps their styled items: its solids' own
    // colours stay over the part's.
    if (entities.items.size() > 1 && !_Edited.references[reference].IsSubObject()) {
      plan.partColours.push_back({entities.items.front(), rgb, entities.context});
      return true;
    }
    plan.clearedItems.insert(entities.items.begin(), entities.items.end());
    if (rgb)
      plan.colours.push_back({entities.items.front(), *rgb, entities.context});
    return true;
  }

  // A component's colour that is its part's own is no core of the
  // instance in the model, but would stay on it when the part's changes:
  // its styles are written again, without it.
  bool RestyleComponentsHoldingItsColour(std::size_t reference, std::string &reason) {
    for (std::size_t father = 0; father < _Read.references.size(); ++father) {
      const auto &instances = _Read.references[father].instances;
      for (std::size_t index = 0; index < instances.size(); ++index)
        if (instances[index].reference == reference &&
            _Map.instances[father][index].holdsPartColour &&
            !ComponentStyle(father, index, reason))
          return false;
    }
    return true;
  }

  // As Open CASCADE's writer writes one: a core on an assembly is the
  // colour of each of its components that has none of its own.
  bool PushCore(std::size_t reference, std::uint32_t rgb, std::string &reason) {
    for (std::size_t father = 0; father < _Edited.references.size(); ++father) {
      const std::vector<Instance> &sons = _Edited.references[father].instances;
      for (std::size_t index = 0; index < sons.size(); ++index) {
        if (sons[index].reference != reference || sons[index].core)
          continue;
        StepComponentStyle *style = ComponentStyle(father, index, reason);
        if (!style)
          return false;
        style->rgb = rgb;
      }
    }
    return true;
  }

  bool PlanInstances(std::size_t reference, std::string &reason) {
    const auto &before = _Read.references[reference].instances;
    const auto &after = _Edited.references[reference].instances;
    for (std::size_t index = 0; index < before.size(); ++index) {
      if (Rgb(_Read, before[index].core) != Rgb(_Edited, after[index].core))
        return Refuse(reason, "the own colour of the instance \"" + after[index].name +
                                  "\" changes");
      // A hidden component is an invisible style of it: of its own colour,
      // else of none, so that what it places keeps the colours it inherits.
      if (before[index].hidden != after[index].hidden &&
          !ComponentStyle(reference, index, reason))
        return false;
    }
    return true;
  }

  // The style of the component `index` of `father` that the edits write in
  // place of those it has: at first of its own colour, hidden as it is.
  // Null, with the reason, when no use of the file stands for it.
  StepComponentStyle *ComponentStyle(std::size_t father, std::size_t index,
                                     std::string &reason) {
    const Instance &instance = _Edited.references[father].instances[index];
    const StepEntityMap::OfInstance &use = _Map.instances[father][index];
    const StepEntityMap::OfReference *part = PartAtOrBelow(instance.reference);
    if (use.use <= 0 || !part) {
      Refuse(reason, "the styles of \"" + instance.name +
                         "\", which no use of the file holds, change");
      return nullptr;
    }
    auto [found, added] = _Components.try_emplace(use.use);
    StepComponentStyle &style = found->second;
    if (added) {
      StepContextColour &component = style.component;
      component.uses = {use.use};
      component.definitions = {use.definition};
      component.top = use.assembly;
      component.item = part->items.front();
      component.context = part->context;
      component.placement = part->placement ? part->placement : component.item;
      style.rgb = Rgb(_Edited, instance.core);
      style.hidden = instance.hidden;
    }
    return &style;
  }

  // The entities of `reference`, or of the first part below it: a style of
  // a component names an item, which Open CASCADE's reader does not read
  // when the style's context names the component's use.
  const StepEntityMap::OfReference *PartAtOrBelow(std::size_t reference) const {
    const StepEntityMap::OfReference &entities = _Map.references[reference];
    if (entities.part)
      return entities.items.empty() ? nullptr : &entities;
    for (const Instance &instance : _Read.references[reference].instances)
      if (const StepEntityMap::OfReference *part = PartAtOrBelow(instance.reference))
        return part;
    return nullptr;
  }

  // A covering on a son of the root, which no chain of two uses holds, is
  // the colour of its component.
  bool ComponentCovered(const InstancePath &path, std::uint32_t rgb,
                        std::string &reason) {
    const std::size_t father =
        path.size() == 1 ? _Edited.root : _Edited.ReferenceAt({path.front()});
    StepComponentStyle *style = ComponentStyle(father, path.back(), reason);
    if (style)
      style->rgb = rgb;
    return style != nullptr;
  }

  bool PlanCovering(const InstancePath &path, StepContextColour &colour,
                    std::string &reason) const {
    const std::size_t leaf = _Edited.ReferenceAt(path);
    const std::string where = "\"" + _Edited.PathText(path) + "\"";
    if (_Edited.references[leaf].IsSubObject())
      return Refuse(reason, "a covering on " + where +
                                ", which Open CASCADE's reader reads in context of "
                                "no face nor other part of a shape");
    std::size_t reference = _Edited.root;
    for (const std::size_t index : path) {
      const StepEntityMap::OfInstance &use = _Map.instances[reference][index];
      reference = _Edited.references[reference].instances[index].reference;
      if (use.use == 0)
        continue; // a free shape below the root added above them
      if (use.use < 0)
        return Refuse(reason, "no use of the file stands for " + where);
      if (colour.uses.empty())
        colour.top = use.assembly;
      colour.uses.push_back(use.use);
      colour.definitions.push_back(use.definition);
    }
    if (colour.uses.empty())
      return Refuse(reason, "a covering on " + where + ", which no use holds");
    if (colour.uses.size() == 1 && _Edited.HasSubObjects(leaf))
      return Refuse(reason, "a covering on " + where +
                                ", a component whose faces have colours, which Open "
                                "CASCADE's reader keeps over the component's");
    const StepEntityMap::OfReference *part = PartAtOrBelow(leaf);
    if (!part)
      return Refuse(reason, "no entity of the file stands for " + where);
    colour.onAssembly = !_Map.references[leaf].part;
    colour.item = part->items.front();
    colour.context = part->context;
    colour.placement = part->placement ? part->placement : colour.item;
    return true;
  }

  // A covering on a son of the root that is an assembly, which no chain of
  // two uses holds, is also the colour in context of each son of it, as
  // Open CASCADE's writer writes one: over the colours below.
  bool SonsCovered(const InstancePath &path, std::uint32_t rgb,
                   StepStyleEdit &plan) const {
    InstancePath son = path;
    son.push_back(0);
    for (; son.back() < _Edited.references[_Edited.ReferenceAt(path)].instances.size();
         ++son.back()) {
      StepContextColour colour;
      if (!PlanCovering(son, colour, plan.contextRefusal))
        return false;
      plan.contextColours.push_back(colour);
      plan.contextRgbs.push_back(rgb);
    }
    return true;
  }

  const StepEntityMap &_Map;
  const Model &_Read;
  const Model &_Edited;
  std::map<int, StepComponentStyle> _Components; // by use
};

std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return text;
}

} // namespace

TextEditStatus WriteStepTextEdit(const std::shared_ptr<const StepEntities> &file,
                                 const StepEntityMap &map, const Model &read,
                                 const Model &edited, const std::string &fileName,
                                 std::string &error, std::string &summary) {
  const StepFileText parsed = TextOfIndex(file);
  StepStyleEdit plan;
  if (!PlanMaker(map, read, edited).Make(plan, error))
    return TextEditStatus::NotForText;
  StepTextPieces output;
  if (!EditStepStyles(file->Text(), parsed, plan,
                      std::filesystem::path(fileName).filename().string(), TimeStamp(),
                      output, error, summary))
    return TextEditStatus::NotForText;
  if (WriteWholeFile(fileName, output.pieces, error))
    return TextEditStatus::Written;
  error = fileName + ": " + error;
  return TextEditStatus::Failed;
}

} // namespace matvisu
