// The matvisu command's cost on generated models: loading the text, building
// the tree through the client and writing the `show` report, against a
// plain check of the same text as JSON (nlohmann's accept: the least any
// loader does), measured in the same iteration, so that a regression shows
// as a ratio whatever the machine.
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "client/Generator.h"
#include "client/ModelLoader.h"
#include "client/Reports.h"

namespace zorbench {
namespace {

using Clock = std::chrono::steady_clock;

double NanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

struct CommandModel {
  const char *family;
  std::size_t depth;
  std::size_t fanout;
};

std::size_t OccurrenceCount(const CommandModel &shape) {
  std::size_t count = 1, level = 1;
  for (std::size_t depth = 0; depth < shape.depth; ++depth)
    count += level *= shape.fanout;
  return count;
}

std::string ModelText(const CommandModel &shape) {
  matvisu::GeneratorSettings settings;
  settings.depth = shape.depth;
  settings.fanout = shape.fanout;
  std::ostringstream text;
  matvisu::WriteGeneratedModel(settings, text);
  return text.str();
}

// One iteration: the plain check (the baseline), then the command's load,
// build and text report, written to the null device.
void BenchCommand(benchmark::State &state, CommandModel shape) {
  const std::string text = ModelText(shape);
  std::FILE *discard = std::fopen("/dev/null", "wb");
  if (!discard) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  double acceptNs = 0, loadNs = 0, buildNs = 0, reportNs = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(nlohmann::json::accept(text));
    acceptNs += NanosecondsSince(start);

    start = Clock::now();
    std::string error;
    std::shared_ptr<const matvisu::Model> model = matvisu::LoadModel(text, error);
    const double loaded = NanosecondsSince(start);
    matvisu::MaterialTree tree;
    start = Clock::now();
    const HRESULT built = model ? tree.Build(model) : E_FAIL;
    const double building = NanosecondsSince(start);
    if (FAILED(built)) {
      state.SkipWithError(("the model does not build: " + error).c_str());
      break;
    }
    start = Clock::now();
    matvisu::ReportOutput out(discard);
    matvisu::ShowReport(tree, matvisu::ShowFilter{}, matvisu::Style{}, out);
    out.Finish();
    const double reported = NanosecondsSince(start);
    loadNs += loaded;
    buildNs += building;
    reportNs += reported;
    state.SetIterationTime((loaded + building + reported) * 1e-9);
  }
  std::fclose(discard);
  const double occurrences = static_cast<double>(OccurrenceCount(shape));
  const double iterations = static_cast<double>(state.iterations());
  state.counters["occurrences"] = occurrences;
  state.counters["accept_ns/occurrence"] = acceptNs / iterations / occurrences;
  state.counters["load_ns/occurrence"] = loadNs / iterations / occurrences;
  state.counters["build_ns/occurrence"] = buildNs / iterations / occurrences;
  state.counters["report_ns/occurrence"] = reportNs / iterations / occurrences;
  state.counters["total_ns/occurrence"] =
      (loadNs + buildNs + reportNs) / iterations / occurrences;
  state.counters["x_accept"] = (loadNs + buildNs + reportNs) / acceptNs;
}

// Registered before main runs, beside the tree benchmarks.
const bool kRegistered = [] {
  const CommandModel shapes[] = {
      {"flat", 1, 10000}, {"flat", 1, 100000}, {"balanced", 4, 10}, {"balanced", 4, 18}};
  for (const CommandModel &shape : shapes)
    benchmark::RegisterBenchmark((std::string("Command/") + shape.family + "/" +
                                  std::to_string(OccurrenceCount(shape)) +
                                  "/matvisu/show")
                                     .c_str(),
                                 BenchCommand, shape)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  return true;
}();

} // namespace
} // namespace zorbench
