#include "client/Reports.h"

#include <algorithm>
#include <cstdio>

#include "client/OccurrenceValue.h"
#include "client/Progress.h"
#include "client/TerminalText.h"

namespace matvisu {
namespace {

// ---- show -----------------------------------------------------------------

const char *const kShowLegend =
    "\n"
    "\u25cf core      the material of a reference, on every occurrence of it\n"
    "\u25c9 own core  an instance's own core, on the occurrences of that instance:\n"
    "            it replaces the reference's core there\n"
    "\u25c6 covering  a material put on this one occurrence, in context\n"
    "\u2191 ... of X  the shown material ends on X, higher up\n"
    "over ...    other connections that end here, and lose\n"
    "The covering nearest the root wins; without one, the core nearest the "
    "occurrence.\n";

// The REFERENCE cell is left empty where it would only repeat the
// occurrence's name (the root's, unless it is drawn "/"). Without `why`
// the last cell is left empty: rows measured for their padding need none.
std::vector<TableCell> ShowRow(const Model &model, const InstancePath &path,
                               const std::string &occurrence, const Resolved &resolved,
                               const Style &style, bool why = true) {
  const std::string &reference = model.references[model.ReferenceAt(path)].name;
  const bool repeats = reference == model.OccurrenceName(path) &&
                       (!path.empty() || occurrence.rfind(reference, 0) == 0);
  return {PlainCell(occurrence), PlainCell(repeats ? std::string() : reference),
          MaterialCell(MaterialOf(model, resolved.shown.get()), style),
          why ? PlainCell(Why(model, path, resolved)) : TableCell{"", 0}};
}

// Whether `filter` keeps the occurrence at `path`.
bool Keeps(const Model &model, const ShowFilter &filter, const InstancePath &path,
           const Resolved &resolved) {
  if (filter.depth && path.size() - filter.start.size() > *filter.depth)
    return false;
  const MaterialConnection *shown = MaterialConnection::From(resolved.shown.get());
  if (filter.bare) // a part with sub-objects shows what they show
    return !shown && !model.HasSubObjects(model.ReferenceAt(path));
  return !filter.material || (shown && shown->Material() == *filter.material);
}

template <class Visit>
void ForEachKept(const MaterialTree &tree, const ShowFilter &filter, Visit visit) {
  ForEachOccurrence(
      tree, filter.start,
      [&](const InstancePath &path, const std::string &drawn, const Resolved &resolved) {
        if (Keeps(*tree.GetModel(), filter, path, resolved))
          visit(path, drawn, resolved);
      });
}

const std::vector<TableCell> &ShowHeader() {
  static const std::vector<TableCell> header{PlainCell("OCCURRENCE"),
                                             PlainCell("REFERENCE"),
                                             PlainCell("MATERIAL"), PlainCell("WHY")};
  return header;
}

// The materials on a part's sub-objects, summed up on the part's line:
// "#262525 on 120 faces, #d2d1c7 on 96, - on the rest", and in its MATERIAL
// cell as the most used material and how many others: "#262525 +2".
class PieceSummary {
  using KindCounts = std::vector<std::pair<std::string, std::size_t>>; // in the order met

public:
  void Add(const Material *material, const std::string &kind) {
    auto group = std::find_if(_Groups.begin(), _Groups.end(),
                              [&](const Group &met) { return met.material == material; });
    if (group == _Groups.end())
      group = _Groups.insert(_Groups.end(), Group{material, {}, 0});
    ++group->count;
    auto counted = std::find_if(group->kinds.begin(), group->kinds.end(),
                                [&](const auto &met) { return met.first == kind; });
    if (counted == group->kinds.end())
      group->kinds.emplace_back(kind, 1);
    else
      ++counted->second;
  }

  // The most used material first; of materials used alike, the rest's (it
  // holds one face or more), then the others in the order met.
  void Sort() {
    std::stable_sort(_Groups.begin(), _Groups.end(),
                     [](const Group &one, const Group &other) {
                       if (one.count != other.count)
                         return one.count > other.count;
                       return HoldsRest(one) && !HoldsRest(other);
                     });
  }

  // The most used material (none only when no sub-object shows one), then
  // "+N" for the N other materials or none shown.
  TableCell Shown(const Style &style) const {
    auto head = std::find_if(_Groups.begin(), _Groups.end(),
                             [](const Group &group) { return group.material; });
    TableCell cell =
        MaterialCell(head == _Groups.end() ? nullptr : head->material, style);
    if (_Groups.size() > 1) {
      const std::string more = " +" + std::to_string(_Groups.size() - 1);
      cell.text += more;
      cell.width += more.size();
    }
    return cell;
  }

