// matvisu on a balanced STEP assembly of about a million occurrences,
// against what Open CASCADE itself spends on the same input, measured in
// the same iteration, so that the ratios hold whatever the machine:
// - the command `matvisu show --format json FILE` (a process, output to the
//   null device) against STEPCAFControl_Reader's ReadFile and Transfer of
//   the file in this process;
// - on one XCAF document in memory, the client's model of it, the
//   library's build and the resolution of every occurrence, against a walk
//   of XCAFPrs_DocumentExplorer over the same document (every occurrence
//   with its style, as a viewer meets them).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <STEPCAFControl_Reader.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XCAFPrs_DocumentExplorer.hxx>
#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "client/MaterialTree.h"
#include "client/Reports.h"
#include "sample/StepFiles.h"
#include "step/StepStructure.h"
#include "step/XcafModel.h"

extern char **environ;

namespace zorbench {
namespace {

using Clock = std::chrono::steady_clock;

double NanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

struct Balanced {
  int depth;
  int fanout;
};

std::size_t OccurrenceCount(const Balanced &shape) {
  std::size_t count = 1, level = 1;
  for (int depth = 0; depth < shape.depth; ++depth)
    count += level *= static_cast<std::size_t>(shape.fanout);
  return count;
}

// One reference per level, each instancing the one below `fanout` times:
// the leaf a coloured box, every other component of each level coloured on
// the instance, so that cores of references and of instances both reach
// occurrences.
void BuildBalanced(matvisutest::XcafBuilder &builder, const Balanced &shape) {
  TDF_Label below = builder.Part("leaf");
  builder.Colour(below, 0x8c9399);
  for (int level = shape.depth - 1; level >= 0; --level) {
    const TDF_Label assembly = builder.Assembly("level " + std::to_string(level));
    for (int instance = 0; instance < shape.fanout; ++instance) {
      const TDF_Label component =
          builder.Add(assembly, below, "i" + std::to_string(instance));
      if (instance % 2 == 1)
        builder.Colour(component, 0xb22222);
    }
    below = assembly;
  }
}

std::string Name(const Balanced &shape) {
  return "balanced/" + std::to_string(OccurrenceCount(shape));
}

bool WriteBalanced(const Balanced &shape, const std::string &file) {
  matvisutest::XcafBuilder builder;
  BuildBalanced(builder, shape);
  return builder.Write(file);
}

// The file of `shape`, written once per run into the temporary folder.
std::string BalancedFile(const Balanced &shape) {
  const std::string file =
      (std::filesystem::temp_directory_path() /
       ("zor-bench-balanced-" + std::to_string(shape.depth) + "-" +
        std::to_string(shape.fanout) + "-" + std::to_string(getpid()) + ".step"))
          .string();
  return WriteBalanced(shape, file) ? file : std::string();
}

bool ReadAndTransfer(const std::string &file) {
  STEPCAFControl_Reader reader;
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  reader.SetSHUOMode(true);
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  const bool read =
      reader.ReadFile(file.c_str()) == IFSelect_RetDone && reader.Transfer(document);
  XCAFApp_Application::GetApplication()->Close(document);
  return read;
}

// Runs the command with its output on the null device; true when it exits 0.
bool RunCommand(const std::vector<std::string> &arguments) {
  std::vector<char *> argv;
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

void BenchShowJson(benchmark::State &state, Balanced shape) {
  const std::string file = BalancedFile(shape);
  if (file.empty()) {
    state.SkipWithError("the STEP writer failed");
    return;
  }
  double baselineNs = 0, commandNs = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    const bool read = ReadAndTransfer(file);
    baselineNs += NanosecondsSince(start);
    start = Clock::now();
    const bool shown = RunCommand({MATVISU_COMMAND, "show", "--format", "json", file});
    const double showing = NanosecondsSince(start);
    if (!read || !shown) {
      state.SkipWithError(read ? "matvisu show failed" : "Open CASCADE cannot read it");
      break;
    }
    commandNs += showing;
    state.SetIterationTime(showing * 1e-9);
  }
  std::filesystem::remove(file);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["occurrences"] = static_cast<double>(OccurrenceCount(shape));
  state.counters["read_transfer_s"] = baselineNs / iterations * 1e-9;
  state.counters["x_read_transfer"] = commandNs / baselineNs;
}

// A board of `parts` coloured parts written as text, entity by entity, as
// CAD systems write them: a file of many entities and few occurrences, as
// the real files are.
std::string BoardFile(int parts) {
  matvisutest::StepText text;
  matvisutest::StepText::Product board = text.Assembly("board");
  for (int part = 0; part < parts; ++part) {
    const matvisutest::StepText::Product product =
        text.Part("part " + std::to_string(part));
    text.Colour(product.item, {0.5, 0.25, part % 2 ? 0.75 : 0.125});
    text.Colour(product.faces[part % 4], {0.1, 0.2, 0.3});
    text.Add(board, product, "part " + std::to_string(part));
  }
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("zor-bench-board-" + std::to_string(parts) + "-" +
                             std::to_string(getpid()) + ".step"))
                               .string();
  std::ofstream out(file);
  return (out << text.Text()) ? file : std::string();
}

// A file to save a colour edit of, and the edit.
struct ColourEdit {
  std::string file;
  std::string script;
  bool written = false; // by the benchmark, which removes it after
};

ColourEdit BoardEdit(int parts) {
  return {BoardFile(parts), "core \"part 7\" \"#123456\"\n", true};
}

// The largest file of the real-file sample that .ci/steps/80-real-files.sh
// keeps in its cache, and a colour on its first face the structure reader
// names; no file when there is no sample.
ColourEdit RealFileEdit() {
  const char *cache = std::getenv("ZORMATVISUALGO_REAL_FILES_CACHE");
  const char *xdg = std::getenv("XDG_CACHE_HOME");
  const char *home = std::getenv("HOME");
  const std::filesystem::path folder =
      cache  ? std::filesystem::path(cache)
      : xdg  ? std::filesystem::path(xdg) / "zormatvisualgo"
      : home ? std::filesystem::path(home) / ".cache" / "zormatvisualgo"
             : std::filesystem::path();
  std::error_code error;
  std::string largest;
  std::uintmax_t largestSize = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
    std::ifstream list(entry.path() / "files.txt");
    for (std::string file; std::getline(list, file);) {
      const std::uintmax_t size = std::filesystem::file_size(file, error);
      if (!error && size > largestSize)
        largest = file, largestSize = size;
    }
  }
  std::string whyNot;
  const auto model =
      largest.empty() ? nullptr : matvisu::ReadStepStructure(largest, "root", whyNot);
  if (model)
    for (const matvisu::Reference &reference : model->references)
      if (reference.kind == "face")
        return {largest, "core \"" + reference.name + "\" \"#123456\"\n", false};
  return {};
}

