/*
 * Applies edits to its own copy of a model and carries them into the library's tree by local
 * updates. Start comes first; Apply then checks the words of an edit, changes the model and
 * updates the tree at the occurrences concerned. The tree was built on the same Model object that
 * the edits change, and the connections are made from it, so the model is changed before the
 * library is called. Update notes what changed, NotePath keeps only the topmost paths, and Apply
 * hands them out and clears them for the next edit.
 */
#include "client/ModelEditor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "client/MaterialConnection.h"
#include "client/OccurrenceValue.h"
#include "client/TerminalText.h"

namespace matvisu {
namespace {

constexpr std::size_t kNone = ModelEditor::kNone;

// The reference named `name`, or else the one it is an alias of.
std::optional<std::size_t> ReferenceNamed(const Model &model, const std::string &name) {
  // Names are searched through the whole model before any alias, so a reference's own name wins
  // even over an alias that stands earlier in the list.
  for (std::size_t index = 0; index < model.references.size(); ++index)
    if (model.references[index].name == name)
      return index;
  for (std::size_t index = 0; index < model.references.size(); ++index) {
    const std::vector<std::string> &aliases = model.references[index].aliases;
    if (std::find(aliases.begin(), aliases.end(), name) != aliases.end())
      return index;
  }
  return std::nullopt;
}

// The position of instance `name` in `reference`, or kNone.
std::size_t FindInstance(const Reference &reference, const std::string &name) {
  for (std::size_t index = 0; index < reference.instances.size(); ++index)
    if (reference.instances[index].name == name)
      return index;
  return kNone;
}

// Whether `from` is `target` or holds it through any chain of instances.
bool Reaches(const Model &model, std::size_t from, std::size_t target,
             std::vector<signed char> &memo) {
  if (from == target)
    return true;
  // The memo holds -1 for not yet known, 0 for no and 1 for yes, one entry per reference. It is
  // valid for one `target` and one state of the model: callers make a fresh one for each question.
  // With it, a reference shared by many assemblies is searched once.
  if (memo[from] < 0) {
    memo[from] = 0;
    for (const Instance &instance : model.references[from].instances)
      if (Reaches(model, instance.reference, target, memo)) {
        memo[from] = 1;
        break;
      }
  }
  return memo[from] == 1;
}

// The size of what hangs from one reference, itself included: a reference without instances has 1
// occurrence and depth 0. As a computed count is at least 1, a count of 0 marks a memo entry not
// yet filled.
struct Size {
  std::size_t occurrences = 0; // saturates just above the limit
  std::size_t depth = 0;
};

// The loader's limits, counted from `reference` down.
Size SizeBelow(const Model &model, std::size_t reference, std::vector<Size> &memo) {
  Size &size = memo[reference];
  if (size.occurrences)
    return size;
  Size below{1, 0};
  for (const Instance &instance : model.references[reference].instances) {
    const Size son = SizeBelow(model, instance.reference, memo);
    // Both terms are at most kMaxOccurrences + 1, so their sum cannot overflow, and capping it
    // keeps that true for the next one. The cap of 16777217 is still above the limit of 16777216,
    // so the caller can tell that the limit is passed.
    below.occurrences =
        std::min(below.occurrences + son.occurrences, kMaxOccurrences + 1);
    below.depth = std::max(below.depth, son.depth + 1);
  }
  return size = below;
}

// The level at which `path` leaves an occurrence of `reference`, or kNone
// when it goes through none (a reference lies at most once on a path).
std::size_t LevelOf(const Model &model, const InstancePath &path, std::size_t reference) {
  // The test comes before the step is taken, so a path that ends on an occurrence of `reference`
  // gives kNone: it uses none of that reference's instances. A path {2, 0} whose first step leads
  // to `reference` gives 1, and path[1] is the instance taken there.
  std::size_t at = model.root;
  for (std::size_t level = 0; level < path.size(); ++level) {
    if (at == reference)
      return level;
    at = model.references[at].instances[path[level]].reference;
  }
  return kNone;
}

} // namespace

HRESULT ModelEditor::Start(const Model &model) {
  // The caller's model is copied and stays as it is. The tree shares this copy, and so sees the
  // edits made to it later.
  _Model = std::make_shared<Model>(model);
  return _Tree.Build(_Model);
}

void ModelEditor::Update(Outcome &outcome, const char *what,
                         const std::function<HRESULT(ZORMatTreeStructure **)> &update) {
  // After a refusal or a first failure the remaining updates of the same edit are skipped, so the
  // loops that call this need no test of their own and the first error is the one reported.
  if (outcome.status != Status::Done)
    return;
  ZORMatTreeStructure *changed = nullptr;
  const HRESULT result = update(&changed);
  if (FAILED(result)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(result));
    outcome.status = Status::LibraryFailed;
    outcome.error = std::string("the library's ") + what + " failed (" + code + ")";
    return;
  }
  NoteChanged(changed);
}

