// The reports of the matvisu verbs, read from a built tree, as text for
// people, as JSON for scripts, or as tab-separated values.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "client/JsonWriter.h"
#include "client/MaterialTree.h"

namespace matvisu {

enum class Format { Text, Json, Tsv };

struct Style {
  Format format = Format::Text;
  bool colour = false;     // colour swatches (text only)
  bool trueColour = false; // 24-bit swatches rather than 256 colours
};

/// Where a long report goes: its text is written in chunks as it is made,
/// so that it starts early and is never held whole.
class ReportOutput {
public:
  explicit ReportOutput(std::FILE *file);
  ReportOutput &operator<<(const std::string &text);
  /// Writes what is left and flushes; false when any write failed.
  bool Finish();

private:
  static constexpr std::size_t kChunk = 1 << 16;
  void Write();

  std::FILE *_File;
  std::string _Text;
  bool _Failed = false;
};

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

// ---- Pieces the other verbs share ---------------------------------------

/// Calls visit(path, drawn, resolved) for the occurrence at `start` and
/// every occurrence below it, depth first, in the model's order: `drawn` is
/// its name as a tree draws it (`start` drawn as its path, the root as its
/// reference's name). Linear in the occurrences walked.
using OccurrenceVisit =
    std::function<void(const InstancePath &, const std::string &, const Resolved &)>;
void ForEachOccurrence(const MaterialTree &tree, const InstancePath &start,
                       const OccurrenceVisit &visit);

/// Why the occurrence at `path` shows what it shows ("◆ covering", "↑ core
/// of a/b", with ", over ..." for what ends here and loses); empty when it
/// shows no material.
std::string Why(const Model &model, const InstancePath &path, const Resolved &resolved);

/// The same, as `show` prints it on a part whose sub-objects it folds:
/// followed by the materials on them ("● core; #e0b000 on 1 face, #4f6d7a
/// on the rest").
std::string FoldedWhy(const MaterialTree &tree, const InstancePath &path,
                      const Resolved &resolved);

/// A connection as a JSON value (kind, material, colour, reference of a
/// core, ends_on); null for a null connection: no material.
void WriteConnection(JsonWriter &json, const Model &model, ZORBaseUnknown *component);

/// "#rrggbb".
std::string ColourText(std::uint32_t rgb);

/// A cell of a text table: what it prints and the columns that takes.
struct TableCell {
  std::string text;
  std::size_t width;
};

/// `text` made visible (control characters escaped) and measured.
TableCell PlainCell(const std::string &text);

/// A material's name, after its swatch when `style` asks for colour; "-"
/// for none.
TableCell MaterialCell(const Material *material, const Style &style);

/// The rows as lines: every column but the last padded to its widest cell,
/// two spaces between columns.
std::string Table(const std::vector<std::vector<TableCell>> &rows);

/// One line of tab-separated `fields`, each made visible, so that a tab or
/// a newline inside a name cannot split it.
std::string TsvLine(const std::vector<std::string> &fields);

} // namespace matvisu
