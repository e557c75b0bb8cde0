/*
 * Turns a built material tree into three reports, as text or JSON: every occurrence with its shown
 * material, the stack of one occurrence, and the bare occurrences. Names, colours and structure
 * come from the model, while resolving a tree node gives the connections that reach an occurrence
 * and the one that wins. The show report walks the model and the nodes in step, handing each
 * occurrence to a visitor that formats it at once. Show and bare reports stream through a
 * ReportOutput, whose caller must end with Finish to write the remainder and learn of failures;
 * the stack report is returned as one string.
 */
#include "Reports.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "OccurrenceValue.h"
#include "Progress.h"

namespace matvisu {
namespace {

using Json = nlohmann::ordered_json;

const char *const kCoreMark = "\u25cf";     // ●
const char *const kCoveringMark = "\u25c6"; // ◆
// Marks a reference that DrawnBelow has not measured yet. ShowWidths also reads it as "not reached
// from the root", so it must differ from every real width.
constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

// ---- Describing connections -------------------------------------------

std::string ColourText(std::uint32_t rgb) {
  // Room for '#', six digits and the final null, so `rgb` must stay within 24 bits: 0x00ff80 gives
  // "#00ff80", while a seventh digit would be cut off.
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb));
  return text;
}

const char *KindName(ConnectionKind kind) {
  return kind == ConnectionKind::Core ? "core" : "covering";
}

const char *KindMark(ConnectionKind kind) {
  return kind == ConnectionKind::Core ? kCoreMark : kCoveringMark;
}

// The connection holds an index, not a material, and it is used unchecked: the connection must
// belong to a tree built from this same model. The result lives as long as the model.
const Material &MaterialOf(const Model &model, const MaterialConnection &connection) {
  return model.materials[connection.Material()];
}

// Null for a null connection: no material.
Json ConnectionJson(const Model &model, ZORBaseUnknown *component) {
  const MaterialConnection *connection = MaterialConnection::From(component);
  if (!connection)
    return nullptr;
  const Material &material = MaterialOf(model, *connection);
  Json json = {{"kind", KindName(connection->Kind())},
               {"material", material.name},
               {"colour", ColourText(material.rgb)}};
  // Source() is used as an index into the references for a core only, so a covering gets no
  // "reference" key. The ordered JSON type keeps insertion order, which puts this key before
  // "ends_on".
  if (connection->Kind() == ConnectionKind::Core)
    json["reference"] = model.references[connection->Source()].name;
  json["ends_on"] = model.PathText(connection->EndsOn());
  return json;
}

std::string Dump(const Json &json) { return json.dump(2) + "\n"; }

// ---- Text tables --------------------------------------------------------

// Columns as a terminal shows them: one per code point, escapes excluded.
struct Cell {
  std::string text;
  // Kept beside the text because its byte count says nothing about columns: a box-drawing
  // character takes several bytes, and a colour escape takes bytes but no column.
  std::size_t width;
};

// Counts the bytes that start a UTF-8 code point by skipping continuation bytes, whose top two
// bits are 10. The branch "├─ " is seven bytes long and counts as 3.
std::size_t DisplayWidth(const std::string &text) {
  return std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  });
}

// For text without escapes, which DisplayWidth would count. The width is taken first, because the
// text is moved out on the next line.
Cell Plain(std::string text) {
  const std::size_t width = DisplayWidth(text);
  return {std::move(text), width};
}

// Widens `widths` to hold each cell of `row`.
void Widen(std::vector<std::size_t> &widths, const std::vector<Cell> &row) {
  // Only ever grows the list, so rows with different numbers of cells can be measured in any
  // order.
  widths.resize(std::max(widths.size(), row.size()), 0);
  for (std::size_t column = 0; column < row.size(); ++column)
    widths[column] = std::max(widths[column], row[column].width);
}

