#include "view/View.h"

#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/MaterialConnection.h"
#include "client/Reports.h"
#include "view/PageParts.h"

namespace matvisu {
namespace {

using Json = nlohmann::ordered_json;

// Each three bytes become four digits of six bits; a short last group is padded with '='. The
// single byte 77 gives digits 19 and 16, so "TQ==".
std::string Base64(const std::string &bytes) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    // Without the cast, a byte above 127 could be negative where char is signed, and its sign bits
    // would spoil the rest of the group.
    std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
    if (left > 1)
      group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (left > 2)
      group |= static_cast<unsigned char>(bytes[at + 2]);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

// '<' is only ever inside a string of the JSON text, where \u003c means it.
std::string WithoutLessThan(const std::string &json) {
  std::string text;
  text.reserve(json.size());
  for (char character : json)
    if (character == '<')
      text += "\\u003c";
    else
      text += character;
  return text;
}

bool Covers(const std::string &top, const std::string &path) {
  return top.empty() || top == "/" || top == path ||
         (path.size() > top.size() && path.compare(0, top.size(), top) == 0 &&
          path[top.size()] == '/');
}

// The colour shown at `pathText` of `tree`'s model; "-" for none, "" when
// the model has no such occurrence.
std::string ColourAt(const MaterialTree &tree, const std::string &pathText) {
  InstancePath path;
  std::string error;
  if (!tree.GetModel()->FindOccurrence(pathText.empty() ? "/" : pathText, path, error))
    return "";
  const MaterialConnection *shown =
      MaterialConnection::From(MaterialTree::Resolve(tree.FindNode(path)).shown.get());
  return shown ? ColourText(tree.GetModel()->materials[shown->Material()].rgb) : "-";
}

// "line 2: cover wheel red", the last edit that changed the tree at `path`
// or above it, when the edits changed its colour; null otherwise.
Json EditAt(const ViewEdits &edits, const std::string &path, const std::string &colour) {
  if (!edits.before || ColourAt(*edits.before, path) == colour)
    return nullptr;
  for (auto edit = edits.applied.rbegin(); edit != edits.applied.rend(); ++edit)
    for (const std::string &top : edit->changedBelow)
      if (Covers(top, path))
        return "line " + std::to_string(edit->edit.line) + ": " + edit->edit.text;
  return nullptr;
}

// The stack reports of a page, each kept once: a report is written as
// pieces of text and places where the occurrence's path (0) or its names
// from the root joined by " > " (1) go back in, so that the occurrences of
// a part used many times share one.
class StackTemplates {
public:
  std::size_t Add(const std::string &report, const std::string &path,
                  const std::string &names) {
    Json pieces = Json::array();
    std::string text;
    for (std::size_t at = 0; at < report.size();) {
      const int put = Starts(report, at, names) ? 1 : Starts(report, at, path) ? 0 : -1;
      if (put < 0) {
        text += report[at++];
        continue;
      }
      if (!text.empty())
        pieces.push_back(std::move(text));
      text.clear();
      pieces.push_back(put);
      at += put ? names.size() : path.size();
    }
    if (!text.empty())
      pieces.push_back(std::move(text));
    // As the page is written: reports alike but for bytes that are no UTF-8 show alike.
    const auto [known, added] = _Index.emplace(
        pieces.dump(-1, ' ', false, Json::error_handler_t::replace), _Templates.size());
    if (added)
      _Templates.push_back(std::move(pieces));
    return known->second;
  }

  Json &Templates() { return _Templates; }

private:
  static bool Starts(const std::string &report, std::size_t at,
                     const std::string &piece) {
    return !piece.empty() && report.compare(at, piece.size(), piece) == 0;
  }

  std::map<std::string, std::size_t> _Index;
  Json _Templates = Json::array();
};

Json ColourOrNull(const Material *material) {
  return material ? Json(ColourText(material->rgb)) : Json(nullptr);
}

// The occurrence's line; what is mostly the same (no kind, not hidden, no
// edit) is left out.
Json OccurrenceJson(const MaterialTree &tree, const InstancePath &path,
                    const Resolved &resolved, std::size_t parent, std::size_t stack,
                    const ViewEdits &edits) {
  const Model &model = *tree.GetModel();
  const MaterialConnection *shown = MaterialConnection::From(resolved.shown.get());
  const Material *material = shown ? &model.materials[shown->Material()] : nullptr;
  const FoldedLine line = FoldedLineOf(tree, path, resolved);
  const Reference &reference = model.references[model.ReferenceAt(path)];
  Json json = {{"key", PathKey(path)},
               {"name", model.OccurrenceName(path)},
               {"path", model.PathText(path)},
               {"reference", reference.name},
               {"parent", path.empty() ? Json(nullptr) : Json(parent)},
               {"material", material ? Json(material->name) : Json(nullptr)},
               {"colour", ColourOrNull(material)},
               {"why", line.why},
               {"stack", stack}};
  // A sub-object's kind ("face", "rest", ...).
  if (!reference.kind.empty())
    json["kind"] = reference.kind;
  if (model.IsHidden(path))
    json["hidden"] = true;
  // A part whose sub-objects its line sums up, as `show` does.
  if (!line.pieces.empty()) {
    Json colours = Json::array();
    for (const Material *piece : line.pieces)
      colours.push_back(ColourOrNull(piece));
    json["folded"] = {{"material", line.material}, {"colours", std::move(colours)}};
  }
  Json edit = EditAt(edits, model.PathText(path),
                     material ? ColourText(material->rgb) : std::string("-"));
  if (!edit.is_null())
    json["edit"] = std::move(edit);
  return json;
}

} // namespace

std::string ViewData(const MaterialTree &tree, const ViewEdits &edits) {
  Json occurrences = Json::array();
  StackTemplates stacks;
  std::vector<std::size_t> lastAtDepth; // the occurrence last met at each depth
  std::vector<std::string> names;       // from the root, joined by " > "
  ForEachOccurrence(
      tree, {},
      [&](const InstancePath &path, const std::string &, const Resolved &resolved) {
        lastAtDepth.resize(path.size() + 1);
        lastAtDepth[path.size()] = occurrences.size();
        names.resize(path.size() + 1);
        const std::string name = tree.GetModel()->OccurrenceName(path);
        names[path.size()] = path.empty() ? name : names[path.size() - 1] + " > " + name;
        const std::size_t stack =
            stacks.Add(StackReportAt(tree, path, Style{}),
                       tree.GetModel()->PathText(path), names[path.size()]);
        occurrences.push_back(OccurrenceJson(
            tree, path, resolved, path.empty() ? 0 : lastAtDepth[path.size() - 1], stack,
            edits));
      });
  const Json data = {{"title", tree.GetModel()->references[tree.GetModel()->root].name},
                     {"stacks", std::move(stacks.Templates())},
                     {"occurrences", std::move(occurrences)}};
  // Names come from files others made: bytes that are no UTF-8 show as
  // U+FFFD rather than failing the page.
  return WithoutLessThan(data.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string ViewPage(const MaterialTree &tree, const std::string &glb,
                     const ViewEdits &edits) {
  return std::string(kPageBeforeData) +
         "<script type=\"application/json\" id=\"matvisu-data\">" +
         ViewData(tree, edits) +
         "</script>\n<script type=\"application/octet-stream\" id=\"matvisu-glb\">" +
         Base64(glb) + "</script>\n" + kPageAfterData;
}

} // namespace matvisu