// `matvisu apply -o OUT.step FILE EDITS` of one colour edit, which edits the
// file's text, against `matvisu show --quiet FILE`, which reads it: what
// saving costs over reading.
void BenchSaveColourEdit(benchmark::State &state, const ColourEdit &edit) {
  const std::string scratch = (std::filesystem::temp_directory_path() /
                               ("zor-bench-save-" + std::to_string(getpid())))
                                  .string();
  const std::string &file = edit.file;
  const std::string edits = scratch + ".edits", saved = scratch + ".saved.step";
  if (file.empty() || !(std::ofstream(edits) << edit.script)) {
    state.SkipWithError("no file to edit");
    return;
  }
  const double megabytes = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
  double readNs = 0, saveNs = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    const bool read = RunCommand({MATVISU_COMMAND, "show", "--quiet", file});
    readNs += NanosecondsSince(start);
    start = Clock::now();
    const bool written =
        RunCommand({MATVISU_COMMAND, "apply", "--quiet", "-o", saved, file, edits});
    const double saving = NanosecondsSince(start);
    if (!read || !written) {
      state.SkipWithError(read ? "matvisu apply failed" : "matvisu show failed");
      break;
    }
    saveNs += saving;
    state.SetIterationTime(saving * 1e-9);
  }
  for (const std::string &scratchFile : {edits, saved})
    std::filesystem::remove(scratchFile);
  if (edit.written)
    std::filesystem::remove(file);
  state.counters["megabytes"] = megabytes;
  state.counters["read_s"] = readNs / static_cast<double>(state.iterations()) * 1e-9;
  state.counters["x_read"] = saveNs / readNs;
}

