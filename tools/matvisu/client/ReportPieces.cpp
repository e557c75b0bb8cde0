#include "client/ReportPieces.h"

#include <algorithm>
#include <cstdio>

#include "client/Progress.h"
#include "client/TerminalText.h"

namespace matvisu {
namespace {

const char *const kCoreMark = "\u25cf";     // ●
const char *const kOwnCoreMark = "\u25c9";  // ◉
const char *const kCoveringMark = "\u25c6"; // ◆

// One occurrence met by a walk: its path, its reference, its name as the
// tree draws it and its node (null when the tree has none).
struct Visited {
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
                     bool hidden, const std::string &sonIndent, Visit &visit) {
  Progress::Advance();
  visit(Visited{path, reference, drawn, node});
  const std::vector<Instance> &instances = model.references[reference].instances;
  if (instances.empty())
    return;
  const std::vector<ZORMatCoreAndCoveringTree *> sons =
      MaterialTree::SonNodes(node, instances.size());
  // The indents below the sons, made once per node rather than per son.
  const std::string belowSon = sonIndent + "\u2502  ", belowLast = sonIndent + "   ";
  std::string sonDrawn;
  for (std::size_t instance = 0; instance < instances.size(); ++instance) {
    const bool last = instance + 1 == instances.size();
    const bool sonHidden = hidden || instances[instance].hidden;
    sonDrawn.assign(sonIndent)
        .append(last ? "\u2514\u2500 " : "\u251c\u2500 ")
        .append(instances[instance].name)
        .append(sonHidden ? kHiddenMark : "");
    path.push_back(instance);
    WalkOccurrences(model, path, instances[instance].reference, sonDrawn, sons[instance],
                    sonHidden, last ? belowLast : belowSon, visit);
    path.pop_back();
  }
}

template <class Visit> void WalkOccurrences(const MaterialTree &tree, Visit visit) {
  const Model &model = *tree.GetModel();
  InstancePath path;
  WalkOccurrences(model, path, model.root, model.references[model.root].name, tree.Root(),
                  false, "", visit);
}

} // namespace

const char *KindName(ConnectionKind kind) {
  return kind == ConnectionKind::Core ? "core" : "covering";
}

// Text reports tell an instance's own core from its reference's; JSON has
// the instance's member for that.
const char *TextKind(const MaterialConnection &connection) {
  return connection.OfInstance() ? "own core" : KindName(connection.Kind());
}

const char *TextMark(const MaterialConnection &connection) {
  if (connection.OfInstance())
    return kOwnCoreMark;
  return connection.Kind() == ConnectionKind::Core ? kCoreMark : kCoveringMark;
}

std::string KindText(const MaterialConnection &connection) {
  return std::string(TextMark(connection)) + " " + TextKind(connection);
}

const Material &MaterialOf(const Model &model, const MaterialConnection &connection) {
  return model.materials[connection.Material()];
}

// The instance that carries a core of one instance.
const std::string &InstanceName(const Model &model,
                                const MaterialConnection &connection) {
  return model.references[connection.Source()].instances[*connection.OfInstance()].name;
}

// The material the connection puts on its occurrence; null for none.
const Material *MaterialOf(const Model &model, ZORBaseUnknown *component) {
  const MaterialConnection *connection = MaterialConnection::From(component);
  return connection ? &MaterialOf(model, *connection) : nullptr;
}

// The connections of the stack that end on the occurrence itself.
std::vector<MaterialConnection *> EndingHere(const InstancePath &path,
                                             const Resolved &resolved) {
  std::vector<MaterialConnection *> here;
  for (const auto &component : resolved.stack) {
    MaterialConnection *connection = MaterialConnection::From(component.get());
    if (connection && connection->EndsOn(path))
      here.push_back(connection);
  }
  return here;
}

// Widens `widths` to hold each cell of `row`.
void Widen(std::vector<std::size_t> &widths, const std::vector<TableCell> &row) {
  widths.resize(std::max(widths.size(), row.size()), 0);
  for (std::size_t column = 0; column < row.size(); ++column)
    widths[column] = std::max(widths[column], row[column].width);
}

// One line of a table: every column but the last padded to its width; two
// spaces between columns.
std::string TableLine(const std::vector<TableCell> &row,
                      const std::vector<std::size_t> &widths) {
  std::string line;
  for (std::size_t column = 0; column < row.size(); ++column) {
    line += row[column].text;
    if (column + 1 < row.size())
      line += std::string(widths[column] - row[column].width + 2, ' ');
  }
  line.erase(line.find_last_not_of(' ') + 1);
  return line + "\n";
}

ReportOutput::ReportOutput(std::FILE *file) : _File(file) {}

ReportOutput &ReportOutput::operator<<(const std::string &text) {
  _Text += text;
  WriteIfFull();
  return *this;
}

void ReportOutput::WriteIfFull() {
  if (_Text.size() >= kChunk)
    Write();
}

bool ReportOutput::Finish() {
  Write();
  if (!_Failed && std::fflush(_File) != 0)
    _Failed = true;
  return !_Failed;
}

void ReportOutput::Write() {
  if (!_Failed && std::fwrite(_Text.data(), 1, _Text.size(), _File) != _Text.size())
    _Failed = true;
  _Text.clear();
}

void ForEachOccurrence(const MaterialTree &tree, const InstancePath &start,
                       const OccurrenceVisit &visit) {
  const Model &model = *tree.GetModel();
  Resolved resolved; // one for the walk, so that its stack is made once
  auto resolve = [&](const Visited &visited) {
    MaterialTree::Resolve(visited.node, resolved);
    visit(visited.path, visited.drawn, resolved);
  };
  InstancePath path = start;
  const bool hidden = model.IsHidden(start);
  WalkOccurrences(
      model, path, model.ReferenceAt(start),
      (start.empty() ? model.references[model.root].name : model.PathText(start)) +
          (hidden ? kHiddenMark : ""),
      tree.FindNode(start), hidden, "", resolve);
}

std::string Why(const Model &model, const InstancePath &path, const Resolved &resolved) {
  const MaterialConnection *shown = MaterialConnection::From(resolved.shown.get());
  std::string why;
  if (shown && shown->EndsOn(path))
    why = KindText(*shown);
  else
    why = WhyFromAbove(model, resolved.shown.get());
  std::string losers;
  for (const MaterialConnection *connection : EndingHere(path, resolved))
    if (connection != shown)
      losers += (losers.empty() ? "" : ", ") + std::string(TextMark(*connection)) + " " +
                MaterialOf(model, *connection).name;
  return losers.empty() ? why : why + ", over " + losers;
}

std::string WhyFromAbove(const Model &model, ZORBaseUnknown *shown) {
  const MaterialConnection *connection = MaterialConnection::From(shown);
  if (!connection)
    return "";
  return std::string("\u2191 ") + TextKind(*connection) + " of " +
         model.PathText(connection->EndsOn());
}

namespace {

// A connection's members but its ends_on, its object left open.
void WriteConnectionHead(JsonWriter &json, const Model &model,
                         const MaterialConnection &connection) {
  const Material &material = MaterialOf(model, connection);
  json.BeginObject()
      .Member("kind", KindName(connection.Kind()))
      .Member("material", material.name)
      .Member("colour", ColourText(material.rgb));
  if (connection.OfInstance())
    json.Key("instance")
        .BeginObject()
        .Member("of", model.references[connection.Source()].name)
        .Member("name", InstanceName(model, connection))
        .EndObject();
  else if (connection.Kind() == ConnectionKind::Core)
    json.Member("reference", model.references[connection.Source()].name);
}

} // namespace

void WriteConnection(JsonWriter &json, const Model &model, ZORBaseUnknown *component) {
  const MaterialConnection *connection = MaterialConnection::From(component);
  if (!connection) {
    json.Null();
    return;
  }
  WriteConnectionHead(json, model, *connection);
  json.Member("ends_on", model.PathText(connection->EndsOn())).EndObject();
}

void ConnectionJson::Append(std::string &out, ZORBaseUnknown *component,
                            const PathAndText &here) {
  const MaterialConnection *connection = MaterialConnection::From(component);
  if (!connection) {
    out += "null";
    return;
  }
  const std::optional<std::size_t> instance = connection->OfInstance();
  const Head key{connection->Kind(), connection->Source(), instance ? *instance + 1 : 0};
  auto head = _Heads.find(key);
  if (head == _Heads.end()) {
    std::string text;
    JsonWriter json(text);
    WriteConnectionHead(json, _Model, *connection);
    head = _Heads.emplace(key, std::move(text)).first;
  }
  out += head->second;
  out += ",\"ends_on\":";
  if (connection->EndsOn(here.path))
    AppendJsonString(out, here.text);
  else
    AppendJsonString(out, _Model.PathText(connection->EndsOn()));
  out += '}';
}

// Written digit by digit: a report writes one per occurrence.
std::string ColourText(std::uint32_t rgb) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "#000000";
  for (std::size_t digit = 6; digit > 0; --digit, rgb >>= 4)
    text[digit] = kHex[rgb & 0xF];
  return text;
}

TableCell PlainCell(const std::string &text) {
  std::string visible = Visible(text);
  const std::size_t width = DisplayWidth(visible);
  return {std::move(visible), width};
}

TableCell MaterialCell(const Material *material, const Style &style) {
  if (!material)
    return PlainCell("-");
  TableCell name = PlainCell(material->name);
  if (!style.colour)
    return name;
  return {Swatch(material->rgb, style.trueColour) + " " + name.text, 3 + name.width};
}

std::string Table(const std::vector<std::vector<TableCell>> &rows) {
  std::vector<std::size_t> widths;
  for (const auto &row : rows)
    Widen(widths, row);
  std::string text;
  for (const auto &row : rows)
    text += TableLine(row, widths);
  return text;
}

std::string TsvLine(const std::vector<std::string> &fields) {
  std::string line;
  for (const std::string &field : fields)
    line += (line.empty() ? "" : "\t") + Visible(field);
  return line + "\n";
}
} // namespace matvisu
