#include "client/Check.h"

#include <map>

#include "client/Explorer.h"
#include "client/MaterialConnection.h"
#include "client/TerminalText.h"

namespace matvisu {
namespace {

struct Warning {
  const char *kind;
  std::string path; // the occurrence it is about; empty for none
  std::string message;
  // The colour the explorer shows instead: the explorer's warnings only.
  std::optional<std::optional<std::uint32_t>> explorer = std::nullopt;
};

class Checker {
public:
  explicit Checker(const MaterialTree &tree) : _Tree(tree), _Model(*tree.GetModel()) {}

  std::vector<Warning> Run() {
    CheckEmptyNames();
    CheckUnusedReferences();
    CheckUnusedMaterials();
    CheckCoverings();
    for (ExplorerWarning &warning : ExplorerWarnings(_Tree))
      _Warnings.push_back({warning.kind, std::move(warning.path),
                           std::move(warning.message), warning.explorer});
    return std::move(_Warnings);
  }

private:
  void Warn(const char *kind, std::string path, std::string message) {
    _Warnings.push_back({kind, std::move(path), std::move(message)});
  }

  std::string CoveringText(std::size_t index) const {
    return "covering " + std::to_string(index + 1) + " (" +
           _Model.materials[_Model.coverings[index].material].name + ")";
  }

  void CheckEmptyNames() {
    for (const Material &material : _Model.materials)
      if (material.name.empty())
        Warn("empty_name", "", "a material has an empty name");
    for (const Reference &reference : _Model.references)
      if (reference.name.empty())
        Warn("empty_name", "", "a reference has an empty name");
  }

  // The references the root reaches through instances; the loader has
  // refused cycles, so marking each once ends.
  std::vector<bool> UsedReferences() const {
    std::vector<bool> used(_Model.references.size(), false);
    std::vector<std::size_t> pending{_Model.root};
    used[_Model.root] = true;
    while (!pending.empty()) {
      const std::size_t reference = pending.back();
      pending.pop_back();
      for (const Instance &instance : _Model.references[reference].instances)
        if (!used[instance.reference]) {
          used[instance.reference] = true;
          pending.push_back(instance.reference);
        }
    }
    return used;
  }

  void CheckUnusedReferences() {
    const std::vector<bool> used = UsedReferences();
    for (std::size_t index = 0; index < used.size(); ++index)
      if (!used[index])
        Warn("unused_reference", "",
             "reference " + Quoted(_Model.references[index].name) +
                 " has no occurrence: nothing below the root instances it");
  }

  void CheckUnusedMaterials() {
    const std::vector<bool> usedReferences = UsedReferences();
    std::vector<bool> used(_Model.materials.size(), false);
    for (std::size_t index = 0; index < usedReferences.size(); ++index) {
      if (!usedReferences[index])
        continue;
      if (_Model.references[index].core)
        used[*_Model.references[index].core] = true;
      for (const Instance &instance : _Model.references[index].instances)
        if (instance.core)
          used[*instance.core] = true;
    }
    for (const Covering &covering : _Model.coverings)
      used[covering.material] = true;
    for (std::size_t index = 0; index < used.size(); ++index)
      if (!used[index])
        Warn("unused_material", "",
             "material " + Quoted(_Model.materials[index].name) +
                 " is neither the core of a used reference nor a covering");
  }

  // Per occurrence with coverings, in file order: the later wins there, the
  // earlier ones change nothing.
  void CheckCoverings() {
    std::map<InstancePath, std::vector<std::size_t>> byOccurrence;
    for (std::size_t index = 0; index < _Model.coverings.size(); ++index)
      byOccurrence[_Model.coverings[index].path].push_back(index);
    for (const auto &[path, coverings] : byOccurrence) {
      if (coverings.size() > 1)
        WarnSeveralCoverings(path, coverings);
      CheckLastCovering(path, coverings.back());
    }
  }

