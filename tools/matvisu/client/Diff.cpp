#include "client/Diff.h"

#include <unordered_map>

#include "client/MaterialConnection.h"

namespace matvisu {
namespace {

// One occurrence of a model, in the order of a depth-first walk.
struct Entry {
  std::size_t depth;
  std::string name; // the instance's name; empty for the root
  std::size_t reference;
  ZOROmxSR<ZORBaseUnknown> shown;
  std::string why;
  bool hidden;
  std::size_t end = 0; // one past the last entry of its subtree
};

struct Walked {
  const Model &model;
  std::vector<Entry> entries;

  const Material *ShownMaterial(const Entry &entry) const {
    const MaterialConnection *connection = MaterialConnection::From(entry.shown.get());
    return connection ? &model.materials[connection->Material()] : nullptr;
  }
};

Walked Walk(const MaterialTree &tree) {
  Walked walked{*tree.GetModel(), {}};
  ForEachOccurrence(
      tree, {},
      [&](const InstancePath &path, const std::string &, const Resolved &resolved) {
        walked.entries.push_back(
            {path.size(), path.empty() ? "" : walked.model.OccurrenceName(path),
             walked.model.ReferenceAt(path), resolved.shown,
             Why(walked.model, path, resolved), walked.model.IsHidden(path)});
      });
  // A subtree ends where the next entry is no deeper than its top.
  std::vector<std::size_t> open;
  for (std::size_t index = 0; index <= walked.entries.size(); ++index) {
    const std::size_t depth =
        index < walked.entries.size() ? walked.entries[index].depth : 0;
    while (!open.empty() && walked.entries[open.back()].depth >= depth) {
      walked.entries[open.back()].end = index;
      open.pop_back();
    }
    open.push_back(index);
  }
  return walked;
}

std::vector<std::size_t> Sons(const Walked &walked, std::size_t index) {
  std::vector<std::size_t> sons;
  for (std::size_t son = index + 1; son < walked.entries[index].end;
       son = walked.entries[son].end)
    sons.push_back(son);
  return sons;
}

std::string SonPath(const std::string &father, const std::string &name) {
  return father == "/" ? name : father + "/" + name;
}

// A hidden occurrence is not displayed: hiding one changes what is shown,
// whatever its material.
enum class Change { Changed, Removed, Added, Hidden, Unhidden };

const char *ChangeName(Change change) {
  switch (change) {
  case Change::Changed:
    return "changed";
  case Change::Removed:
    return "removed";
  case Change::Added:
    return "added";
  case Change::Hidden:
    return "hidden";
  default:
    return "unhidden";
  }
}

struct Difference {
  Change change;
  std::string path;
  const Entry *older; // null when added
  const Entry *newer; // null when removed
  /// The side whose part stands in for a sub-object it lacks: null, or
  /// `older` or `newer`.
  const Entry *standIn = nullptr;
};

bool SameLook(const Material *one, const Material *other) {
  if (!one || !other)
    return one == other;
  return one->name == other->name && one->rgb == other->rgb;
}

// Walks both models together, matching sons as `match` says: each
// occurrence is visited once, whatever its depth.
class Comparison {
public:
  Comparison(const Walked &older, const Walked &newer, DiffMatch match)
      : _Older(older), _Newer(newer), _Match(match) {}

  std::vector<Difference> Run() {
    Compare(0, 0, "/");
    return std::move(_Differences);
  }