// Kept as a path at once: a later update may release the node, and a later
// edit renumber the positions. An edit over many occurrences notes many
// nodes: each costs a look-up per level, not a look at every other.
void ModelEditor::NoteChanged(ZORMatTreeStructure *changed) {
  const OccurrenceValue *value = OccurrenceValue::OfNode(changed);
  if (value)
    NotePath(_Model->PathText(value->Path()));
}

// Keeps _Tops free of nested paths: no path in it lies below another. A path at or below a noted
// one adds nothing, and a path above noted ones takes their place. With "a/b" noted, "a/b/c" is
// dropped, while "a" removes "a/b" and is noted itself.
void ModelEditor::NotePath(const std::string &path) {
  if (_Tops.count("/"))
    return;
  if (path == "/")
    _Tops.clear();
  // Tests the path from its shortest beginning on: for "a/b/c" these are "a", "a/b" and, once no
  // slash is left and `slash` is npos, the whole text. The root is left out, as its "/" separates
  // no names.
  for (std::size_t slash = path.find('/'); path != "/";
       slash = path.find('/', slash + 1)) {
    if (_Tops.count(path.substr(0, slash)))
      return; // at or below a noted one
    if (slash == std::string::npos)
      break;
  }
  // Those below it are contiguous in the map's order.
  const std::string below = path + "/";
  // The slash at the end of `below` keeps brothers apart: noting "a" erases "a/b" and "a/c/d" but
  // leaves "ab".
  auto first = _Tops.lower_bound(below), last = first;
  while (last != _Tops.end() && last->first.compare(0, below.size(), below) == 0)
    ++last;
  _Tops.erase(first, last);
  // The number records when the path was noted, as the map itself sorts by text. A path that
  // replaces others takes a new number and not one of theirs.
  _Tops.emplace(path, _Noted++);
}

std::vector<std::string> ModelEditor::TakeTops() {
  std::vector<std::pair<std::size_t, std::string>> noted;
  for (auto &[path, order] : _Tops)
    noted.emplace_back(order, path);
  // Puts the paths back in the order they were noted. The numbers differ, so the texts do not
  // decide.
  std::sort(noted.begin(), noted.end());
  std::vector<std::string> tops;
  for (auto &[order, path] : noted)
    tops.push_back(std::move(path));
  _Tops.clear();
  return tops;
}

// The values from the root down to the occurrence, both included: a path of n steps gives n + 1
// values, and the root's empty path gives one. The tree's update calls take an occurrence in this
// form.
ModelEditor::ValuePath ModelEditor::Values(const InstancePath &path) const {
  ValuePath values;
  for (std::size_t level = 0; level <= path.size(); ++level)
    values.emplace_back(
        OccurrenceValue::Make(_Model, InstancePath(path.begin(), path.begin() + level))
            .get());
  return values;
}

// Walks down from the root in the order of the instances and goes only into those that lead to
// `reference`, so branches without it cost one memo look-up. The result is empty when the root
// does not reach it. The paths hold positions and are good until an edit moves instances on them.
std::vector<InstancePath> ModelEditor::OccurrencesOf(std::size_t reference) const {
  std::vector<InstancePath> occurrences;
  std::vector<signed char> memo(_Model->references.size(), -1);
  InstancePath path;
  // A reference does not hold itself: nothing below an occurrence of it is
  // one.
  auto walk = [&](auto &self, std::size_t at) -> void {
    if (at == reference) {
      occurrences.push_back(path);
      return;
    }
    const std::vector<Instance> &instances = _Model->references[at].instances;
    for (std::size_t index = 0; index < instances.size(); ++index)
      if (Reaches(*_Model, instances[index].reference, reference, memo)) {
        path.push_back(index);
        self(self, instances[index].reference);
        path.pop_back();
      }
  };
  walk(walk, _Model->root);
  return occurrences;
}