// Every occurrence visited with its style: the least a viewer does.
std::size_t ExploreDocument(const Handle(TDocStd_Document) & document) {
  std::size_t visited = 0;
  for (XCAFPrs_DocumentExplorer explorer(document, XCAFPrs_DocumentExplorerFlags_None);
       explorer.More(); explorer.Next()) {
    benchmark::DoNotOptimize(explorer.Current().Style.IsSetColorSurf());
    ++visited;
  }
  return visited;
}

// The three steps of the client, each timed.
struct ClientTimes {
  double modelNs = 0, buildNs = 0, resolveNs = 0;
  double Total() const { return modelNs + buildNs + resolveNs; }
};

std::size_t ModelBuildResolve(const Handle(TDocStd_Document) & document,
                              ClientTimes &times, std::string &error) {
  Clock::time_point start = Clock::now();
  matvisu::XcafModel xcaf;
  if (!xcaf.Build(document, "balanced", error))
    return 0;
  auto model = std::make_shared<const matvisu::Model>(xcaf.GetModel());
  times.modelNs += NanosecondsSince(start);
  start = Clock::now();
  matvisu::MaterialTree tree;
  if (FAILED(tree.Build(model))) {
    error = "the tree does not build";
    return 0;
  }
  times.buildNs += NanosecondsSince(start);
  start = Clock::now();
  std::size_t resolved = 0;
  matvisu::ForEachOccurrence(tree, {},
                             [&](const matvisu::InstancePath &, const std::string &,
                                 const matvisu::Resolved &answer) {
                               benchmark::DoNotOptimize(answer.shown.get());
                               ++resolved;
                             });
  times.resolveNs += NanosecondsSince(start);
  return resolved;
}

void BenchInMemory(benchmark::State &state, Balanced shape) {
  matvisutest::XcafBuilder builder;
  BuildBalanced(builder, shape);
  XCAFDoc_DocumentTool::ShapeTool(builder.Document()->Main())->UpdateAssemblies();
  double explorerNs = 0;
  ClientTimes times;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    const std::size_t explored = ExploreDocument(builder.Document());
    explorerNs += NanosecondsSince(start);
    // The tree is released inside the clock, as the command releases it.
    start = Clock::now();
    std::string error;
    ClientTimes iteration;
    const std::size_t resolved = ModelBuildResolve(builder.Document(), iteration, error);
    const double client = NanosecondsSince(start);
    if (resolved == 0) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(client * 1e-9);
    state.counters["explored"] = static_cast<double>(explored);
    state.counters["resolved"] = static_cast<double>(resolved);
    iteration.resolveNs += client - iteration.Total(); // the release
    times.modelNs += iteration.modelNs;
    times.buildNs += iteration.buildNs;
    times.resolveNs += iteration.resolveNs;
  }
  const double perOccurrence = static_cast<double>(state.iterations()) *
                               static_cast<double>(OccurrenceCount(shape));
  state.counters["explorer_s"] =
      explorerNs / static_cast<double>(state.iterations()) * 1e-9;
  state.counters["model_ns/occurrence"] = times.modelNs / perOccurrence;
  state.counters["build_ns/occurrence"] = times.buildNs / perOccurrence;
  state.counters["resolve_release_ns/occurrence"] = times.resolveNs / perOccurrence;
  state.counters["x_explorer"] = times.Total() / explorerNs;
}

const Balanced kShapes[] = {{4, 10}, {5, 10}, {4, 32}};

const bool kRegistered = [] {
  for (const Balanced &shape : kShapes) {
    benchmark::RegisterBenchmark(("Step/" + Name(shape) + "/matvisu/show-json").c_str(),
                                 BenchShowJson, shape)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Xcaf/" + Name(shape) + "/model-build-resolve").c_str(),
                                 BenchInMemory, shape)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  // The files are made when the benchmark runs, not for every run of the
  // others.
  benchmark::RegisterBenchmark(
      "Step/board/3000-parts/matvisu/save-colour-edit",
      [](benchmark::State &state) { BenchSaveColourEdit(state, BoardEdit(3000)); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      "Step/real-file-largest/matvisu/save-colour-edit",
      [](benchmark::State &state) { BenchSaveColourEdit(state, RealFileEdit()); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

} // namespace
} // namespace zorbench

// `--write FILE` writes the largest model's file, to time other builds of
// the command on it, and runs nothing.
int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--write")
    return zorbench::WriteBalanced(std::end(zorbench::kShapes)[-1], argv[2]) ? 0 : 1;
  return zorbench::RunRegisteredBenchmarks(argc, argv);
}
