/*
 * Compares what each occurrence of a model shows with a recorded JSON snapshot and reports the
 * differences. ReadSnapshot parses the text and fills a Snapshot through ReadOccurrences;
 * ExpectReport has Walk bring the live tree into the same form, an outline and a parallel list of
 * looks. MatchOccurrences pairs the two outlines by name and asks back, by index, whether the
 * looks agree, so entry i of an outline and look i must belong to the same occurrence on both
 * sides. The differences then become text through Line or JSON through JsonText.
 */
#include "client/Expect.h"

#include "client/MaterialConnection.h"
#include "client/ReportPieces.h"
#include "client/TerminalText.h"

namespace matvisu {
namespace {

// A member of an object that must be a string; false when it is not.
bool StringMember(const Json &object, const char *key, std::string &value) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string())
    return false;
  value = found->get<std::string>();
  return true;
}

// A missing "shown" is refused, but a null one is valid: it leaves material, colour and connection
// empty, the same Look that Walk builds for an occurrence without a connection.
bool ReadLook(const Json &occurrence, Look &look) {
  if (!StringMember(occurrence, "kind", look.kind))
    return false;
  auto shown = occurrence.find("shown");
  if (shown == occurrence.end())
    return false;
  if (shown->is_null())
    return true;
  return shown->is_object() && StringMember(*shown, "material", look.material) &&
         StringMember(*shown, "colour", look.colour) &&
         StringMember(*shown, "kind", look.connection);
}

// Paths name every occurrence from the root, so a son's path is its
// father's and its name: the depth is how many open occurrences lead to it.
bool ReadOccurrences(const Json &occurrences, Snapshot &snapshot, std::string &error) {
  std::vector<std::string> open; // the paths of the occurrences that lead here
  for (const Json &occurrence : occurrences) {
    // The count of entries so far doubles as the position, and 0 marks the root, so `snapshot`
    // must come in empty. After a failure it keeps the entries read before.
    const std::size_t index = snapshot.outline.size();
    OutlineEntry entry{0, "", ""};
    std::string path;
    Look look;
    if (!occurrence.is_object() || !StringMember(occurrence, "path", path) ||
        !StringMember(occurrence, "name", entry.name) ||
        !StringMember(occurrence, "reference", entry.reference) ||
        !ReadLook(occurrence, look)) {
      error = "occurrence " + std::to_string(index + 1) +
              " lacks a path, name, reference, kind or shown material";
      return false;
    }
    if (index == 0 && path != "/") {
      error = "the first occurrence is not the root \"/\": the snapshot must be of "
              "the whole model";
      return false;
    }
    // The root's prefix is empty because its sons' paths carry no leading slash: "a" under "/",
    // then "a/b" under "a".
    auto prefix = [](const std::string &father) {
      return father == "/" ? std::string() : father + "/";
    };
    // Closes the occurrences that do not lead to this one. The slash in the prefix keeps "a/b"
    // from passing as father of "a/bc": "a/b" is popped and "a" stays. The root's empty prefix
    // fits every path, so it is never popped.
    while (!open.empty() &&
           path.compare(0, prefix(open.back()).size(), prefix(open.back())) != 0)
      open.pop_back();
    if (index > 0 && (open.empty() || path != prefix(open.back()) + entry.name)) {
      error = "occurrence " + Quoted(path) + " is not its father's path and its name";
      return false;
    }
    // Taken before this path is pushed: 0 for "/", 1 for "a", 2 for "a/b", which equals the
    // path.size() that Walk uses.
    entry.depth = open.size();
    auto hidden = occurrence.find("hidden");
    // Optional: a missing or non-boolean "hidden" counts as not hidden instead of failing.
    entry.hidden =
        hidden != occurrence.end() && hidden->is_boolean() && hidden->get<bool>();
    entry.subObject = look.kind != "part" && look.kind != "assembly";
    entry.rest = look.kind == "rest";
    // Walk gives the root an empty name too, so the name the snapshot holds for its root plays no
    // part in the comparison.
    if (index == 0)
      entry.name.clear();
    open.push_back(path);
    snapshot.outline.push_back(std::move(entry));
    snapshot.looks.push_back(std::move(look));
  }
  if (snapshot.outline.empty()) {
    error = "the snapshot has no occurrence";
    return false;
  }
  CloseSubtrees(snapshot.outline);
  return true;
}

struct Current {
  std::vector<OutlineEntry> outline;
  std::vector<Look> looks;
};

// The live counterpart of ReadOccurrences: whatever is derived here for an outline entry or a look
// must agree with what is derived there, or unchanged models would report differences.
Current Walk(const MaterialTree &tree) {
  const Model &model = *tree.GetModel();
  Current current;
  ForEachOccurrence(
      tree, {},
      [&](const InstancePath &path, const std::string &, const Resolved &resolved) {
        const std::size_t reference = model.ReferenceAt(path);
        const Reference &shape = model.references[reference];
        current.outline.push_back(
            {path.size(), path.empty() ? "" : model.OccurrenceName(path), shape.name,
             model.IsHidden(path), shape.IsSubObject(), shape.kind == "rest"});
        Look look{model.KindOf(reference), "", "", ""};
        if (const MaterialConnection *shown =
                MaterialConnection::From(resolved.shown.get())) {
          const Material &material = MaterialOf(model, *shown);
          look.material = material.name;
          // Looks compare colours as text, so this notation must match the snapshot's to the
          // letter; even a difference in case counts.
          look.colour = ColourText(material.rgb);
          look.connection = KindName(shown->Kind());
        }
        current.looks.push_back(std::move(look));
      });
  CloseSubtrees(current.outline);
  return current;
}