  std::vector<const Material *> Materials() const {
    std::vector<const Material *> materials;
    for (const Group &group : _Groups)
      materials.push_back(group.material);
    return materials;
  }

  // Every material after its swatch when `style` asks for colour.
  TableCell Text(const Style &style) const {
    TableCell text{"", 0};
    const KindCounts *before = nullptr;
    for (const Group &group : _Groups) {
      if (text.width) {
        text.text += ", ";
        text.width += 2;
      }
      const TableCell material = MaterialCell(group.material, style);
      const TableCell kinds = PlainCell(" on " + KindsText(group.kinds, before));
      text.text += material.text + kinds.text;
      text.width += material.width + kinds.width;
      before = &group.kinds;
    }
    return text;
  }

private:
  struct Group {
    const Material *material; // null: none
    KindCounts kinds;
    std::size_t count;
  };

  static bool HoldsRest(const Group &group) {
    return std::any_of(group.kinds.begin(), group.kinds.end(),
                       [](const auto &kind) { return kind.first == "rest"; });
  }

  static std::string Counted(const std::string &kind, std::size_t count) {
    if (kind == "rest")
      return count == 1 ? "the rest" : std::to_string(count) + " rests";
    if (count == 1)
      return "1 " + kind;
    return std::to_string(count) + " " + (kind == "vertex" ? "vertices" : kind + "s");
  }

  // "3 faces and 1 solid"; the count alone when one kind follows the same one.
  static std::string KindsText(const KindCounts &kinds, const KindCounts *before) {
    if (before && kinds.size() == 1 && before->size() == 1 &&
        kinds[0].first == before->front().first && kinds[0].first != "rest")
      return std::to_string(kinds[0].second);
    std::string text;
    for (const auto &[kind, count] : kinds)
      text += (text.empty() ? "" : " and ") + Counted(kind, count);
    return text;
  }

  std::vector<Group> _Groups;
};

// The line of a part whose sub-objects are folded: made once the walk has
// met them all, its MATERIAL then what they show and its WHY (`why`, as the
// model names things) ending with their summary.
struct FoldedPart {
  std::vector<TableCell> row;
  TableCell why;
  PieceSummary pieces;

