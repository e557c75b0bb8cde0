/*
 * Compares what two material trees show, occurrence by occurrence, and renders the differences as
 * a table, JSON or TSV. Each tree is walked once into two parallel lists: what every occurrence
 * shows, and an outline of names and depths. The matcher pairs the outlines and calls back with
 * indexes to ask whether two occurrences look the same. The differences it returns carry indexes
 * into the same lists, from which the renderers fetch materials and reasons. The walks hold
 * references to the models, so both trees must stay alive until the report is written.
 */
#include "client/Diff.h"

#include "client/MaterialConnection.h"

namespace matvisu {
namespace {

// What one occurrence of a model shows, beside its place in the walk.
struct Entry {
  ZOROmxSR<ZORBaseUnknown> shown;
  std::string why;
};

// `entries[i]` and `outline[i]` describe the same occurrence. Indexes found by matching the
// outlines are used on the entries, so neither list may be reordered or filtered alone.
struct Walked {
  const Model &model;
  std::vector<Entry> entries;
  std::vector<OutlineEntry> outline;

  // Null when the occurrence shows no material. The connection holds an index into this model's
  // own materials, so it must not be looked up in the other model's list.
  const Material *ShownMaterial(const Entry &entry) const {
    const MaterialConnection *connection = MaterialConnection::From(entry.shown.get());
    return connection ? &model.materials[connection->Material()] : nullptr;
  }
};

Walked Walk(const MaterialTree &tree) {
  Walked walked{*tree.GetModel(), {}, {}};
  ForEachOccurrence(
      tree, {},
      [&](const InstancePath &path, const std::string &, const Resolved &resolved) {
        const Model &model = walked.model;
        const Reference &reference = model.references[model.ReferenceAt(path)];
        // The reason is worked out during the walk, while the path and the full resolved stack are
        // at hand; afterwards only the shown component is kept.
        walked.entries.push_back({resolved.shown, Why(model, path, resolved)});
        // The root has an empty path, so it enters at depth 0 with an empty name; an occurrence
        // two instances down enters at depth 2.
        walked.outline.push_back(
            {path.size(), path.empty() ? "" : model.OccurrenceName(path), reference.name,
             model.IsHidden(path), reference.IsSubObject(), reference.kind == "rest"});
      });
  // Runs after the walk, when the outline holds every occurrence.
  CloseSubtrees(walked.outline);
  return walked;
}

// Compares by name and colour, since pointers and indexes from two models say nothing about
// equality. Two occurrences without material look the same; one with and one without do not. A
// material "red" that goes from #ff0000 to #ee0000 counts as a change.
bool SameLook(const Material *one, const Material *other) {
  if (!one || !other)
    return one == other;
  return one->name == other->name && one->rgb == other->rgb;
}

// Both walks, and what each occurrence they differ on is in each.
struct Comparison {
  // Only references are held, so both walks must outlive the comparison. The lookups below give
  // null when the occurrence is missing from that model, which the renderers tell apart from an
  // entry that shows no material.
  const Walked &older;
  const Walked &newer;

  const Entry *Older(const Difference &difference) const {
    return difference.older ? &older.entries[*difference.older] : nullptr;
  }
  const Entry *Newer(const Difference &difference) const {
    return difference.newer ? &newer.entries[*difference.newer] : nullptr;
  }
};

// Why the newer model shows what it shows; for a sub-object its part
// stands in for, why an object below the part would show it.
std::string WhyNew(const Comparison &comparison, const Difference &difference) {
  const Entry *newer = comparison.Newer(difference);
  if (!newer)
    return "";
  // With the newer side standing in, the entry belongs to the part, so its stored reason would
  // explain the part and not the sub-object.
  if (difference.standIn != StandIn::Newer)
    return newer->why;
  return WhyFromAbove(comparison.newer.model, newer->shown.get());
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
    const Material *before = Shown(comparison.older, comparison.Older(difference));
    const Material *after = Shown(comparison.newer, comparison.Newer(difference));
    // The same name in another colour would otherwise read as no change.
    const bool recoloured = difference.change == Change::Changed && before && after &&
                            before->name == after->name;
    // A null entry gives a blank cell, while an entry without material still goes through
    // MaterialCell. `recoloured` is true only when both materials exist, so reading the colour
    // from `shown` needs no further check.
    auto material = [&](const Material *shown, const Entry *entry) {
      TableCell cell = entry ? MaterialCell(shown, style) : PlainCell("");
      if (recoloured) {
        const std::string colour = " (" + ColourText(shown->rgb) + ")";
        cell.text += colour;
        // The cell's width is stored apart from its text, so both must grow together or the
        // table's columns would no longer line up.
        cell.width += colour.size();
      }
      return cell;
    };
    table.push_back({PlainCell(ChangeName(difference.change)), PlainCell(difference.path),
                     material(before, comparison.Older(difference)),
                     material(after, comparison.Newer(difference)),
                     PlainCell(WhyNew(comparison, difference))});
  }
  return Table(table);
}

// A missing "old" or "new" key means that model lacks the occurrence; one that is there without a
// material still gets its key. ApplyReport parses this text and reads the "changes" array by name,
// so that key must stay.
std::string JsonText(const Comparison &comparison,
                     const std::vector<Difference> &differences) {
  std::string text;
  JsonWriter json(text, 2);
  json.BeginObject().Key("changes").BeginArray();
  for (const Difference &difference : differences) {
    json.BeginObject()
        .Member("change", ChangeName(difference.change))
        .Member("path", difference.path);
    if (const Entry *older = comparison.Older(difference))
      WriteConnection(json.Key("old"), comparison.older.model, older->shown.get());
    if (const Entry *newer = comparison.Newer(difference))
      WriteConnection(json.Key("new"), comparison.newer.model, newer->shown.get());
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
  // Each line has seven fields in the header's order: change and path, two for the old side, two
  // for the new side, then the reason. The pairs are filled even when blank, so an added
  // occurrence keeps its new material in the fifth column.
  for (const Difference &difference : differences) {
    std::vector<std::string> line{ChangeName(difference.change), difference.path};
    const Entry *older = comparison.Older(difference);
    const Entry *newer = comparison.Newer(difference);
    for (std::string &field : fields(Shown(comparison.older, older), older))
      line.push_back(std::move(field));
    for (std::string &field : fields(Shown(comparison.newer, newer), newer))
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
  const Comparison comparison{olderWalk, newerWalk};
  // The matcher sees only outlines; the callback turns its index pairs into entries, each looked
  // up in its own walk.
  const std::vector<Difference> differences = MatchOccurrences(
      olderWalk.outline, newerWalk.outline, match,
      [&](std::size_t older, std::size_t newer) {
        return SameLook(olderWalk.ShownMaterial(olderWalk.entries[older]),
                        newerWalk.ShownMaterial(newerWalk.entries[newer]));
      });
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
  // Tells whether anything differs, not whether the report was written: `report` is set even when
  // there is no difference.
  return !differences.empty();
}

} // namespace matvisu