// One line of a table: every column but the last padded to its width; two
// spaces between columns.
std::string Row(const std::vector<Cell> &row, const std::vector<std::size_t> &widths) {
  // Each padded cell must fit its width, or the unsigned subtraction below wraps to a huge count.
  // With a width of 10 and a cell of 7, 10 - 7 + 2 = 5 spaces follow. The last cell is never
  // padded, so its width may be too small.
  std::string line;
  for (std::size_t column = 0; column < row.size(); ++column) {
    line += row[column].text;
    if (column + 1 < row.size())
      line += std::string(widths[column] - row[column].width + 2, ' ');
  }
  // An empty last cell would leave the padding of the column before it. On a line of spaces alone
  // the search returns npos, and npos + 1 is 0, so the whole line is erased.
  line.erase(line.find_last_not_of(' ') + 1);
  return line + "\n";
}

// Measures all rows before formatting the first, so the whole table must be in memory. That suits
// one stack; the show report gets its widths from ShowWidths instead.
std::string Table(const std::vector<std::vector<Cell>> &rows) {
  std::vector<std::size_t> widths;
  for (const auto &row : rows)
    Widen(widths, row);
  std::string text;
  for (const auto &row : rows)
    text += Row(row, widths);
  return text;
}

// A swatch, when shown, takes three columns before the name.
std::size_t MaterialWidth(const Material &material, const Style &style) {
  return (style.colour ? 3 : 0) + DisplayWidth(material.name);
}

Cell MaterialCell(const Model &model, ZORBaseUnknown *component, const Style &style) {
  const MaterialConnection *connection = MaterialConnection::From(component);
  if (!connection)
    return Plain("-");
  const Material &material = MaterialOf(model, *connection);
  if (!style.colour)
    return Plain(material.name);
  // The longest 24-bit colour, 255;255;255, makes 30 bytes plus the null. Red is shifted but not
  // masked, so it relies on `rgb` having nothing above 24 bits: 0xff8000 gives 255;128;0.
  char swatch[40];
  std::snprintf(swatch, sizeof swatch, "\x1b[38;2;%u;%u;%um\u2588\u2588\x1b[0m ",
                static_cast<unsigned>(material.rgb >> 16),
                static_cast<unsigned>((material.rgb >> 8) & 0xff),
                static_cast<unsigned>(material.rgb & 0xff));
  // The width is given separately since measuring this text would count the escapes. ShowWidths
  // uses the same MaterialWidth, which keeps the column and its cells in agreement.
  return {swatch + material.name, MaterialWidth(material, style)};
}

// ---- show -----------------------------------------------------------------

// One occurrence met by a walk: its path, its reference, its name as the
// tree draws it and its node (null when the tree has none).
struct Visited {
  // Refers to the walk's single path, which changes as soon as the visit returns; a visitor that
  // keeps it must copy it. `drawn` is just as short-lived.
  const InstancePath &path;
  std::size_t reference;
  const std::string &drawn;
  ZORMatCoreAndCoveringTree *node;
};

// Calls visit(Visited) for the occurrence at `path` and every occurrence
// below it, depth first. The sons' nodes are read from the node's own sons,
// so the walk is linear in the model; an occurrence without node has no node
// below it either.
template <class Visit>
void WalkOccurrences(const Model &model, InstancePath &path, std::size_t reference,
                     const std::string &drawn, ZORMatCoreAndCoveringTree *node,
                     const std::string &sonIndent, Visit &visit) {
  Progress::Advance();
  // The visit comes before the sons, so a parent's row stands above those of its sons.
  visit(Visited{path, reference, drawn, node});
  const std::vector<Instance> &instances = model.references[reference].instances;
  // Indexed by instance number below, so it needs one entry per instance, null where a son has no
  // node.
  const std::vector<ZORMatCoreAndCoveringTree *> sons =
      MaterialTree::SonNodes(node, instances.size());
  for (std::size_t instance = 0; instance < instances.size(); ++instance) {
    // The last son gets the corner and leaves blanks under it; the others get a tee and a bar that
    // runs on to the next son. Both pieces are three columns wide, the 3 that DrawnBelow adds per
    // level.
    const bool last = instance + 1 == instances.size();
    path.push_back(instance);
    WalkOccurrences(model, path, instances[instance].reference,
                    sonIndent + (last ? "\u2514\u2500 " : "\u251c\u2500 ") +
                        instances[instance].name,
                    sons[instance], sonIndent + (last ? "   " : "\u2502  "), visit);
    // Undoes the push above, so that the next son starts again from the path of this occurrence.
    path.pop_back();
  }
}

