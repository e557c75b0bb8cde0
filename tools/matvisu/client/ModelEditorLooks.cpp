// ModelEditor's edits of what is shown beyond one core or covering: an
// instance hidden or shown again, and the faces of a part that show one
// colour given another.
#include "client/ModelEditor.h"

#include <algorithm>

#include "client/TerminalText.h"

namespace matvisu {

// Hidden is the instance's: every occurrence through it hides. The tree
// resolves hidden occurrences as any other, so it does not change.
void ModelEditor::ApplyHide(const std::string &pathText, bool hide, Outcome &outcome) {
  InstancePath path;
  if (Refuse({FindPath(pathText, path)}, outcome) ||
      Refuse({path.empty() ? "the path names the root, which is no instance" : ""},
             outcome))
    return;
  const InstancePath father(path.begin(), path.end() - 1);
  Instance &instance =
      _Model->references[_Model->ReferenceAt(father)].instances[path.back()];
  const std::string name = Quoted(_Model->PathText(path));
  if (Refuse({_Model->references[instance.reference].IsSubObject()
                  ? "PATH " + name + " names a " + _Model->KindOf(instance.reference) +
                        " of a part: hide the part"
                  : "",
              !hide && !instance.hidden && _Model->IsHidden(father)
                  ? "the instance at " + name + " is hidden through " +
                        Quoted(_Model->PathText(HiddenAbove(father))) + ": unhide that"
                  : "",
              instance.hidden == hide
                  ? "the instance at " + name +
                        (hide ? " is hidden already" : " is not hidden")
                  : ""},
             outcome))
    return;
  instance.hidden = hide;
  // What is shown changes at each occurrence of the instance.
  for (InstancePath occurrence : OccurrencesOf(_Model->ReferenceAt(father))) {
    occurrence.push_back(path.back());
    NotePath(_Model->PathText(occurrence));
  }
}

InstancePath ModelEditor::HiddenAbove(const InstancePath &path) const {
  InstancePath above;
  std::size_t reference = _Model->root;
  for (std::size_t index : path) {
    above.push_back(index);
    const Instance &instance = _Model->references[reference].instances[index];
    if (instance.hidden)
      break;
    reference = instance.reference;
  }
  return above;
}

namespace {

// Whether the core `core` is what a script names `name`: the material of
// that name, or when `name` is a colour #rrggbb, any material of that
// colour.
bool CoreIs(const Model &model, const std::optional<std::size_t> &core,
            const std::string &name) {
  std::uint32_t rgb = 0;
  return core && (model.materials[*core].name == name ||
                  (ParseColour(name, rgb) && model.materials[*core].rgb == rgb));
}

} // namespace

// The sub-objects without a core of their own, the part's rest, show the
// part's core: they are recoloured through it, when it is FROM or FROM is
// "-", which names the rest whatever it shows.
void ModelEditor::ApplyRecolour(const std::string &partName, const std::string &from,
                                const std::string &to, Outcome &outcome) {
  std::size_t part = kNone, material = kNone;
  if (Refuse({FindReference(partName, part), FindMaterial(to, material)}, outcome) ||
      Refuse({_Model->HasSubObjects(part)
                  ? ""
                  : "reference " + Quoted(partName) + " is no part of sub-objects"},
             outcome))
    return;
  auto isFrom = [&](const std::optional<std::size_t> &core) {
    return CoreIs(*_Model, core, from);
  };
  auto isTo = [&](const std::optional<std::size_t> &core) {
    return material != kNone && core == material;
  };
  bool matched = false;
  std::vector<std::size_t> faces; // those that show FROM and not TO already
  for (const Instance &instance : _Model->references[part].instances) {
    const std::optional<std::size_t> &core = _Model->references[instance.reference].core;
    if (core && isFrom(core)) {
      matched = true;
      if (!isTo(core))
        faces.push_back(instance.reference);
    }
  }
  const std::optional<std::size_t> &partCore = _Model->references[part].core;
  const bool partShows = from == "-" || isFrom(partCore);
  const bool partToo = partShows && !isTo(partCore);
  if (Refuse({!matched && !partShows
                  ? "no sub-object of " + Quoted(partName) + " shows " + Quoted(from)
              : faces.empty() && !partToo
                  ? "the sub-objects of " + Quoted(partName) + " that show " +
                        Quoted(from) + " show " + Quoted(to) + " already"
                  : ""},
             outcome))
    return;
  if (material == kNone)
    material = MakeColourMaterial(to);
  // A part may hold one sub-object twice; another part may hold it too.
  std::sort(faces.begin(), faces.end());
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  for (std::size_t face : faces)
    SetCore(face, material, outcome);
  if (partToo)
    SetCore(part, material, outcome);
}

} // namespace matvisu
