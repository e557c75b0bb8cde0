// A model that edits change in place, and the library's tree over it, kept
// up to date by the tree's update operations instead of a new build.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/EditScript.h"
#include "client/MaterialTree.h"
#include "client/Model.h"

namespace matvisu {

/// Owns a copy of a model and the tree built over it. The tree's values
/// hold this very model object, so they answer from it as it is edited and
/// stay the same values (IsSameAs) for the occurrences an edit keeps: the
/// updates can tell the nodes that stay from those that go.
///
/// An occurrence is its path of instance positions, so removing an instance
/// renumbers the instances after it in its assembly: the subtrees of those
/// are taken out of the tree and put back under their new positions. Every
/// other edit keeps every position.
class ModelEditor {
public:
  /// What a look-up of a reference, material or instance finds for none.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  /// Copies `model` and builds its tree: the library's result; after a
  /// failure nothing else may be asked.
  HRESULT Start(const Model &model);

  const MaterialTree &Tree() const { return _Tree; }
  const Model &Edited() const { return *_Model; }

  enum class Status { Done, Refused, LibraryFailed };
  struct Outcome {
    Status status = Status::Done;
    /// What is wrong, for a refused edit or a failed update.
    std::string error;
    /// The highest occurrences below which answers may have changed, as
    /// paths (none below another): where the tree changed, and the
    /// occurrences a hide or unhide changed; empty when nothing did.
    std::vector<std::string> changedBelow;
  };

  /// Applies `edit` to the model and updates the tree. An edit that names
  /// what the model lacks, changes nothing, or would make a model the loader
  /// refuses is refused before anything changes. After a failed update the
  /// tree no longer follows the model and is not to be asked.
  Outcome Apply(const Edit &edit);

private:
  using ValuePath = std::vector<ZOROmxSR<ZORMatTreeValue>>;
  using Connections = std::vector<ZOROmxSR<ZORBaseUnknown>>;

  /// One update of the tree, `what` by name, unless an update before it
  /// failed: `update(changed)` returns the library's result.
  void Update(Outcome &outcome, const char *what,
              const std::function<HRESULT(ZORMatTreeStructure **)> &update);
  /// Notes `changed` (null for none) among the highest occurrences below
  /// which the edit changed the tree.
  void NoteChanged(ZORMatTreeStructure *changed);
  /// The same for the occurrence at `path`, as PathText writes it.
  void NotePath(const std::string &path);
  /// Those noted, in the order they were first noted, and forgets them.
  std::vector<std::string> TakeTops();

  /// The edits by kind: each checks what its words name, then edits. A
  /// null material takes the core away. Hide and recolour are in
  /// ModelEditorLooks.cpp.
  void ApplyCore(const std::string &referenceName, const std::string *materialName,
                 Outcome &outcome);
  void ApplyCover(const std::string &pathText, const std::string &materialName,
                  Outcome &outcome);
  void ApplyUncover(const std::string &pathText, Outcome &outcome);
  void ApplyAddInstance(const std::string &assemblyName, const std::string &name,
                        const std::string &referenceName, Outcome &outcome);
  void ApplyRemoveInstance(const std::string &assemblyName, const std::string &name,
                           Outcome &outcome);
  void ApplyMaterial(const std::string &name, const std::string &colour,
                     Outcome &outcome);
  void ApplyHide(const std::string &pathText, bool hide, Outcome &outcome);
  void ApplyRecolour(const std::string &partName, const std::string &from,
                     const std::string &to, Outcome &outcome);
  /// The first of `checks` (each a what-is-wrong, empty when fine) that
  /// fails refuses the edit: true then.
  static bool Refuse(std::initializer_list<std::string> checks, Outcome &outcome);
  /// Look-ups by name: what is wrong, or empty when found.
  std::string FindReference(const std::string &name, std::size_t &reference) const;
  /// A material written "#rrggbb" that the model lacks is found as kNone:
  /// MakeColourMaterial makes it, named in lower case as the STEP reader
  /// names colours, once nothing else refuses the edit.
  std::string FindMaterial(const std::string &name, std::size_t &material) const;
  std::size_t MakeColourMaterial(const std::string &colour);
  std::string FindPath(const std::string &text, InstancePath &path) const;
  /// The path from the root down to the first hidden instance on `path`.
  InstancePath HiddenAbove(const InstancePath &path) const;

  /// The edits of the model and the tree, once checked.
  void SetCore(std::size_t reference, std::optional<std::size_t> material,
               Outcome &outcome);
  void AddCovering(const InstancePath &path, std::size_t material, Outcome &outcome);
  void RemoveCoverings(const InstancePath &path, Outcome &outcome);
  void AddInstance(std::size_t assembly, Instance instance, Outcome &outcome);
  void RemoveInstance(std::size_t assembly, std::size_t position, Outcome &outcome);

  /// Sons resynchronised at every occurrence of `assembly`, then the cores
  /// and coverings of the occurrences through its instances from
  /// `firstNew` on, which the tree has not heard of.
  void ResyncAssembly(std::size_t assembly, const std::vector<InstancePath> &occurrences,
                      std::size_t firstNew, Outcome &outcome);
  /// The cores of the occurrence at `path` and of every one below it.
  void AddCoresBelow(InstancePath &path, Outcome &outcome);
  /// The core connections that end on the occurrence at `path`: its
  /// reference's core, then its instance's own.
  Connections CoresOf(const InstancePath &path) const;

  /// The values from the root down to the occurrence at `path`.
  ValuePath Values(const InstancePath &path) const;
  /// Every occurrence of `reference`, in the model's order.
  std::vector<InstancePath> OccurrencesOf(std::size_t reference) const;

  std::shared_ptr<Model> _Model;
  MaterialTree _Tree;
  std::map<std::string, std::size_t> _Tops; // path -> when it was noted
  std::size_t _Noted = 0;
};

} // namespace matvisu