  std::vector<TableCell> Finished(const Style &style) {
    pieces.Sort();
    row[2] = pieces.Shown(style);
    const TableCell summary = pieces.Text(style);
    row[3] = why.width ? TableCell{why.text + "; " + summary.text,
                                   why.width + 2 + summary.width}
                       : summary;
    return row;
  }
};

// Calls row(cells) for each line of the drawn tree, in order, their WHY
// left empty unless `why`. Unless the filter asks for pieces, the
// sub-objects of a part are summed up on its line, whatever the depth:
// they are the part's shape.
template <class Row>
void ForEachTreeRow(const MaterialTree &tree, const ShowFilter &filter,
                    const Style &style, bool why, Row row) {
  const Model &model = *tree.GetModel();
  const bool fold = !filter.pieces;
  std::optional<FoldedPart> folded;
  auto writeFolded = [&] {
    if (folded)
      row(folded->Finished(style));
    folded.reset();
  };
  ForEachOccurrence(
      tree, filter.start,
      [&](const InstancePath &path, const std::string &drawn, const Resolved &resolved) {
        const std::size_t reference = model.ReferenceAt(path);
        if (folded && model.references[reference].IsSubObject()) {
          folded->pieces.Add(MaterialOf(model, resolved.shown.get()),
                             model.references[reference].kind);
          return;
        }
        writeFolded();
        if (!Keeps(model, filter, path, resolved))
          return;
        std::vector<TableCell> cells = ShowRow(model, path, drawn, resolved, style, why);
        if (fold && model.HasSubObjects(reference)) {
          TableCell why = cells[3];
          folded = FoldedPart{std::move(cells), std::move(why), {}};
        } else
          row(cells);
      });
  writeFolded();
}

// The tree as drawn. Its rows are made twice, measured the first time
// (but for the last column, never padded) and written as they are made the
// second, so that each column is as wide as its widest cell and no report
// is held whole.
void ShowTree(const MaterialTree &tree, const ShowFilter &filter, const Style &style,
              ReportOutput &out) {
  std::vector<std::size_t> widths;
  Widen(widths, ShowHeader());
  ForEachTreeRow(tree, filter, style, false,
                 [&](const std::vector<TableCell> &cells) { Widen(widths, cells); });
  out << TableLine(ShowHeader(), widths);
  ForEachTreeRow(tree, filter, style, true, [&](const std::vector<TableCell> &cells) {
    out << TableLine(cells, widths);
  });
  out << kShowLegend;
}

// A path per line, for a filter that would leave holes in a drawn tree;
// the few lines kept are measured before they are written.
void ShowPaths(const MaterialTree &tree, const ShowFilter &filter, const Style &style,
               ReportOutput &out) {
  const Model &model = *tree.GetModel();
  std::vector<std::vector<TableCell>> table{ShowHeader()};
  ForEachKept(
      tree, filter,
      [&](const InstancePath &path, const std::string &, const Resolved &resolved) {
        table.push_back(ShowRow(model, path, model.PathText(path), resolved, style));
      });
  if (table.size() == 1)
    out << "No occurrence matches.\n";
  else
    out << Table(table) + kShowLegend;
}

// One occurrence per line: large models stay readable, and are never held
// as one JSON document in memory.
void ShowJson(const MaterialTree &tree, const ShowFilter &filter, ReportOutput &out) {
  const Model &model = *tree.GetModel();
  std::string header = "{\n  \"root\": ";
  AppendJsonString(header, model.references[model.root].name);
  out << header + ",\n  \"occurrences\": [";
  const char *separator = "\n    ";
  // One writer for every occurrence: each is a whole object, written after
  // its separator into the output's own text, without a copy.
  std::string &text = out.Pending();
  JsonWriter occurrence(text);
  ConnectionJson connections(model);
  // The reference and kind members of each reference, made when first met.
  std::vector<std::string> referenceMembers(model.references.size());
  // The shown connection, written once: it mostly ends here too.
  std::string shownText, otherText;
  ForEachKept(
      tree, filter,
      [&](const InstancePath &path, const std::string &, const Resolved &resolved) {
        const std::size_t referenceIndex = model.ReferenceAt(path);
        const Reference &reference = model.references[referenceIndex];
        text += separator;
        const std::string pathText = model.PathText(path);
        const PathAndText here{path, pathText};
        shownText.clear();
        connections.Append(shownText, resolved.shown.get(), here);
        std::string &members = referenceMembers[referenceIndex];
        if (members.empty()) {
          JsonWriter(members)
              .BeginObject()
              .Member("reference", reference.name)
              .Member("kind", model.KindOf(referenceIndex));
          members.erase(0, 1); // the object's inside
        }
        occurrence.BeginObject()
            .Member("path", pathText)
            .Member("name", model.OccurrenceName(path))
            .Written(members)
            .Key("shown")
            .Written(shownText);
        occurrence.Key("ends_here").BeginArray();
        // The stack read in place: no vector of them per occurrence.
        for (const ZOROmxSR<ZORBaseUnknown> &component : resolved.stack) {
          MaterialConnection *connection = MaterialConnection::From(component.get());
          if (!connection || !connection->EndsOn(path))
            continue;
          if (connection == resolved.shown.get()) {
            occurrence.Written(shownText);
            continue;
          }
          otherText.clear();
          connections.Append(otherText, connection, here);
          occurrence.Written(otherText);
        }
        occurrence.EndArray();
        if (model.IsHidden(path))
          occurrence.Key("hidden").Bool(true);
        occurrence.EndObject();
        out.WriteIfFull();
        separator = ",\n    ";
      });
  out << (*separator == ',' ? "\n  ]\n}\n" : "]\n}\n");
}

void ShowTsv(const MaterialTree &tree, const ShowFilter &filter, ReportOutput &out) {
  const Model &model = *tree.GetModel();
  out << TsvLine({"path", "material", "colour", "why"});
  ForEachKept(
      tree, filter,
      [&](const InstancePath &path, const std::string &, const Resolved &resolved) {
        const Material *material = MaterialOf(model, resolved.shown.get());
        out << TsvLine({model.PathText(path), material ? material->name : "-",
                        material ? ColourText(material->rgb) : "-",
                        Why(model, path, resolved)});
      });
}

// ---- stack ----------------------------------------------------------------

bool IsPart(OccurrenceValue &value) {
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
  if (connection.OfInstance())
    detail = "of instance " + InstanceName(model, connection) + " of " +
             model.references[connection.Source()].name + ", ";
  else if (connection.Kind() == ConnectionKind::Core)
    detail = "of reference " + model.references[connection.Source()].name + ", ";
  return detail + "ends on " + model.PathText(connection.EndsOn());
}

// The connections that apply, coverings first: where no core applies, the
// library ends its stack on a null element, left out here so that "no
// material" reads the same whether or not the tree has a node.
std::vector<MaterialConnection *> Applying(const Resolved &resolved) {
  std::vector<MaterialConnection *> connections;
  for (const auto &component : resolved.stack)
    if (MaterialConnection *connection = MaterialConnection::From(component.get()))
      connections.push_back(connection);
  return connections;
}

std::string StackTable(const Model &model,
                       const std::vector<MaterialConnection *> &connections,
                       const Style &style) {
  std::vector<std::vector<TableCell>> table;
  for (const MaterialConnection *connection : connections)
    table.push_back({PlainCell("  " + std::to_string(table.size() + 1)),
                     PlainCell(KindText(*connection)),
                     MaterialCell(&MaterialOf(model, *connection), style),
                     PlainCell(Detail(model, *connection))});
  return Table(table);
}

std::string StackText(const Model &model, const InstancePath &path,
                      const std::string &kind, const std::vector<std::string> &inContext,
                      const Resolved &resolved, const Style &style) {
  std::string text = "occurrence  " + Visible(Joined(inContext, " > ")) + " (" + kind +
                     ", reference " +
                     Visible(model.references[model.ReferenceAt(path)].name) + ")\n";
  const MaterialConnection *shown = MaterialConnection::From(resolved.shown.get());
  text += "shown       " +
          (shown ? Visible(MaterialOf(model, *shown).name) + " (" + KindText(*shown) +
                       ", " + Visible(Detail(model, *shown)) + ")"
                 : std::string("-")) +
          "\n";
  const std::vector<MaterialConnection *> connections = Applying(resolved);
  if (connections.empty())
    return text + "stack       none: no material connection reaches this occurrence\n";
  const bool core = connections.back()->Kind() == ConnectionKind::Core;
  return text + "stack       coverings from here up to the root, " +
         (core ? "then the core:\n" : "and no core:\n") +
         StackTable(model, connections, style);
}

std::string StackJson(const Model &model, const InstancePath &path,
                      const std::string &kind, const std::vector<std::string> &inContext,
                      const Resolved &resolved) {
  std::string text;
  JsonWriter json(text, 2);
  json.BeginObject()
      .Member("path", model.PathText(path))
      .Member("kind", kind)
      .Member("reference", model.references[model.ReferenceAt(path)].name)
      .Key("in_context")
      .BeginArray();
  for (const std::string &name : inContext)
    json.String(name);
  json.EndArray().Key("shown");
  WriteConnection(json, model, resolved.shown.get());
  json.Key("stack").BeginArray();
  for (MaterialConnection *connection : Applying(resolved))
    WriteConnection(json, model, connection);
  json.EndArray().EndObject();
  return text + "\n";
}

// ---- bare -----------------------------------------------------------------

// The assemblies that hold nothing but occurrences without material: an
// assembly is known to be one when the walk leaves it, so those are kept
// with their place and sorted.
class BareOccurrences {
public:
  explicit BareOccurrences(const Model &model) : _Model(model) {}