// The first check that is not empty becomes the error, so the order of the list decides which
// message the user sees. All the checks are evaluated before this function runs: one that needs an
// index found by another must go into a later call, after the first has passed.
bool ModelEditor::Refuse(std::initializer_list<std::string> checks, Outcome &outcome) {
  for (const std::string &check : checks)
    if (!check.empty()) {
      outcome.status = Status::Refused;
      outcome.error = check;
      return true;
    }
  return false;
}

namespace {

// Whether `full` is `name` named where it is used: "USER/NAME", or
// "USER/NAME (2)", ... as a STEP file's references named alike are.
bool UseNamed(const std::string &full, const std::string &name) {
  // For the name "bolt", "frame/bolt (2)" has its slash at 5 and leaves " (2)", which is accepted;
  // "frame/bolter" leaves "er", which is not. A slash at 0 has no user before it and is refused.
  const std::size_t at = full.rfind("/" + name);
  if (at == std::string::npos || at == 0)
    return false;
  const std::string rest = full.substr(at + 1 + name.size());
  return rest.empty() || (rest.rfind(" (", 0) == 0 && rest.back() == ')');
}

// The references named `name` where they are used, quoted, the first few.
std::string UsesNamed(const Model &model, const std::string &name) {
  constexpr std::size_t kListed = 3;
  std::string listed;
  std::size_t count = 0;
  for (const Reference &reference : model.references) {
    const std::string &full = reference.name;
    if (!UseNamed(full, name))
      continue;
    // Counting goes on after the third name, so that the total in the message is the full one.
    if (count++ < kListed)
      listed += (listed.empty() ? "" : ", ") + Quoted(full);
  }
  if (count > kListed)
    listed += ", ... (" + std::to_string(count) + " in all)";
  return listed;
}

} // namespace

// Returns the error text, empty on success, in the form Refuse takes. `reference` is kNone on
// failure and must not be used as an index then.
std::string ModelEditor::FindReference(const std::string &name,
                                       std::size_t &reference) const {
  const std::optional<std::size_t> found = ReferenceNamed(*_Model, name);
  reference = found.value_or(kNone);
  if (found)
    return "";
  const std::string uses = UsesNamed(*_Model, name);
  return "no reference " + Quoted(name) + " in the model" +
         (uses.empty() ? "" : "; named by where they are used: " + uses);
}

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

} // namespace

// Tries the name as written, then a colour in lower case, the form in which MakeColourMaterial
// stores it: "#FF8000" finds the material "#ff8000". An empty result with `material` at kNone is a
// success too: it is a colour that has no material yet, and the caller has to make one before
// using the index.
std::string ModelEditor::FindMaterial(const std::string &name,
                                      std::size_t &material) const {
  std::uint32_t rgb = 0;
  std::optional<std::size_t> found = _Model->FindMaterial(name);
  if (!found && ParseColour(name, rgb))
    found = _Model->FindMaterial(Lower(name));
  if (!found && ParseColour(name, rgb)) {
    material = kNone; // made once the edit is checked
    return "";
  }
  material = found.value_or(kNone);
  return found ? "" : "no material " + Quoted(name) + " in the model";
}

std::size_t ModelEditor::MakeColourMaterial(const std::string &colour) {
  // The caller has had `colour` accepted by FindMaterial, so the parse succeeds here.
  std::uint32_t rgb = 0;
  ParseColour(colour, rgb);
  _Model->materials.push_back({Lower(colour), rgb});
  return _Model->materials.size() - 1;
}

std::string ModelEditor::FindPath(const std::string &text, InstancePath &path) const {
  std::string error;
  return _Model->FindOccurrence(text, path, error)
             ? ""
             : "PATH " + Quoted(text) + ": " + error;
}

