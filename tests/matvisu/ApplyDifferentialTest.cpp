// Random edit scripts applied to a built tree through the library's updates,
// against a new build of the edited model once written and read back: what
// apply reports must be what diff of the two models reports, and every
// occurrence must resolve alike. The models carry what edits most easily
// get wrong: instances with cores of their own, hidden instances, parts of
// face sub-objects, shared references and coverings below them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "RandomEdits.h"
#include "client/ModelLoader.h"
#include "client/ModelWriter.h"

namespace {

using namespace matvisu;
using namespace matvisutest;

constexpr std::size_t kShards = 8;

// 1250 scripts a shard, 10,000 in all; fewer when ZOR_DIFFERENTIAL_SCRIPTS
// says so: a run under valgrind, some fifty times slower, checks memory
// with the first scripts of each shard and leaves the rest to the others.
std::size_t ScriptsPerShard() {
  const char *limit = std::getenv("ZOR_DIFFERENTIAL_SCRIPTS");
  return limit ? std::strtoul(limit, nullptr, 10) / kShards : 1250;
}
constexpr std::size_t kMaxEdits = 12;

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

void AddCoverings(Model &model, Random &random) {
  const std::vector<InstancePath> paths = Occurrences(model);
  for (std::size_t count = Pick(random, 4); count > 0; --count)
    model.coverings.push_back({paths[1 + Pick(random, paths.size() - 1)],
                               Pick(random, model.materials.size())});
}

struct Script {
  std::string model; // as JSON
  std::string text;  // the edits applied, one a line
};

// A random model and a random script applied to it, then the editor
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
  error = ApplyRandomEdits(editor, random, kMaxEdits, script.text);
  if (!error.empty())
    return error;
  const std::shared_ptr<const Model> written =
      LoadModel(ModelJson(editor.Edited()), error);
  MaterialTree fresh;
  if (!written || FAILED(fresh.Build(written)))
    return "the edited model does not load or build: " + error;
  return CompareWithNewBuild(before, editor.Tree(), fresh);
}

class ApplyDifferential : public testing::TestWithParam<std::size_t> {};

// Each shard its own seed, so a failure replays alone: the model and the
// script are printed whole, for `matvisu apply MODEL EDITS`.
TEST_P(ApplyDifferential, ApplyReportsWhatANewBuildOfTheWrittenModelShows) {
  Random random(static_cast<Random::result_type>(0x37a00 + GetParam()));
  const std::size_t scripts = ScriptsPerShard();
  for (std::size_t index = 0; index < scripts; ++index) {
    Script script;
    const std::string difference = RunScript(random, script);
    ASSERT_EQ(difference, "") << "script " << index << " of seed " << GetParam()
                              << "\nMODEL:\n"
                              << script.model << "EDITS:\n"
                              << script.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, ApplyDifferential,
                         testing::Range<std::size_t>(0, kShards),
                         [](const testing::TestParamInfo<std::size_t> &info) {
                           return "Seed" + std::to_string(info.param);
                         });

} // namespace
