// The reports of the matvisu verbs, read from a built tree, as text for
// people, as JSON for scripts, or as tab-separated values: show, stack and
// bare. What every report is made of is in ReportPieces.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "client/MaterialTree.h"
#include "client/ReportPieces.h"

namespace matvisu {

/// Which occurrences `show` prints: those at or below `start`, at most
/// `depth` levels below it, showing `material` (or nothing, with `bare`).
struct ShowFilter {
  InstancePath start;
  std::optional<std::size_t> depth;
  std::optional<std::size_t> material; // index in Model::materials
  bool bare = false;
  /// A drawn tree draws a part's sub-objects one per line, rather than
  /// summing them up on the part's line.
  bool pieces = false;

  /// True when only some occurrences of a line of descent are printed, so
  /// that a drawn tree would have holes.
  bool Sparse() const { return material || bare; }
};

/// Every occurrence `filter` keeps with the material the library shows on
/// it, and why. Each occurrence walked counts as progress
/// (Progress::Advance).
void ShowReport(const MaterialTree &tree, const ShowFilter &filter, const Style &style,
                ReportOutput &out);

/// The stack of connections of the occurrence at `pathText`. False, with
/// `error`, when the path names no occurrence.
bool StackReport(const MaterialTree &tree, const std::string &pathText,
                 const Style &style, std::string &report, std::string &error);

/// The same, for the occurrence at `path`, which the caller knows exists.
std::string StackReportAt(const MaterialTree &tree, const InstancePath &path,
                          const Style &style);

/// The occurrences that show no material, the assemblies that hold nothing
/// else, and the library's IsFullyMaterialized at the root.
void BareReport(const MaterialTree &tree, const Style &style, ReportOutput &out);

/// What `show` prints on the line of the occurrence at `path`, where it
/// folds a part's sub-objects on it.
struct FoldedLine {
  /// Why it shows what it shows, followed, on a part whose sub-objects are
  /// folded, by the materials on them ("● core; #e0b000 on 1 face,
  /// #4f6d7a on the rest").
  std::string why;
  /// On such a part, its MATERIAL cell ("#4f6d7a +1") and the materials on
  /// its sub-objects, the most used first (null: none); empty otherwise.
  std::string material;
  std::vector<const Material *> pieces;
};
FoldedLine FoldedLineOf(const MaterialTree &tree, const InstancePath &path,
                        const Resolved &resolved);

} // namespace matvisu