// The operands are read by position without a count, so `edit` must hold as many as its kind
// needs: one for an uncore or uncover, three to add an instance. A null material name makes
// ApplyCore take the core away.
ModelEditor::Outcome ModelEditor::Apply(const Edit &edit) {
  Outcome outcome;
  const std::vector<std::string> &words = edit.operands;
  switch (edit.kind) {
  case EditKind::Core:
    ApplyCore(words[0], &words[1], outcome);
    break;
  case EditKind::Uncore:
    ApplyCore(words[0], nullptr, outcome);
    break;
  case EditKind::Cover:
    ApplyCover(words[0], words[1], outcome);
    break;
  case EditKind::Uncover:
    ApplyUncover(words[0], outcome);
    break;
  case EditKind::AddInstance:
    ApplyAddInstance(words[0], words[1], words[2], outcome);
    break;
  case EditKind::RemoveInstance:
    ApplyRemoveInstance(words[0], words[1], outcome);
    break;
  case EditKind::Material:
    ApplyMaterial(words[0], words[1], outcome);
    break;
  case EditKind::Hide:
  case EditKind::Unhide:
    ApplyHide(words[0], edit.kind == EditKind::Hide, outcome);
    break;
  case EditKind::Recolour:
    ApplyRecolour(words[0], words[1], words[2], outcome);
    break;
  }
  // Taken after a refusal or a failure as well, so that nothing noted by this edit turns up in the
  // outcome of the next.
  outcome.changedBelow = TakeTops();
  return outcome;
}

void ModelEditor::ApplyCore(const std::string &referenceName,
                            const std::string *materialName, Outcome &outcome) {
  std::size_t reference = kNone, material = kNone;
  if (Refuse({FindReference(referenceName, reference),
              materialName ? FindMaterial(*materialName, material) : ""},
             outcome))
    return;
  // Read only after the first Refuse has passed, when `reference` is a valid index. A colour still
  // to be made has `material` at kNone, which equals no stored core, so it is not taken for the
  // core already there.
  const std::optional<std::size_t> &core = _Model->references[reference].core;
  if (Refuse({!materialName && !core
                  ? "reference " + Quoted(referenceName) + " has no core"
                  : "",
              materialName && core == material
                  ? "reference " + Quoted(referenceName) + " has the core " +
                        Quoted(*materialName) + " already"
                  : ""},
             outcome))
    return;
  if (materialName && material == kNone)
    material = MakeColourMaterial(*materialName);
  SetCore(reference, materialName ? std::optional<std::size_t>(material) : std::nullopt,
          outcome);
}

void ModelEditor::ApplyCover(const std::string &pathText, const std::string &materialName,
                             Outcome &outcome) {
  InstancePath path;
  std::size_t material = kNone;
  // The root check waits for the first Refuse to pass, because a path that was not resolved can be
  // empty too and would be reported as the root.
  if (Refuse({FindPath(pathText, path), FindMaterial(materialName, material)}, outcome) ||
      Refuse({path.empty() ? "the path names the root, which takes a core instead" : ""},
             outcome))
    return;
  if (material == kNone)
    material = MakeColourMaterial(materialName);
  AddCovering(path, material, outcome);
}

void ModelEditor::ApplyUncover(const std::string &pathText, Outcome &outcome) {
  InstancePath path;
  if (Refuse({FindPath(pathText, path)}, outcome))
    return;
  // Paths are compared by position, so a covering on an occurrence above or below does not count.
  // Several coverings can lie on the same path, and RemoveCoverings takes them all.
  const bool covered =
      std::any_of(_Model->coverings.begin(), _Model->coverings.end(),
                  [&](const Covering &covering) { return covering.path == path; });
  if (Refuse({covered ? "" : "no covering on " + Quoted(_Model->PathText(path))},
             outcome))
    return;
  RemoveCoverings(path, outcome);
}

namespace {

// Why an instance of `reference` cannot go into `assembly`: a sub-object
// holds nothing, and a part holds sub-objects only; empty when it can.
std::string MixesPieces(const Model &model, std::size_t assembly, std::size_t reference) {
  // The first instance tells what the holder contains, as the model does not mix the two sorts. A
  // holder without instances accepts either, and the first one added decides what may follow.
  const Reference &holder = model.references[assembly];
  if (holder.IsSubObject())
    return "reference " + Quoted(holder.name) + " is a " + holder.kind +
           " of a part and holds nothing";
  if (holder.IsLeaf() ||
      model.references[holder.instances.front().reference].IsSubObject() ==
          model.references[reference].IsSubObject())
    return "";
  return "reference " + Quoted(holder.name) +
         (model.references[reference].IsSubObject()
              ? " is an assembly: a " + model.references[reference].kind +
                    " belongs in a part"
              : " is a part of sub-objects: it holds nothing else");
}

} // namespace