  void WarnSeveralCoverings(const InstancePath &path,
                            const std::vector<std::size_t> &coverings) {
    std::string listed;
    for (std::size_t index = 0; index + 1 < coverings.size(); ++index)
      listed += (index == 0 ? "" : ", ") + CoveringText(coverings[index]);
    Warn("coverings_on_one_occurrence", _Model.PathText(path),
         std::to_string(coverings.size()) + " coverings end on " + _Model.PathText(path) +
             ": the later, " + CoveringText(coverings.back()) + ", wins over " + listed);
  }

  // A covering changes nothing when one higher up wins over it, or when
  // every occurrence at and below its own would show its material anyway.
  void CheckLastCovering(const InstancePath &path, std::size_t covering) {
    const Resolved resolved = MaterialTree::Resolve(_Tree.FindNode(path));
    const MaterialConnection *shown = MaterialConnection::From(resolved.shown.get());
    const std::string where = _Model.PathText(path);
    if (shown && !shown->EndsOn(path)) {
      Warn("covering_changes_nothing", where,
           CoveringText(covering) + " on " + where +
               " changes nothing: the covering on " + _Model.PathText(shown->EndsOn()) +
               " above it wins");
      return;
    }
    if (ShowsAnywayBelow(path, _Model.coverings[covering].material))
      Warn("covering_changes_nothing", where,
           CoveringText(covering) + " on " + where +
               " changes nothing: every occurrence at and below it shows " +
               _Model.materials[_Model.coverings[covering].material].name +
               " without it");
  }

  // Whether every occurrence at or below `top` would show `material` without
  // the coverings that end on `top`: the covering nearest the root among the
  // others in its stack, or else its core. No covering above `top` wins
  // (the caller knows), so the subtrees walked for different coverings do
  // not overlap.
  bool ShowsAnywayBelow(const InstancePath &top, std::size_t material) const {
    bool same = true;
    ForEachOccurrence(
        _Tree, top,
        [&](const InstancePath &, const std::string &, const Resolved &resolved) {
          if (same)
            same = MaterialWithout(top, resolved) == std::optional(material);
        });
    return same;
  }

  static std::optional<std::size_t> MaterialWithout(const InstancePath &top,
                                                    const Resolved &resolved) {
    std::optional<std::size_t> material;
    for (const auto &component : resolved.stack) {
      const MaterialConnection *connection = MaterialConnection::From(component.get());
      if (!connection ||
          (connection->Kind() == ConnectionKind::Covering && connection->EndsOn(top)))
        continue;
      // Coverings come from the occurrence up, the core last: a later
      // covering is nearer the root and wins; the core counts only alone.
      if (connection->Kind() == ConnectionKind::Covering || !material)
        material = connection->Material();
    }
    return material;
  }

  const MaterialTree &_Tree;
  const Model &_Model;
  std::vector<Warning> _Warnings;
};

std::string Text(const std::vector<Warning> &warnings) {
  if (warnings.empty())
    return "No warning.\n";
  std::string text;
  for (const Warning &warning : warnings)
    text += "warning: " + Visible(warning.message) + "\n";
  return text;
}

std::string JsonText(const std::vector<Warning> &warnings) {
  std::string text;
  JsonWriter json(text, 2);
  json.BeginObject().Key("warnings").BeginArray();
  for (const Warning &warning : warnings) {
    json.BeginObject().Member("kind", warning.kind);
    if (!warning.path.empty())
      json.Member("path", warning.path);
    json.Member("message", warning.message);
    if (warning.explorer && *warning.explorer)
      json.Member("explorer", ColourText(**warning.explorer));
    else if (warning.explorer)
      json.Key("explorer").Null();
    json.EndObject();
  }
  json.EndArray().EndObject();
  return text + "\n";
}

} // namespace

bool CheckReport(const MaterialTree &tree, const Style &style, std::string &report) {
  const std::vector<Warning> warnings = Checker(tree).Run();
  report = style.format == Format::Json ? JsonText(warnings) : Text(warnings);
  return !warnings.empty();
}

} // namespace matvisu