// Starts at the root with an empty path and no indentation. The root is nobody's instance, so it
// is drawn under the name of its reference.
template <class Visit> void WalkOccurrences(const MaterialTree &tree, Visit visit) {
  const Model &model = *tree.GetModel();
  InstancePath path;
  WalkOccurrences(model, path, model.root, model.references[model.root].name, tree.Root(),
                  "", visit);
}

// The connections of the stack that end on the occurrence itself.
std::vector<MaterialConnection *> EndingHere(const InstancePath &path,
                                             const Resolved &resolved) {
  // The pointers belong to `resolved.stack` and are valid only while `resolved` lives. Null
  // elements, such as a missing core, are skipped.
  std::vector<MaterialConnection *> here;
  for (const auto &component : resolved.stack) {
    MaterialConnection *connection = MaterialConnection::From(component.get());
    if (connection && connection->EndsOn() == path)
      here.push_back(connection);
  }
  return here;
}

// Why the occurrence shows what it shows: the winner's mark when it ends
// here, where it comes from otherwise, then what else ends here and loses.
std::string Why(const Model &model, const InstancePath &path, const Resolved &resolved) {
  // For a covering that wins here over a core of Steel that also ends here, the result is "◆
  // covering, over ● Steel". An occurrence that nothing reaches gets an empty text.
  const MaterialConnection *shown = MaterialConnection::From(resolved.shown.get());
  std::string why;
  if (shown && shown->EndsOn() == path)
    why = std::string(KindMark(shown->Kind())) + " " + KindName(shown->Kind());
  else if (shown)
    why = std::string("\u2191 ") + KindName(shown->Kind()) + " of " +
          model.PathText(shown->EndsOn());
  // The winner is told from the losers by address, so `shown` must be the very object held in the
  // stack, not an equal one.
  std::string losers;
  for (const MaterialConnection *connection : EndingHere(path, resolved))
    if (connection != shown)
      losers += (losers.empty() ? "" : ", ") + std::string(KindMark(connection->Kind())) +
                " " + MaterialOf(model, *connection).name;
  return losers.empty() ? why : why + ", over " + losers;
}

const char *const kShowLegend =
    "\n"
    "\u25cf core      the material of the reference, on every occurrence of it\n"
    "\u25c6 covering  a material put on this one occurrence, in context\n"
    "\u2191 ... of X  the shown material ends on X, higher up\n"
    "over ...    other connections that end here, and lose\n"
    "The covering nearest the root wins; without one, the core nearest the "
    "occurrence.\n";

std::vector<Cell> ShowRow(const Model &model, const Visited &visited,
                          const Resolved &resolved, const Style &style) {
  return {Plain(visited.drawn), Plain(model.references[visited.reference].name),
          MaterialCell(model, resolved.shown.get(), style),
          Plain(Why(model, visited.path, resolved))};
}

// The widest name drawn below an occurrence of `reference`, counted from
// that occurrence's own indentation; every reference reached is marked.
std::size_t DrawnBelow(const Model &model, std::size_t reference,
                       std::vector<std::size_t> &below) {
  // Each reference is measured once, however many times it occurs, which keeps this linear in the
  // model. The recursion ends because no reference may contain itself.
  if (below[reference] != kUnknown)
    return below[reference];
  // Stays 0 for a reference without instances. An assembly holding "bolt" gives 3 + 4 = 7, and its
  // own parent counts 3 + 7 = 10 for that same row.
  std::size_t widest = 0;
  for (const Instance &instance : model.references[reference].instances)
    widest = std::max({widest, 3 + DisplayWidth(instance.name),
                       3 + DrawnBelow(model, instance.reference, below)});
  return below[reference] = widest;
}