  const Walked &Older() const { return _Older; }
  const Walked &Newer() const { return _Newer; }

private:
  void Compare(std::size_t older, std::size_t newer, const std::string &path) {
    const Entry &before = _Older.entries[older];
    const Entry &after = _Newer.entries[newer];
    if (before.hidden != after.hidden)
      _Differences.push_back(
          {after.hidden ? Change::Hidden : Change::Unhidden, path, &before, &after});
    else if (!SameLook(_Older.ShownMaterial(before), _Newer.ShownMaterial(after)))
      _Differences.push_back({Change::Changed, path, &before, &after});
    const std::vector<std::size_t> olderSons = Sons(_Older, older);
    const std::vector<std::size_t> newerSons = Sons(_Newer, newer);
    const std::vector<std::string> olderKeys = Keys(_Older, olderSons);
    const std::vector<std::string> newerKeys = Keys(_Newer, newerSons);
    // The usual case, sons in the same order: no look-up is needed.
    if (olderKeys == newerKeys) {
      for (std::size_t index = 0; index < olderSons.size(); ++index)
        Compare(olderSons[index], newerSons[index],
                SonPath(path, _Older.entries[olderSons[index]].name));
      return;
    }
    std::unordered_map<std::string, std::size_t> byKey;
    for (std::size_t index = 0; index < newerSons.size(); ++index)
      byKey.emplace(newerKeys[index], newerSons[index]);
    for (std::size_t index = 0; index < olderSons.size(); ++index) {
      const std::size_t son = olderSons[index];
      const std::string sonPath = SonPath(path, _Older.entries[son].name);
      auto match = byKey.find(olderKeys[index]);
      if (match == byKey.end()) {
        if (!ShownByPart(son, newer, sonPath, Change::Removed))
          Only(_Older, son, sonPath, Change::Removed);
        continue;
      }
      Compare(son, match->second, sonPath);
      byKey.erase(match);
    }
    for (std::size_t index = 0; index < newerSons.size(); ++index) {
      const std::string sonPath = SonPath(path, _Newer.entries[newerSons[index]].name);
      if (byKey.count(newerKeys[index]) &&
          !ShownByPart(newerSons[index], older, sonPath, Change::Added))
        Only(_Newer, newerSons[index], sonPath, Change::Added);
    }
  }

  // A face (or any sub-object) that the other model's part does not hold as
  // an object of its own is in that part's shape all the same, and shows
  // what the part's rest, or the part, shows: a change where that differs,
  // neither a removal nor an addition. False when `son` is no sub-object.
  // `change` says which model has it: Removed, the older one.
  bool ShownByPart(std::size_t son, std::size_t otherPart, const std::string &path,
                   Change change) {
    const bool older = change == Change::Removed;
    const Walked &walked = older ? _Older : _Newer;
    const Walked &other = older ? _Newer : _Older;
    const Entry &piece = walked.entries[son];
    if (!walked.model.references[piece.reference].IsSubObject())
      return false;
    const Entry *standIn = &other.entries[otherPart];
    for (std::size_t brother : Sons(other, otherPart))
      if (other.model.references[other.entries[brother].reference].kind == "rest")
        standIn = &other.entries[brother];
    if (!SameLook(walked.ShownMaterial(piece), other.ShownMaterial(*standIn)))
      _Differences.push_back({Change::Changed, path, older ? &piece : standIn,
                              older ? standIn : &piece, standIn});
    return true;
  }

  // What matches the sons `sons` of one occurrence with the other model's:
  // their names, or their references' names with their rank among the
  // brothers of the same reference.
  std::vector<std::string> Keys(const Walked &walked,
                                const std::vector<std::size_t> &sons) const {
    std::vector<std::string> keys;
    std::unordered_map<std::size_t, std::size_t> seen; // reference -> brothers so far
    for (std::size_t son : sons) {
      const Entry &entry = walked.entries[son];
      // A part's sub-objects are matched through it: by their names.
      if (_Match == DiffMatch::Name ||
          walked.model.references[entry.reference].IsSubObject()) {
        keys.push_back(entry.name);
        continue;
      }
      keys.push_back(walked.model.references[entry.reference].name + '\0' +
                     std::to_string(seen[entry.reference]++));
    }
    return keys;
  }

  // Every occurrence of the subtree at `top`, which one model alone has.
  void Only(const Walked &walked, std::size_t top, const std::string &path,
            Change change) {
    const Entry &entry = walked.entries[top];
    _Differences.push_back({change, path, change == Change::Removed ? &entry : nullptr,
                            change == Change::Added ? &entry : nullptr});
    for (std::size_t son : Sons(walked, top))
      Only(walked, son, SonPath(path, walked.entries[son].name), change);
  }

