// The reports of the matvisu verbs, read from a built tree, as text for
// people, as JSON for scripts, or as tab-separated values: show, stack and
// bare. What every report is made of is in ReportPieces.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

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

/// Why the occurrence at `path` shows what it shows, as `show` prints it:
/// on a part whose sub-objects it folds, followed by the materials on them
/// ("● core; #e0b000 on 1 face, #4f6d7a on the rest").
std::string FoldedWhy(const MaterialTree &tree, const InstancePath &path,
                      const Resolved &resolved);

} // namespace matvisu