// The widths of the padded columns of `show`, read from the model, so that
// the first row is written at once and the tree is walked once: the widest
// drawn name, the widest name of a reference reached, and the widest
// material that a core or a covering reaching an occurrence puts (one that
// loses everywhere leaves the column a little wide).
std::vector<std::size_t> ShowWidths(const Model &model, const Style &style,
                                    const std::vector<Cell> &header) {
  // No width here may be smaller than a cell it will pad, since Row subtracts one from the other.
  // Starting from the header creates the entries indexed below and leaves room for the "-" of an
  // occurrence without material.
  std::vector<std::size_t> widths;
  Widen(widths, header);
  std::vector<std::size_t> below(model.references.size(), kUnknown);
  // This call also fills `below` for every reference reached, which the loop after it depends on.
  // The root's name is added apart because it is drawn without indentation.
  widths[0] = std::max({widths[0], DisplayWidth(model.references[model.root].name),
                        DrawnBelow(model, model.root, below)});
  for (std::size_t reference = 0; reference < model.references.size(); ++reference) {
    if (below[reference] == kUnknown)
      continue; // not reached from the root
    widths[1] = std::max(widths[1], DisplayWidth(model.references[reference].name));
    if (model.references[reference].core)
      widths[2] = std::max(
          widths[2],
          MaterialWidth(model.materials[*model.references[reference].core], style));
  }
  for (const Covering &covering : model.coverings)
    widths[2] =
        std::max(widths[2], MaterialWidth(model.materials[covering.material], style));
  return widths;
}

void ShowText(const MaterialTree &tree, const Style &style, ReportOutput &out) {
  const Model &model = *tree.GetModel();
  const std::vector<Cell> header{Plain("OCCURRENCE"), Plain("REFERENCE"),
                                 Plain("MATERIAL"), Plain("WHY")};
  const std::vector<std::size_t> widths = ShowWidths(model, style, header);
  out << Row(header, widths);
  WalkOccurrences(tree, [&](const Visited &visited) {
    // The resolved stack is a temporary that lives until the end of this statement, long enough
    // for the raw connection pointers read from it.
    out << Row(ShowRow(model, visited, MaterialTree::Resolve(visited.node), style),
               widths);
  });
  out << kShowLegend;
}

// One occurrence per line: large models stay readable, and are never held
// as one JSON document in memory.
void ShowJson(const MaterialTree &tree, ReportOutput &out) {
  const Model &model = *tree.GetModel();
  // The outer object is written by hand so that occurrences can be streamed; the name still goes
  // through Json, which quotes and escapes it.
  out << "{\n  \"root\": " + Json(model.references[model.root].name).dump() +
             ",\n  \"occurrences\": [";
  // Changed by the visitor after the first occurrence, so that a comma precedes every element but
  // the first.
  const char *separator = "\n    ";
  WalkOccurrences(tree, [&](const Visited &visited) {
    const Reference &reference = model.references[visited.reference];
    // Kept in a variable because the pointers from EndingHere point into its stack.
    const Resolved resolved = MaterialTree::Resolve(visited.node);
    Json endingHere = Json::array();
    for (MaterialConnection *connection : EndingHere(visited.path, resolved))
      endingHere.push_back(ConnectionJson(model, connection));
    const Json occurrence = {{"path", model.PathText(visited.path)},
                             {"name", model.OccurrenceName(visited.path)},
                             {"reference", reference.name},
                             {"kind", reference.IsPart() ? "part" : "assembly"},
                             {"shown", ConnectionJson(model, resolved.shown.get())},
                             {"ends_here", endingHere}};
    out << separator + occurrence.dump();
    separator = ",\n    ";
  });
  out << "\n  ]\n}\n";
}

// ---- stack ----------------------------------------------------------------

bool IsPart(OccurrenceValue &value) {
  // The returned code is ignored: a pointer that is still null afterwards means the value is not a
  // part. An interface obtained this way carries a reference count, so it is released at once.
  void *part = nullptr;
  value.QueryValueInterface(IID_MatvisuPart, &part);
  if (part)
    static_cast<IUnknown *>(part)->Release();
  return part != nullptr;
}

std::vector<std::string> NamesInContext(OccurrenceValue &value,
                                        ZORMatCoreAndCoveringTree *node) {
  auto inContext = ZOROmxSR<ZOROmbObjectInContext>::Adopt(value.ComputeCOIC(node));
  std::vector<std::string> names;
  for (const auto &component : inContext->GetPath()) {
    ZORUnicodeString name;
    // Casting to a reference throws std::bad_cast when a component is of another class, so the
    // path must consist of OccurrenceValue objects.
    dynamic_cast<OccurrenceValue &>(*component).GetDisplayName(name);
    names.push_back(name.ConvertToUtf8());
  }
  return names;
}

