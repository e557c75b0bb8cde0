// What every report of matvisu is made of: its format and style, where it
// is written, the walk over occurrences, why an occurrence shows what it
// shows, connections in words and in JSON, and text tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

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
  /// The text not written yet, for a report to append to in place; it
  /// calls WriteIfFull after. The string stays the same object.
  std::string &Pending() { return _Text; }
  /// Writes the pending text once it fills a chunk.
  void WriteIfFull();
  /// Writes what is left and flushes; false when any write failed.
  bool Finish();

private:
  static constexpr std::size_t kChunk = 1 << 16;
  void Write();

  std::FILE *_File;
  std::string _Text;
  bool _Failed = false;
};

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

/// Why an occurrence below the one the connection `shown` ends on shows
/// its material ("↑ core of a/b"); empty for none.
std::string WhyFromAbove(const Model &model, ZORBaseUnknown *shown);

/// A connection as a JSON value (kind, material, colour, reference of a
/// core, ends_on); null for a null connection: no material.
void WriteConnection(JsonWriter &json, const Model &model, ZORBaseUnknown *component);

/// An occurrence's path and its text, as a report has made it.
struct PathAndText {
  const InstancePath &path;
  const std::string &text;
};

/// Connections in compact JSON, as WriteConnection writes them, for a report
/// that writes some for every occurrence: all but a connection's ends_on is
/// made once per kind and source, and kept. Holds `model`, which must
/// outlive it.
class ConnectionJson {
public:
  explicit ConnectionJson(const Model &model) : _Model(model) {}

  /// Appends the connection's JSON to `out`; one that ends on `here` takes
  /// its text rather than making it.
  void Append(std::string &out, ZORBaseUnknown *component, const PathAndText &here);

private:
  // Kind, source, and instance + 1 for the core of one instance: together
  // they tell the material too.
  using Head = std::tuple<ConnectionKind, std::size_t, std::size_t>;

  const Model &_Model;
  std::map<Head, std::string> _Heads; // each one's text, its object open
};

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

/// Widens `widths` to hold each cell of `row`.
void Widen(std::vector<std::size_t> &widths, const std::vector<TableCell> &row);

/// One line of a table: every column but the last padded to its width in
/// `widths`; two spaces between columns.
std::string TableLine(const std::vector<TableCell> &row,
                      const std::vector<std::size_t> &widths);

/// The rows as lines: every column but the last padded to its widest cell,
/// two spaces between columns.
std::string Table(const std::vector<std::vector<TableCell>> &rows);

/// One line of tab-separated `fields`, each made visible, so that a tab or
/// a newline inside a name cannot split it.
std::string TsvLine(const std::vector<std::string> &fields);

/// "core" or "covering".
const char *KindName(ConnectionKind kind);

/// "● core", "◉ own core" (an instance's own core) or "◆ covering", as
/// text reports name a connection.
std::string KindText(const MaterialConnection &connection);

/// The material of `connection`.
const Material &MaterialOf(const Model &model, const MaterialConnection &connection);

/// The material the connection puts on its occurrence; null for none.
const Material *MaterialOf(const Model &model, ZORBaseUnknown *component);

/// The instance that carries a core of one instance.
const std::string &InstanceName(const Model &model, const MaterialConnection &connection);

/// The connections of the stack that end on the occurrence itself.
std::vector<MaterialConnection *> EndingHere(const InstancePath &path,
                                             const Resolved &resolved);

} // namespace matvisu