void ModelEditor::ApplyAddInstance(const std::string &assemblyName,
                                   const std::string &name,
                                   const std::string &referenceName, Outcome &outcome) {
  std::size_t assembly = kNone, reference = kNone;
  if (Refuse({FindReference(assemblyName, assembly),
              name.empty() || name.find('/') != std::string::npos
                  ? "instance name " + Quoted(name) + " must be non-empty and without '/'"
                  : "",
              FindReference(referenceName, reference)},
             outcome))
    return;
  // The memo answers for `assembly` as the target. If `reference` holds the assembly, or is the
  // assembly, adding it would close a loop.
  std::vector<signed char> memo(_Model->references.size(), -1);
  const bool cycle = Reaches(*_Model, reference, assembly, memo);
  // The cycle must be refused before AddInstance runs, since SizeBelow and the walks over
  // occurrences would recurse without end in a model that contains itself.
  if (Refuse({FindInstance(_Model->references[assembly], name) != kNone
                  ? "reference " + Quoted(assemblyName) + " has an instance " +
                        Quoted(name) + " already"
                  : "",
              MixesPieces(*_Model, assembly, reference),
              !cycle ? ""
              : reference == assembly
                  ? "reference " + Quoted(assemblyName) + " would contain itself"
                  : "reference " + Quoted(referenceName) + " holds " +
                        Quoted(assemblyName) + ": reference " + Quoted(assemblyName) +
                        " would contain itself"},
             outcome))
    return;
  AddInstance(assembly, Instance{name, reference}, outcome);
}

void ModelEditor::ApplyRemoveInstance(const std::string &assemblyName,
                                      const std::string &name, Outcome &outcome) {
  std::size_t assembly = kNone;
  if (Refuse({FindReference(assemblyName, assembly)}, outcome))
    return;
  // The position is looked up only now that `assembly` is known to be valid. It is what
  // RemoveInstance works with, as paths and coverings refer to instances by position.
  const std::size_t position = FindInstance(_Model->references[assembly], name);
  if (Refuse({position == kNone ? "no instance " + Quoted(name) + " in reference " +
                                      Quoted(assemblyName)
                                : ""},
             outcome))
    return;
  RemoveInstance(assembly, position, outcome);
}

void ModelEditor::ApplyMaterial(const std::string &name, const std::string &colour,
                                Outcome &outcome) {
  std::uint32_t rgb = 0;
  // ParseColour fills `rgb` while the list of checks is built, so the value is ready once Refuse
  // has let the edit pass.
  if (Refuse({name.empty() ? "a material needs a name" : "",
              _Model->FindMaterial(name) ? "material " + Quoted(name) + " exists already"
                                         : "",
              ParseColour(colour, rgb)
                  ? ""
                  : "the colour of material " + Quoted(name) +
                        " is written #rrggbb, not " + Quoted(colour)},
             outcome))
    return;
  // Appended at the end, so the indices that cores and coverings already hold stay valid. No
  // occurrence uses the new material yet, so the tree needs no update and no path is noted.
  _Model->materials.push_back({name, rgb});
}

void ModelEditor::SetCore(std::size_t reference, std::optional<std::size_t> material,
                          Outcome &outcome) {
  // Set before the loop, because CoresOf reads the core back from the model. An occurrence whose
  // instance has a core of its own still gets that one in the list, after the reference's; when a
  // core is taken away, the list holds the instance's own core or nothing.
  _Model->references[reference].core = material;
  for (const InstancePath &occurrence : OccurrencesOf(reference)) {
    const Connections cores = CoresOf(occurrence);
    Update(outcome, "SetCoreConnections", [&](ZORMatTreeStructure **changed) {
      return _Tree.Root()->SetCoreConnections(Values(occurrence), cores, changed);
    });
  }
}