std::string Joined(const std::vector<std::string> &names, const char *separator) {
  std::string text;
  for (const std::string &name : names)
    text += (text.empty() ? "" : separator) + name;
  return text;
}

// "of reference R, ends on P" for a core, "ends on P" for a covering.
std::string Detail(const Model &model, const MaterialConnection &connection) {
  std::string detail;
  if (connection.Kind() == ConnectionKind::Core)
    detail = "of reference " + model.references[connection.Source()].name + ", ";
  return detail + "ends on " + model.PathText(connection.EndsOn());
}

std::string KindText(ConnectionKind kind) {
  return std::string(KindMark(kind)) + " " + KindName(kind);
}

// One line per element; the last element is the core, null when none applies.
std::string StackTable(const Model &model, const Resolved &resolved, const Style &style) {
  std::vector<std::vector<Cell>> table;
  // Each row gets four cells whether or not the element is null, so the columns line up. Numbering
  // starts at 1, with the element nearest the occurrence.
  for (std::size_t index = 0; index < resolved.stack.size(); ++index) {
    const MaterialConnection *connection =
        MaterialConnection::From(resolved.stack[index].get());
    std::vector<Cell> row{Plain("  " + std::to_string(index + 1))};
    if (connection)
      row.insert(row.end(), {Plain(KindText(connection->Kind())),
                             MaterialCell(model, resolved.stack[index].get(), style),
                             Plain(Detail(model, *connection))});
    else
      row.insert(row.end(), {Plain(KindText(ConnectionKind::Core)), Plain("-"),
                             Plain("no core at or above")});
    table.push_back(std::move(row));
  }
  return Table(table);
}

std::string StackText(const Model &model, const InstancePath &path, bool part,
                      const std::vector<std::string> &inContext, const Resolved &resolved,
                      const Style &style) {
  // The three labels are padded by hand to twelve columns, so a new or longer label means changing
  // them all.
  std::string text = "occurrence  " + Joined(inContext, " > ") + " (" +
                     (part ? "part" : "assembly") + ", reference " +
                     model.references[model.ReferenceAt(path)].name + ")\n";
  const MaterialConnection *shown = MaterialConnection::From(resolved.shown.get());
  text += "shown       " +
          (shown ? MaterialOf(model, *shown).name + " (" + KindText(shown->Kind()) +
                       ", " + Detail(model, *shown) + ")"
                 : std::string("-")) +
          "\n";
  // An empty stack differs from one holding a single null element, which is listed in the table as
  // a missing core.
  if (resolved.stack.empty())
    return text + "stack       empty: no material connection reaches this occurrence\n";
  return text + "stack       coverings from here up to the root, then the core:\n" +
         StackTable(model, resolved, style);
}

std::string StackJson(const Model &model, const InstancePath &path, bool part,
                      const std::vector<std::string> &inContext,
                      const Resolved &resolved) {
  // A missing core stays in the array as a JSON null, so the last element can be read as the core
  // here too.
  Json stack = Json::array();
  for (const auto &component : resolved.stack)
    stack.push_back(ConnectionJson(model, component.get()));
  return Dump({{"path", model.PathText(path)},
               {"kind", part ? "part" : "assembly"},
               {"reference", model.references[model.ReferenceAt(path)].name},
               {"in_context", inContext},
               {"shown", ConnectionJson(model, resolved.shown.get())},
               {"stack", stack}});
}

} // namespace

// The file is borrowed: it is never closed here and must stay open until Finish. No destructor
// writes the buffer, so text still held is lost if Finish is not called.
ReportOutput::ReportOutput(std::FILE *file) : _File(file) {}

ReportOutput &ReportOutput::operator<<(const std::string &text) {
  _Text += text;
  // The test follows the append, so a piece is never split and the buffer can pass the chunk size
  // by the length of the last piece.
  if (_Text.size() >= kChunk)
    Write();
  return *this;
}

bool ReportOutput::Finish() {
  Write();
  // fwrite may only have filled the stdio buffer, so an error such as a full disk can first appear
  // at this flush.
  if (!_Failed && std::fflush(_File) != 0)
    _Failed = true;
  return !_Failed;
}

