/*
 * Makes random edit scripts fitted to the current model, applies them through the editor, and
 * checks the tree the editor kept up to date against one built afresh. ApplyRandomEdits draws a
 * generator from LineMakers for each try, parses the line it returns and hands the edit to the
 * editor, so the next line starts from the model as it then stands. CompareWithNewBuild first
 * compares the JSON diffs from the old tree, then the connections behind each occurrence. The
 * draws come from the caller's Random, so their order is part of what a seed reproduces.
 */
#include "RandomEdits.h"

#include <cstdio>
#include <functional>

#include "client/Diff.h"
#include "client/EditScript.h"
#include "client/MaterialConnection.h"
#include "client/Reports.h"

namespace matvisutest {

using namespace matvisu;

namespace {

// Adding instances stops here: bigger models add time, not cases.
constexpr std::size_t kMaxOccurrencesEdited = 400;

// One path is shared by the whole walk: an index is pushed before going down and popped on return,
// so a visitor that keeps a path must copy it. With two instances under the root, the first
// holding one more, the visits are {}, {0}, {0, 0}, {1}. The walk ends only if no reference
// contains itself, directly or further down.
void ForEachPath(const Model &model,
                 const std::function<void(const InstancePath &)> &visit) {
  InstancePath path;
  auto walk = [&](auto &self, std::size_t reference) -> void {
    visit(path);
    const std::vector<Instance> &instances = model.references[reference].instances;
    for (std::size_t index = 0; index < instances.size(); ++index) {
      path.push_back(index);
      self(self, instances[index].reference);
      path.pop_back();
    }
  };
  walk(walk, model.root);
}

std::vector<InstancePath> Occurrences(const Model &model) {
  std::vector<InstancePath> paths;
  ForEachPath(model, [&](const InstancePath &path) { paths.push_back(path); });
  return paths;
}

} // namespace

std::size_t Pick(Random &random, std::size_t count) {
  // Both bounds are inclusive, hence count - 1; for a count of 0 this would wrap round to the
  // largest size_t, so a list that may be empty has to be tested before the call.
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}

bool Chance(Random &random, double probability) {
  return std::bernoulli_distribution(probability)(random);
}

std::string RandomColour(Random &random) {
  char text[8];
  std::snprintf(
      text, sizeof text, "#%06x",
      static_cast<unsigned>(std::uniform_int_distribution<>(0, 0xffffff)(random)));
  return text;
}

std::vector<InstancePath> Occurrences(const Model &model) {
  std::vector<InstancePath> paths;
  ForEachPath(model, [&](const InstancePath &path) { paths.push_back(path); });
  return paths;
}

namespace {

std::string Quote(const std::string &word) {
  std::string quoted = "\"";
  for (char c : word)
    quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return quoted + "\"";
}

// One line of a script: the edit's name, then its words quoted.
std::string Line(const char *name, std::initializer_list<std::string> words) {
  std::string line = name;
  for (const std::string &word : words)
    line += " " + Quote(word);
  return line;
}

// A material the model has, or a colour it may lack.
std::string AnyMaterial(const Model &model, Random &random) {
  return Chance(random, 0.3) ? RandomColour(random)
                             : model.materials[Pick(random, model.materials.size())].name;
}

std::string AnyReference(const Model &model, Random &random) {
  return model.references[Pick(random, model.references.size())].name;
}

std::string AnyPath(const Model &model, Random &random) {
  const std::vector<InstancePath> paths = Occurrences(model);
  return model.PathText(paths[Pick(random, paths.size())]);
}

// The occurrences whose last instance is hidden.
std::vector<InstancePath> HiddenInstances(const Model &model) {
  std::vector<InstancePath> hidden;
  ForEachPath(model, [&](const InstancePath &path) {
    // The root's empty path has no last instance, so it is ruled out before the end is stepped
    // back. The flag sits in the holder's reference: for {2, 0}, ReferenceAt({2}) gives the holder
    // and instances[0] the instance.
    if (!path.empty() &&
        model.references[model.ReferenceAt(InstancePath(path.begin(), path.end() - 1))]
            .instances[path.back()]
            .hidden)
      hidden.push_back(path);
  });
  return hidden;
}

// One generator per edit kind, each writing a line from what the model
// holds; the editor refuses the lines that do not fit, and the script keeps
// only those it applied. A new edit kind adds its generator here.
using LineMaker = std::function<std::string(const Model &, Random &)>;
const std::vector<LineMaker> &LineMakers() {
  static const std::vector<LineMaker> makers = {
      [](const Model &model, Random &random) {
        // The words stand in braces, which C++ evaluates left to right, so the draws keep their
        // order; as plain function arguments they could be drawn in another order by another
        // compiler.
        return Line("core", {AnyReference(model, random), AnyMaterial(model, random)});
      },
      [](const Model &model, Random &random) {
        return Line("uncore", {AnyReference(model, random)});
      },
      [](const Model &model, Random &random) {
        return Line("cover", {AnyPath(model, random), AnyMaterial(model, random)});
      },
      [](const Model &model, Random &random) {
        if (!model.coverings.empty() && Chance(random, 0.8))
          return Line("uncover",
                      {model.PathText(
                          model.coverings[Pick(random, model.coverings.size())].path)});
        return Line("uncover", {AnyPath(model, random)});
      },
      [](const Model &model, Random &random) {
        // An empty string means there is nothing to try. The limit is tested before the addition,
        // so at 400 a line is still made, and one line can add many occurrences when its holder
        // occurs often.
        if (Occurrences(model).size() > kMaxOccurrencesEdited)
          return std::string();
        return Line("add-instance", {AnyReference(model, random),
                                     "n" + std::to_string(Pick(random, 1000)),
                                     AnyReference(model, random)});
      },
      [](const Model &model, Random &random) {
        const Reference &holder = model.references[Pick(random, model.references.size())];
        if (holder.instances.empty())
          return std::string();
        return Line(
            "remove-instance",
            {holder.name, holder.instances[Pick(random, holder.instances.size())].name});
      },
      [](const Model &model, Random &random) {
        // The material count makes repeated names rarer but does not exclude them: 42 with 7
        // materials and 4 with 27 both give new427.
        return Line("material", {"new" + std::to_string(Pick(random, 1000)) +
                                     std::to_string(model.materials.size()),
                                 RandomColour(random)});
      },
      [](const Model &model, Random &random) {
        return Line("hide", {AnyPath(model, random)});
      },
      [](const Model &model, Random &random) {
        const std::vector<InstancePath> hidden = HiddenInstances(model);
        return Line("unhide", {!hidden.empty() && Chance(random, 0.8)
                                   ? model.PathText(hidden[Pick(random, hidden.size())])
                                   : AnyPath(model, random)});
      },
      [](const Model &model, Random &random) {
        std::vector<std::size_t> parts;
        for (std::size_t reference = 0; reference < model.references.size(); ++reference)
          if (model.HasSubObjects(reference))
            parts.push_back(reference);
        if (parts.empty())
          return std::string();
        const Reference &part = model.references[parts[Pick(random, parts.size())]];
        const std::optional<std::size_t> core =
            model
                .references[part.instances[Pick(random, part.instances.size())].reference]
                .core;
        // The second word favours a core the part really shows on an instance: where there is one,
        // its material is named in 70% of cases, "-" in 15% and any material in 15%; without one,
        // the last two share evenly.
        return Line("recolour", {part.name,
                                 core && Chance(random, 0.7) ? model.materials[*core].name
                                 : Chance(random, 0.5)       ? "-"
                                                             : AnyMaterial(model, random),
                                 AnyMaterial(model, random)});
      },
  };
  return makers;
}

std::string DiffJson(const MaterialTree &older, const MaterialTree &newer) {
  std::string report;
  DiffReport(older, newer, Style{Format::Json}, report);
  return report;
}

// What an occurrence shows and why, connection by connection. A covering's
// position in the model's list is left out: the editor's connections keep
// the one they were applied with.
std::string ConnectionText(ZORBaseUnknown *unknown) {
  const MaterialConnection *connection = MaterialConnection::From(unknown);
  if (!connection)
    return unknown ? "?" : "-";
  std::string text = connection->Kind() == ConnectionKind::Core ? "core " : "covering ";
  text += std::to_string(connection->Material()) + " on " + PathKey(connection->EndsOn());
  if (connection->Kind() == ConnectionKind::Core)
    text +=
        " of " + std::to_string(connection->Source()) +
        (connection->OfInstance() ? "." + std::to_string(*connection->OfInstance()) : "");
  return text;
}

// The whole stack goes into the line after the connection shown, so two trees differ here even
// when the same connection wins but those beneath it are not the same.
std::vector<std::string> Resolutions(const MaterialTree &tree) {
  std::vector<std::string> lines;
  ForEachOccurrence(
      tree, {},
      [&](const InstancePath &path, const std::string &, const Resolved &resolved) {
        std::string line = PathKey(path) + ": " + ConnectionText(resolved.shown.get());
        for (const ZOROmxSR<ZORBaseUnknown> &element : resolved.stack)
          line += " | " + ConnectionText(element.get());
        lines.push_back(line);
      });
  return lines;
}

} // namespace

std::string ApplyRandomEdits(ModelEditor &editor, Random &random, std::size_t most,
                             std::string &script) {
  std::string error;
  // Counts tries, not applied edits: Pick gives 0 to most - 1, so with most at 6 there are one to
  // six tries, and empty or refused lines use them up too.
  for (std::size_t count = Pick(random, most) + 1; count > 0; --count) {
    const std::vector<LineMaker> &makers = LineMakers();
    const std::string line = makers[Pick(random, makers.size())](editor.Edited(), random);
    std::vector<Edit> parsed;
    if (line.empty())
      continue;
    if (!ParseEditScript(line, parsed, error))
      return "the line \"" + line + "\" does not parse: " + error;
    const ModelEditor::Outcome outcome = editor.Apply(parsed.front());
    if (outcome.status == ModelEditor::Status::LibraryFailed)
      return line + ": " + outcome.error;
    // Any other status leaves the script as it is and the loop goes on. Since the script grows
    // only here, after an error it still lists the edits applied before.
    if (outcome.status == ModelEditor::Status::Done)
      script += line + "\n";
  }
  return "";
}

std::string CompareWithNewBuild(const MaterialTree &before, const MaterialTree &updated,
                                const MaterialTree &built) {
  const std::string applied = DiffJson(before, updated),
                    rebuilt = DiffJson(before, built);
  if (applied != rebuilt)
    return "apply reports\n" + applied + "diff reports\n" + rebuilt;
  const std::vector<std::string> kept = Resolutions(updated), fresh = Resolutions(built);
  // Runs to the end of the longer list, testing the bounds before the elements are compared. With
  // three lines against four, index 3 reports "none" beside the fourth.
  for (std::size_t index = 0; index < kept.size() || index < fresh.size(); ++index)
    if (index >= kept.size() || index >= fresh.size() || kept[index] != fresh[index])
      return "occurrences resolve apart: updated \"" +
             (index < kept.size() ? kept[index] : "none") + "\", built \"" +
             (index < fresh.size() ? fresh[index] : "none") + "\"";
  return "";
}

} // namespace matvisutest