  const Walked &_Older;
  const Walked &_Newer;
  DiffMatch _Match;
  std::vector<Difference> _Differences;
};

// Why the newer model shows what it shows; for a sub-object its part
// stands in for, why an object below the part would show it.
std::string WhyNew(const Comparison &comparison, const Difference &difference) {
  if (!difference.newer)
    return "";
  if (difference.standIn != difference.newer)
    return difference.newer->why;
  return WhyFromAbove(comparison.Newer().model, difference.newer->shown.get());
}

// The material `entry` shows; null for none, or when there is no entry.
const Material *Shown(const Walked &walked, const Entry *entry) {
  return entry ? walked.ShownMaterial(*entry) : nullptr;
}

std::string Text(const Comparison &comparison, const std::vector<Difference> &differences,
                 const Style &style) {
  if (differences.empty())
    return "No occurrence shows another material.\n";
  std::vector<std::vector<TableCell>> table{{PlainCell("CHANGE"), PlainCell("OCCURRENCE"),
                                             PlainCell("OLD"), PlainCell("NEW"),
                                             PlainCell("WHY")}};
  for (const Difference &difference : differences) {
    const Material *before = Shown(comparison.Older(), difference.older);
    const Material *after = Shown(comparison.Newer(), difference.newer);
    // The same name in another colour would otherwise read as no change.
    const bool recoloured = difference.change == Change::Changed && before && after &&
                            before->name == after->name;
    auto material = [&](const Material *shown, const Entry *entry) {
      TableCell cell = entry ? MaterialCell(shown, style) : PlainCell("");
      if (recoloured) {
        const std::string colour = " (" + ColourText(shown->rgb) + ")";
        cell.text += colour;
        cell.width += colour.size();
      }
      return cell;
    };
    table.push_back({PlainCell(ChangeName(difference.change)), PlainCell(difference.path),
                     material(before, difference.older),
                     material(after, difference.newer),
                     PlainCell(WhyNew(comparison, difference))});
  }
  return Table(table);
}

std::string JsonText(const Comparison &comparison,
                     const std::vector<Difference> &differences) {
  std::string text;
  JsonWriter json(text, 2);
  json.BeginObject().Key("changes").BeginArray();
  for (const Difference &difference : differences) {
    json.BeginObject()
        .Member("change", ChangeName(difference.change))
        .Member("path", difference.path);
    if (difference.older)
      WriteConnection(json.Key("old"), comparison.Older().model,
                      difference.older->shown.get());
    if (difference.newer)
      WriteConnection(json.Key("new"), comparison.Newer().model,
                      difference.newer->shown.get());
    json.EndObject();
  }
  json.EndArray().EndObject();
  return text + "\n";
}

std::string Tsv(const Comparison &comparison,
                const std::vector<Difference> &differences) {
  std::string text =
      TsvLine({"change", "path", "old", "old colour", "new", "new colour", "why"});
  // An occurrence that a model lacks has empty fields; one without material
  // has "-".
  auto fields = [](const Material *shown,
                   const Entry *entry) -> std::vector<std::string> {
    if (!entry)
      return {"", ""};
    return {shown ? shown->name : "-", shown ? ColourText(shown->rgb) : "-"};
  };
  for (const Difference &difference : differences) {
    std::vector<std::string> line{ChangeName(difference.change), difference.path};
    for (std::string &field :
         fields(Shown(comparison.Older(), difference.older), difference.older))
      line.push_back(std::move(field));
    for (std::string &field :
         fields(Shown(comparison.Newer(), difference.newer), difference.newer))
      line.push_back(std::move(field));
    line.push_back(WhyNew(comparison, difference));
    text += TsvLine(line);
  }
  return text;
}

} // namespace

bool DiffReport(const MaterialTree &older, const MaterialTree &newer, const Style &style,
                std::string &report, DiffMatch match) {
  const Walked olderWalk = Walk(older);
  const Walked newerWalk = Walk(newer);
  Comparison comparison(olderWalk, newerWalk, match);
  const std::vector<Difference> differences = comparison.Run();
  switch (style.format) {
  case Format::Json:
    report = JsonText(comparison, differences);
    break;
  case Format::Tsv:
    report = Tsv(comparison, differences);
    break;
  default:
    report = Text(comparison, differences, style);
  }
  return !differences.empty();
}

} // namespace matvisu