// In the order a build hands them: the instance's own core comes last, so
// it is the one that wins over its reference's.
ModelEditor::Connections ModelEditor::CoresOf(const InstancePath &path) const {
  Connections cores;
  const std::size_t reference = _Model->ReferenceAt(path);
  if (const std::optional<std::size_t> core = _Model->references[reference].core)
    cores.push_back(ZOROmxSR<ZORBaseUnknown>::Adopt(
        new MaterialConnection(ConnectionKind::Core, *core, reference,
                               OccurrenceValue::Make(_Model, path).get())));
  // The root is reached through no instance, so it has only its reference's core. Without this
  // return, path.end() - 1 and path.back() would be undefined for the empty path.
  if (path.empty())
    return cores;
  const InstancePath father(path.begin(), path.end() - 1);
  // The instance's core is recorded under the assembly that holds the instance and not under the
  // reference it leads to, because the instance's index only has a meaning there.
  const std::size_t assembly = _Model->ReferenceAt(father);
  if (const std::optional<std::size_t> core =
          _Model->references[assembly].instances[path.back()].core)
    cores.push_back(ZOROmxSR<ZORBaseUnknown>::Adopt(MaterialConnection::InstanceCore(
        *core, assembly, path.back(), OccurrenceValue::Make(_Model, path).get())));
  return cores;
}

void ModelEditor::AddCovering(const InstancePath &path, std::size_t material,
                              Outcome &outcome) {
  // Appended first, so that the new covering's index is the last one, which the connection carries
  // as its source.
  _Model->coverings.push_back({path, material});
  auto covering = ZOROmxSR<ZORBaseUnknown>::Adopt(new MaterialConnection(
      ConnectionKind::Covering, material, _Model->coverings.size() - 1,
      OccurrenceValue::Make(_Model, path).get()));
  Update(outcome, "AddCoveringConnection", [&](ZORMatTreeStructure **changed) {
    return _Tree.Root()->AddCoveringConnection(Values(path), covering.get(), changed);
  });
}

// The coverings after those removed move up in the model's list; their
// connections keep the position they were applied with, which nothing reads
// (reports name a covering by the occurrence it ends on).
void ModelEditor::RemoveCoverings(const InstancePath &path, Outcome &outcome) {
  std::vector<Covering> &coverings = _Model->coverings;
  coverings.erase(
      std::remove_if(coverings.begin(), coverings.end(),
                     [&](const Covering &covering) { return covering.path == path; }),
      coverings.end());
  Update(outcome, "SetCoveringConnections", [&](ZORMatTreeStructure **changed) {
    return _Tree.Root()->SetCoveringConnections(Values(path), {}, changed);
  });
}

// The new instance goes to the end, so positions held in existing paths and coverings stay as they
// are. The limits depend on how often the assembly occurs in the model, so it is easier to add the
// instance, measure from the root and take it out again if the result is too large. The caller has
// ruled out cycles.
void ModelEditor::AddInstance(std::size_t assembly, Instance instance, Outcome &outcome) {
  std::vector<Instance> &instances = _Model->references[assembly].instances;
  instances.push_back(std::move(instance));
  std::vector<Size> memo(_Model->references.size());
  const Size size = SizeBelow(*_Model, _Model->root, memo);
  if (size.occurrences > kMaxOccurrences || size.depth > kMaxDepth) {
    instances.pop_back();
    outcome.status = Status::Refused;
    outcome.error =
        size.occurrences > kMaxOccurrences
            ? "the model would have more than " + std::to_string(kMaxOccurrences) +
                  " occurrences"
            : "the model would be deeper than " + std::to_string(kMaxDepth) + " levels";
    return;
  }
  // Only the last instance is new, so cores are added below that one alone. No covering goes
  // through it yet.
  ResyncAssembly(assembly, OccurrencesOf(assembly), instances.size() - 1, outcome);
}

// In two steps, each a model the tree can follow: first without the removed
// instance and those after it, so that their subtrees and connections leave
// the tree; then with those after it back at their new positions.
void ModelEditor::RemoveInstance(std::size_t assembly, std::size_t position,
                                 Outcome &outcome) {
  // `kept` is the final list and `withoutTail` the one for the step between. With position 1, a
  // covering through instance 0 goes into both, one through instance 1 into neither, and one
  // through instance 2 only into `kept`, where its step becomes 1. Coverings that do not go
  // through the assembly stay in both unchanged.
  std::vector<Covering> kept, withoutTail;
  for (Covering covering : _Model->coverings) {
    // The levels are found while the instances are still in place: after the resize below, paths
    // through the removed ones could no longer be followed.
    const std::size_t level = LevelOf(*_Model, covering.path, assembly);
    if (level == kNone || covering.path[level] < position)
      withoutTail.push_back(covering);
    if (level != kNone && covering.path[level] == position)
      continue;
    if (level != kNone && covering.path[level] > position)
      --covering.path[level];
    kept.push_back(std::move(covering));
  }
  // These paths end at the assembly and do not go through its own instances, as no reference
  // contains itself. They therefore stay right in both steps.
  const std::vector<InstancePath> occurrences = OccurrencesOf(assembly);
  std::vector<Instance> &instances = _Model->references[assembly].instances;
  // Copied before the resize destroys them. The removed instance at `position` is in neither part.
  std::vector<Instance> tail(instances.begin() + position + 1, instances.end());
  instances.resize(position);
  _Model->coverings = std::move(withoutTail);
  for (const InstancePath &occurrence : occurrences)
    Update(outcome, "ResyncSons", [&](ZORMatTreeStructure **changed) {
      return _Tree.Root()->ResyncSons(Values(occurrence), changed);
    });
  // The instance that stood at position + 1 now stands at `position`, which matches the steps
  // lowered in `kept`.
  instances.insert(instances.end(), tail.begin(), tail.end());
  _Model->coverings = std::move(kept);
  // All instances from `position` on count as new: their cores and coverings left the tree in the
  // first step and are added again under the new positions.
  ResyncAssembly(assembly, occurrences, position, outcome);
}