// `steel (#8c9399, core)`, with the occurrence's kind first when the other
// side's differs.
std::string LookText(const Look &look, const Look *other) {
  // With `other` null the kind is left out. An occurrence that shows nothing gives "-", or "face,
  // -" when the other side is not a face.
  std::string text = other && other->kind != look.kind ? look.kind + ", " : "";
  if (look.material.empty())
    return text + "-";
  return text + look.material + " (" + look.colour + ", " + look.connection + ")";
}

std::string Line(const Difference &difference, const Snapshot &snapshot,
                 const Current &current) {
  const Look *expected = difference.older ? &snapshot.looks[*difference.older] : nullptr;
  const Look *shown = difference.newer ? &current.looks[*difference.newer] : nullptr;
  std::string text = std::string(ChangeName(difference.change)) + ": " + difference.path;
  if (!shown)
    return text + ": in the snapshot only, showing " + LookText(*expected, nullptr);
  // A difference must have at least one side, since each of these two returns dereferences the
  // other one. Past them both pointers are set.
  if (!expected)
    return text + ": not in the snapshot, shows " + LookText(*shown, nullptr);
  // Hiding is not part of a Look, so both look texts could read the same here; the line says which
  // side hides it instead.
  if (difference.change == Change::Hidden || difference.change == Change::Unhidden)
    return text + (difference.change == Change::Hidden
                       ? ": hidden now, not in the snapshot"
                       : ": hidden in the snapshot, not now");
  return text + ": now " + LookText(*shown, expected) + "; in the snapshot " +
         LookText(*expected, shown);
}

// Null stands for an occurrence this side does not have, while one that shows nothing is an object
// whose "shown" is null, so the two stay distinct. The object has the members ReadLook reads.
void WriteLook(JsonWriter &json, const Look *look) {
  if (!look) {
    json.Null();
    return;
  }
  json.BeginObject().Member("kind", look->kind).Key("shown");
  if (look->material.empty())
    json.Null();
  else
    json.BeginObject()
        .Member("kind", look->connection)
        .Member("material", look->material)
        .Member("colour", look->colour)
        .EndObject();
  json.EndObject();
}

std::string JsonText(const std::vector<Difference> &differences, const Snapshot &snapshot,
                     const Current &current) {
  std::string text;
  // The writer appends to `text` as it goes, so `text` is complete only after the last EndObject.
  // Without differences the array is written as [].
  JsonWriter json(text, 2);
  json.BeginObject().Key("differences").BeginArray();
  for (const Difference &difference : differences) {
    json.BeginObject()
        .Member("change", ChangeName(difference.change))
        .Member("path", difference.path)
        .Key("expected");
    WriteLook(json, difference.older ? &snapshot.looks[*difference.older] : nullptr);
    WriteLook(json.Key("now"),
              difference.newer ? &current.looks[*difference.newer] : nullptr);
    json.EndObject();
  }
  json.EndArray().EndObject();
  return text + "\n";
}

} // namespace

bool ReadSnapshot(TextSource &source, Snapshot &snapshot, std::string &error) {
  Json json;
  if (!ParseJson(source, json, error))
    return false;
  auto occurrences = json.is_object() ? json.find("occurrences") : json.end();
  if (!json.is_object() || occurrences == json.end() || !occurrences->is_array()) {
    error = "not a snapshot of `matvisu show --format json`: no \"occurrences\" array";
    return false;
  }
  // `occurrences` points into the local `json`; that is enough, as StringMember copies each string
  // out.
  return ReadOccurrences(*occurrences, snapshot, error);
}

bool ExpectReport(const MaterialTree &tree, const Snapshot &snapshot, const Style &style,
                  std::string &report) {
  const Current current = Walk(tree);
  const std::vector<Difference> differences =
      MatchOccurrences(snapshot.outline, current.outline, DiffMatch::Name,
                       [&](std::size_t expected, std::size_t now) {
                         // All four fields count: the same material and colour by another kind of
                         // connection is still a difference.
                         return snapshot.looks[expected] == current.looks[now];
                       });
  if (style.format == Format::Json) {
    report = JsonText(differences, snapshot, current);
  } else {
    report =
        differences.empty() ? "Every occurrence shows what the snapshot holds.\n" : "";
    for (const Difference &difference : differences)
      report += Visible(Line(difference, snapshot, current)) + "\n";
  }
  // True means that something differs, unlike in ReadSnapshot, where true is success.
  return !differences.empty();
}

} // namespace matvisu