void ReportOutput::Write() {
  // After one failure nothing more is written, so the output has no gap followed by later text. An
  // empty buffer is no failure: fwrite returns 0, which equals its size.
  if (!_Failed && std::fwrite(_Text.data(), 1, _Text.size(), _File) != _Text.size())
    _Failed = true;
  // Cleared even after a failure, so that a long report does not pile up in memory while its walk
  // runs to the end.
  _Text.clear();
}

void ShowReport(const MaterialTree &tree, const Style &style, ReportOutput &out) {
  if (style.json)
    ShowJson(tree, out);
  else
    ShowText(tree, style, out);
}

bool StackReport(const MaterialTree &tree, const std::string &pathText,
                 const Style &style, std::string &report, std::string &error) {
  const Model &model = *tree.GetModel();
  InstancePath path;
  // On failure `report` is left as it was; `path` is used only once it has been found.
  if (!model.FindOccurrence(pathText, path, error))
    return false;
  // The node and the value describe the same occurrence from two sides: the node gives its
  // connections, the value its kind.
  ZORMatCoreAndCoveringTree *node = tree.FindNode(path);
  ZOROmxSR<OccurrenceValue> value = OccurrenceValue::Make(tree.GetModel(), path);
  const bool part = IsPart(*value);
  const std::vector<std::string> inContext = NamesInContext(*value, node);
  const Resolved resolved = MaterialTree::Resolve(node);
  report = style.json ? StackJson(model, path, part, inContext, resolved)
                      : StackText(model, path, part, inContext, resolved, style);
  return true;
}

void BareReport(const MaterialTree &tree, const Style &style, ReportOutput &out) {
  const Model &model = *tree.GetModel();
  std::vector<ZOROmxSR<ZORMatTreeValue>> values;
  std::vector<ZOROmxSR<ZORBaseUnknown>> connections;
  // Fills two parallel lists, where a null connection makes a candidate. Say A and C come with
  // null and B with a core; if the second query lists B with its core and C with null, C is
  // covered alone and only A is bare.
  tree.Root()->GetDecoAndUpperNonDecoTrees(values, connections);
  // A null connection stands for an occurrence without node, but also for a
  // node decorated by a covering alone: only the first kind is bare.
  std::vector<ZOROmxSR<ZORMatTreeValue>> decoValues;
  std::vector<ZOROmxSR<ZORBaseUnknown>> decoConnections;
  tree.Root()->GetAllDecosValuesInTree(decoValues, decoConnections);
  // The two queries are matched by path, not by the address of their values. Hashing avoids
  // searching the second list for every candidate.
  std::unordered_set<InstancePath, InstancePathHash> coveredAlone;
  for (std::size_t index = 0; index < decoValues.size(); ++index)
    if (!decoConnections[index])
      coveredAlone.insert(OccurrenceValue::From(decoValues[index].get())->Path());
  std::vector<const InstancePath *> bare; // paths held by `values`
  for (std::size_t index = 0; index < values.size(); ++index) {
    if (connections[index])
      continue;
    const InstancePath &path = OccurrenceValue::From(values[index].get())->Path();
    if (!coveredAlone.count(path))
      bare.push_back(&path);
  }
  const bool full = tree.Root()->IsFullyMaterialized() != 0;
  if (style.json) {
    out << "{\n  \"bare\": [";
    for (std::size_t index = 0; index < bare.size(); ++index)
      out << (index ? ",\n    " : "\n    ") + Json(model.PathText(*bare[index])).dump();
    // An empty list closes on the same line, as "bare": []; otherwise the bracket goes on a line
    // of its own.
    out << std::string(bare.empty() ? "]" : "\n  ]") +
               ",\n  \"root_fully_materialized\": " + (full ? "true" : "false") + "\n}\n";
    return;
  }
  out << "Occurrences without material, nor anything below them:\n";
  for (const InstancePath *path : bare)
    out << "  " + model.PathText(*path) + "\n";
  if (bare.empty())
    out << "  (none)\n";
  out << "The root, " + model.references[model.root].name + ", is " +
             (full ? "" : "not ") + "fully materialised.\n";
}

} // namespace matvisu
