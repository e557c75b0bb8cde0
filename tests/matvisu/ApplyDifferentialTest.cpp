// Random edit scripts applied to a built tree through the library's updates,
// against a new build of the edited model once written and read back: what
// apply reports must be what diff of the two models reports, and every
// occurrence must resolve alike. The models carry what edits most easily
// get wrong: instances with cores of their own, hidden instances, parts of
// face sub-objects, shared references and coverings below them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "client/Diff.h"
#include "client/EditScript.h"
#include "client/MaterialConnection.h"
#include "client/ModelEditor.h"
#include "client/ModelLoader.h"
#include "client/ModelWriter.h"
#include "client/Reports.h"

namespace {

using namespace matvisu;
using Random = std::mt19937;

constexpr std::size_t kScriptsPerShard = 1250;
constexpr std::size_t kShards = 8;
constexpr std::size_t kMaxEdits = 12;
constexpr std::size_t kMaxOccurrencesEdited = 400;

std::size_t Pick(Random &random, std::size_t count) {
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}

bool Chance(Random &random, double probability) {
  return std::bernoulli_distribution(probability)(random);
}

std::string Colour(Random &random) {
  char text[8];
  std::snprintf(
      text, sizeof text, "#%06x",
      static_cast<unsigned>(std::uniform_int_distribution<>(0, 0xffffff)(random)));
  return text;
}

// Assemblies instance only references made after them, so the model holds
// no cycle; parts of faces instance their own faces.
Model MakeModel(Random &random) {
  Model model;
  for (std::size_t index = 0; index < 3; ++index)
    model.materials.push_back({"m" + std::to_string(index),
                               static_cast<std::uint32_t>(0x101010u * (index + 1))});
  auto maybeCore = [&](double probability) -> std::optional<std::size_t> {
    if (Chance(random, probability))
      return Pick(random, model.materials.size());
    return std::nullopt;
  };
  const std::size_t assemblies = 2 + Pick(random, 4), parts = 2 + Pick(random, 3);
  for (std::size_t index = 0; index < assemblies; ++index)
    model.references.push_back({"A" + std::to_string(index), maybeCore(0.3), {}});
  for (std::size_t index = 0; index < parts; ++index) {
    const std::size_t part = model.references.size();
    model.references.push_back({"P" + std::to_string(index), maybeCore(0.4), {}});
    const std::size_t faces = Chance(random, 0.5) ? 1 + Pick(random, 3) : 0;
    for (std::size_t face = 0; face < faces; ++face) {
      const bool rest = face == faces - 1 && Chance(random, 0.3);
      model.references.push_back(
          {model.references[part].name + " face " + std::to_string(face),
           maybeCore(0.5),
           {},
           rest ? "rest" : "face"});
      model.references[part].instances.push_back(
          {"f" + std::to_string(face), model.references.size() - 1, maybeCore(0.2)});
    }
  }
  for (std::size_t assembly = 0; assembly < assemblies; ++assembly) {
    const std::size_t count = 1 + Pick(random, 4);
    for (std::size_t index = 0; index < count; ++index) {
      std::size_t reference = 0;
      do
        reference = assembly + 1 + Pick(random, model.references.size() - assembly - 1);
      while (model.references[reference].IsSubObject());
      model.references[assembly].instances.push_back(
          {"i" + std::to_string(index), reference, maybeCore(0.3), Chance(random, 0.15)});
    }
  }
  return model;
}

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

void AddCoverings(Model &model, Random &random) {
  const std::vector<InstancePath> paths = Occurrences(model);
  for (std::size_t count = Pick(random, 4); count > 0; --count)
    model.coverings.push_back({paths[1 + Pick(random, paths.size() - 1)],
                               Pick(random, model.materials.size())});
}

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
  return Chance(random, 0.3) ? Colour(random)
                             : model.materials[Pick(random, model.materials.size())].name;
}

std::string AnyReference(const Model &model, Random &random) {
  return model.references[Pick(random, model.references.size())].name;
}

std::string AnyPath(const Model &model, Random &random) {
  const std::vector<InstancePath> paths = Occurrences(model);
  return model.PathText(paths[Pick(random, paths.size())]);
}

// One generator per edit kind, each writing a line from what the model
// holds; the editor refuses the lines that do not fit, and the script keeps
// only those it applied. A new edit kind adds its generator here.
using LineMaker = std::function<std::string(const Model &, Random &)>;
const std::vector<LineMaker> &LineMakers() {
  static const std::vector<LineMaker> makers = {
      [](const Model &model, Random &random) {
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
        return Line("material", {"new" + std::to_string(Pick(random, 1000)) +
                                     std::to_string(model.materials.size()),
                                 Colour(random)});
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

struct Script {
  std::string model; // as JSON
  std::string text;  // the edits applied, one a line
};

// Applies edits made up from the model as it goes, then checks the editor
// against a new build of the model written and read back. Empty when they
// agree, or what differs.
std::string RunScript(Random &random, Script &script) {
  Model model = MakeModel(random);
  AddCoverings(model, random);
  script.model = ModelJson(model);
  std::string error;
  const std::shared_ptr<const Model> loaded = LoadModel(script.model, error);
  if (!loaded)
    return "the generated model is refused: " + error;
  MaterialTree before;
  ModelEditor editor;
  if (FAILED(before.Build(loaded)) || FAILED(editor.Start(*loaded)))
    return "a build failed";
  const std::size_t edits = 1 + Pick(random, kMaxEdits);
  for (std::size_t count = 0; count < edits; ++count) {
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
    if (outcome.status == ModelEditor::Status::Done)
      script.text += line + "\n";
  }
  const std::shared_ptr<const Model> written =
      LoadModel(ModelJson(editor.Edited()), error);
  MaterialTree fresh;
  if (!written || FAILED(fresh.Build(written)))
    return "the edited model does not load or build: " + error;
  const std::string applied = DiffJson(before, editor.Tree()),
                    rebuilt = DiffJson(before, fresh);
  if (applied != rebuilt)
    return "apply reports\n" + applied + "diff reports\n" + rebuilt;
  const std::vector<std::string> kept = Resolutions(editor.Tree()),
                                 built = Resolutions(fresh);
  for (std::size_t index = 0; index < kept.size() || index < built.size(); ++index)
    if (index >= kept.size() || index >= built.size() || kept[index] != built[index])
      return "occurrences resolve apart: updated \"" +
             (index < kept.size() ? kept[index] : "none") + "\", built \"" +
             (index < built.size() ? built[index] : "none") + "\"";
  return "";
}

class ApplyDifferential : public testing::TestWithParam<std::size_t> {};

// Each shard its own seed, so a failure replays alone: the model and the
// script are printed whole, for `matvisu apply MODEL EDITS`.
TEST_P(ApplyDifferential, ApplyReportsWhatANewBuildOfTheWrittenModelShows) {
  Random random(static_cast<Random::result_type>(0x37a00 + GetParam()));
  for (std::size_t index = 0; index < kScriptsPerShard; ++index) {
    Script script;
    const std::string difference = RunScript(random, script);
    ASSERT_EQ(difference, "") << "script " << index << " of seed " << GetParam()
                              << "\nMODEL:\n"
                              << script.model << "EDITS:\n"
                              << script.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, ApplyDifferential,
                         testing::Range<std::size_t>(0, kShards));

} // namespace