  void Visit(const InstancePath &path, bool bare) {
    CloseDownTo(path.size());
    const bool assembly = _Model.IsAssembly(_Model.ReferenceAt(path));
    _Open.push_back({path.size(), _Visited++, bare, assembly,
                     bare && assembly ? _Model.PathText(path) : std::string()});
  }

  void Finish() {
    CloseDownTo(0);
    std::sort(_Assemblies.begin(), _Assemblies.end());
    for (auto &[place, path] : _Assemblies)
      assemblies.push_back(std::move(path));
  }

  std::vector<std::string> assemblies;

private:
  struct Open {
    std::size_t depth;
    std::size_t place;
    bool nothingBelow; // this occurrence and all below it show no material
    bool assembly;
    std::string path;
  };

  // Leaves the occurrences at `depth` or deeper: the walk is past them.
  void CloseDownTo(std::size_t depth) {
    while (!_Open.empty() && _Open.back().depth >= depth) {
      Open left = std::move(_Open.back());
      _Open.pop_back();
      if (left.nothingBelow && left.assembly)
        _Assemblies.emplace_back(left.place, std::move(left.path));
      if (!_Open.empty())
        _Open.back().nothingBelow = _Open.back().nothingBelow && left.nothingBelow;
    }
  }

  const Model &_Model;
  std::vector<Open> _Open;
  std::size_t _Visited = 0;
  std::vector<std::pair<std::size_t, std::string>> _Assemblies;
};

const char *const kFullyMaterializedMeaning =
    "  (the library's rule: a node is fully materialised when it is decorated,\n"
    "  or when every son of its object has a node and each of those is fully\n"
    "  materialised; an undecorated node whose object has no sons counts as\n"
    "  fully materialised, though it shows no material)\n";

// Item `index` of a list of paths, as JSON array elements or text lines.
std::string ListItem(bool json, std::size_t index, const std::string &path) {
  if (!json)
    return "  " + Visible(path) + "\n";
  std::string item = index ? ",\n    " : "\n    ";
  AppendJsonString(item, path);
  return item;
}

// The paths as a JSON array on one line.
std::string CompactList(const std::vector<std::string> &paths) {
  std::string text;
  JsonWriter list(text);
  list.BeginArray();
  for (const std::string &path : paths)
    list.String(path);
  list.EndArray();
  return text;
}

std::string Listed(const std::vector<std::string> &paths) {
  std::string text;
  for (const std::string &path : paths)
    text += "  " + Visible(path) + "\n";
  return paths.empty() ? "  (none)\n" : text;
}

} // namespace

FoldedLine FoldedLineOf(const MaterialTree &tree, const InstancePath &path,
                        const Resolved &resolved) {
  const Model &model = *tree.GetModel();
  FoldedLine line{Why(model, path, resolved), "", {}};
  if (!model.HasSubObjects(model.ReferenceAt(path)))
    return line;
  PieceSummary pieces;
  ForEachOccurrence(
      tree, path,
      [&](const InstancePath &below, const std::string &, const Resolved &shown) {
        const Reference &piece = model.references[model.ReferenceAt(below)];
        if (piece.IsSubObject())
          pieces.Add(MaterialOf(model, shown.shown.get()), piece.kind);
      });
  pieces.Sort();
  const std::string summary = pieces.Text(Style{}).text;
  line.why = line.why.empty() ? summary : line.why + "; " + summary;
  line.material = pieces.Shown(Style{}).text;
  line.pieces = pieces.Materials();
  return line;
}

void ShowReport(const MaterialTree &tree, const ShowFilter &filter, const Style &style,
                ReportOutput &out) {
  switch (style.format) {
  case Format::Json:
    ShowJson(tree, filter, out);
    break;
  case Format::Tsv:
    ShowTsv(tree, filter, out);
    break;
  default:
    if (filter.Sparse())
      ShowPaths(tree, filter, style, out);
    else
      ShowTree(tree, filter, style, out);
  }
}

bool StackReport(const MaterialTree &tree, const std::string &pathText,
                 const Style &style, std::string &report, std::string &error) {
  const Model &model = *tree.GetModel();
  InstancePath path;
  if (!model.FindOccurrence(pathText, path, error))
    return false;
  report = StackReportAt(tree, path, style);
  return true;
}

std::string StackReportAt(const MaterialTree &tree, const InstancePath &path,
                          const Style &style) {
  const Model &model = *tree.GetModel();
  ZORMatCoreAndCoveringTree *node = tree.FindNode(path);
  ZOROmxSR<OccurrenceValue> value = OccurrenceValue::Make(tree.GetModel(), path);
  const std::string kind =
      IsPart(*value) ? model.KindOf(model.ReferenceAt(path)) : std::string("assembly");
  const std::vector<std::string> inContext = NamesInContext(*value, node);
  const Resolved resolved = MaterialTree::Resolve(node);
  return style.format == Format::Json
             ? StackJson(model, path, kind, inContext, resolved)
             : StackText(model, path, kind, inContext, resolved, style);
}

void BareReport(const MaterialTree &tree, const Style &style, ReportOutput &out) {
  const Model &model = *tree.GetModel();
  const bool json = style.format == Format::Json;
  out << (json ? "{\n  \"no_material\": [" : "Occurrences that show no material:\n");
  BareOccurrences bare(model);
  std::size_t listed = 0;
  ForEachOccurrence(
      tree, {},
      [&](const InstancePath &path, const std::string &, const Resolved &resolved) {
        // A part with sub-objects shows what they show: they are listed.
        const bool bareHere =
            !resolved.shown && !model.HasSubObjects(model.ReferenceAt(path));
        bare.Visit(path, !resolved.shown);
        if (bareHere)
          out << ListItem(json, listed++, model.PathText(path));
      });
  bare.Finish();
  const bool full = tree.Root()->IsFullyMaterialized() != 0;
  if (json) {
    out << (listed ? "\n  ],\n" : "],\n");
    out << "  \"assemblies_with_nothing_else\": " + CompactList(bare.assemblies) +
               ",\n  \"IsFullyMaterialized\": " + (full ? "true" : "false") + "\n}\n";
    return;
  }
  out << (listed ? "" : "  (none)\n");
  out << "Assemblies that hold nothing but occurrences without material:\n" +
             Listed(bare.assemblies) + "The library's IsFullyMaterialized at the root: " +
             (full ? "yes\n" : "no\n") + kFullyMaterializedMeaning;
}

} // namespace matvisu