// The coverings through the instances from `firstNew` on are found in one
// pass over the model's list, by the occurrence of `assembly` they go
// through, and added in the list's order: the later covering on an
// occurrence stays the one that wins.
void ModelEditor::ResyncAssembly(std::size_t assembly,
                                 const std::vector<InstancePath> &occurrences,
                                 std::size_t firstNew, Outcome &outcome) {
  // The key is the path down to the assembly, the values are indices in the model's list. With the
  // assembly reached at {2} and firstNew 1, a covering on {2, 1, 0} is filed under {2}, while one
  // on {2, 0} is left alone because its connection never left the tree.
  std::map<InstancePath, std::vector<std::size_t>> coverings;
  for (std::size_t index = 0; index < _Model->coverings.size(); ++index) {
    const InstancePath &path = _Model->coverings[index].path;
    const std::size_t level = LevelOf(*_Model, path, assembly);
    if (level != kNone && path[level] >= firstNew)
      coverings[InstancePath(path.begin(), path.begin() + level)].push_back(index);
  }
  const std::size_t count = _Model->references[assembly].instances.size();
  // Sons first, then cores, then coverings, so that the connections are added under sons already
  // brought in line with the model. One occurrence is finished before the next begins.
  for (const InstancePath &occurrence : occurrences) {
    Update(outcome, "ResyncSons", [&](ZORMatTreeStructure **changed) {
      return _Tree.Root()->ResyncSons(Values(occurrence), changed);
    });
    InstancePath path = occurrence;
    for (std::size_t instance = firstNew; instance < count; ++instance) {
      path.push_back(instance);
      AddCoresBelow(path, outcome);
      path.pop_back();
    }
    // An occurrence without coverings gets an empty list from the map, and the loop does nothing.
    for (std::size_t index : coverings[occurrence]) {
      const Covering &covering = _Model->coverings[index];
      auto connection = ZOROmxSR<ZORBaseUnknown>::Adopt(
          new MaterialConnection(ConnectionKind::Covering, covering.material, index,
                                 OccurrenceValue::Make(_Model, covering.path).get()));
      Update(outcome, "AddCoveringConnection", [&](ZORMatTreeStructure **changed) {
        return _Tree.Root()->AddCoveringConnection(Values(covering.path),
                                                   connection.get(), changed);
      });
    }
  }
}

// Goes through the occurrence at `path` and all below it, father before sons, and calls the
// library only where a core applies. `path` is the caller's and is used as a stack: each push is
// undone after the call, so it comes back unchanged. The recursion is as deep as the model, which
// AddInstance keeps within kMaxDepth.
void ModelEditor::AddCoresBelow(InstancePath &path, Outcome &outcome) {
  const std::size_t reference = _Model->ReferenceAt(path);
  const Connections cores = CoresOf(path);
  if (!cores.empty())
    Update(outcome, "SetCoreConnections", [&](ZORMatTreeStructure **changed) {
      return _Tree.Root()->SetCoreConnections(Values(path), cores, changed);
    });
  for (std::size_t instance = 0;
       instance < _Model->references[reference].instances.size(); ++instance) {
    path.push_back(instance);
    AddCoresBelow(path, outcome);
    path.pop_back();
  }
}

} // namespace matvisu
