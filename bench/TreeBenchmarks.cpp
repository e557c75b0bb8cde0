// The benchmark suite: for each synthetic model, each client and with or
// without identity hashes, the build of a covering tree against its floor,
// the queries on every leaf, the queries at the root, and the release.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "BenchClient.h"
#include "BenchMain.h"
#include "FloorBuild.h"

namespace zorbench {
namespace {

using Clock = std::chrono::steady_clock;
using Tree = ZORMatCoreAndCoveringTree;

double NanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

struct Variant {
  const BenchModel *model;
  ClientKind kind;
  bool hashing;
};

ZOROmxSR<Tree> BuildTree(ZORMatTreeValue *rootValue) {
  auto tree = ZOROmxSR<Tree>::Adopt(new Tree);
  tree->BuildTree(rootValue);
  return tree;
}

void SetPerNode(benchmark::State &state, const char *name, double total, double nodes) {
  state.counters[name] = total / static_cast<double>(state.iterations()) / nodes;
}

struct FloorTimes {
  double build;
  // The release of the client's connections and paths, which a build makes
  // within its own clock.
  double pathsRelease;
};

// One floor, timed until everything it made is released (outside the
// clock); then the release of its connections and paths, timed apart.
template <class Build>
FloorTimes TimeFloor(Build build, const BenchClient &client, ZORMatTreeValue *rootValue) {
  Floor floor;
  Clock::time_point start = Clock::now();
  build(client, rootValue, floor);
  FloorTimes times{NanosecondsSince(start), 0};
  start = Clock::now();
  floor.ReleaseConnectionsAndPaths();
  times.pathsRelease = NanosecondsSince(start);
  return times;
}

template <class Build>
double FloorPeakBytes(Build build, const BenchClient &client,
                      ZORMatTreeValue *rootValue) {
  StartCounting();
  {
    Floor floor;
    build(client, rootValue, floor);
  }
  return static_cast<double>(StopCounting());
}

// One iteration: both floors, then the build (the benchmark's own time),
// then the release; every figure is per node of the built tree. The bytes
// come from one more of each, counted and not timed: the peak during the
// work, and what the tree holds once built. The paths' release is the own
// floor's: its nodes hold values of the paths, as the build's nodes do.
void BenchBuild(benchmark::State &state, Variant variant) {
  BenchClient client(*variant.model, variant.kind, variant.hashing);
  ZOROmxSR<ZORMatTreeValue> rootValue = client.ValueOf(0);
  const auto nodes = static_cast<double>(variant.model->nodeCount);
  double floorNs = 0, ownFloorNs = 0, pathsReleaseNs = 0, buildNs = 0, releaseNs = 0;
  for (auto _ : state) {
    floorNs += TimeFloor(BuildFloor, client, rootValue.get()).build;
    const FloorTimes own = TimeFloor(BuildOwnFloor, client, rootValue.get());
    ownFloorNs += own.build;
    pathsReleaseNs += own.pathsRelease;

    const std::size_t liveBefore = ZORCountLiveComponents();
    Clock::time_point start = Clock::now();
    ZOROmxSR<Tree> tree = BuildTree(rootValue.get());
    const double built = NanosecondsSince(start);
    buildNs += built;
    state.SetIterationTime(built * 1e-9);
    // With cached values, every component the build leaves alive is a node.
    if (variant.kind == ClientKind::Lean &&
        ZORCountLiveComponents() - liveBefore != variant.model->nodeCount)
      state.SkipWithError("the tree's node count differs from the model's");

    start = Clock::now();
    tree = nullptr;
    releaseNs += NanosecondsSince(start);
  }
  state.counters["nodes"] = nodes;
  SetPerNode(state, "ns/node", buildNs, nodes);
  SetPerNode(state, "floor_ns/node", floorNs, nodes);
  state.counters["x_floor"] = buildNs / floorNs;
  SetPerNode(state, "own_floor_ns/node", ownFloorNs, nodes);
  state.counters["x_own_floor"] = buildNs / ownFloorNs;
  // The bound a build cannot go below: the floor, and the paths it is
  // handed released.
  SetPerNode(state, "paths_release_ns/node", pathsReleaseNs, nodes);
  state.counters["x_floor_and_paths"] = buildNs / (floorNs + pathsReleaseNs);
  SetPerNode(state, "release_ns/node", releaseNs, nodes);
  if (!AllocationsCounted())
    return;
  state.counters["floor_peak_B/node"] =
      FloorPeakBytes(BuildFloor, client, rootValue.get()) / nodes;
  state.counters["own_floor_peak_B/node"] =
      FloorPeakBytes(BuildOwnFloor, client, rootValue.get()) / nodes;
  StartCounting();
  {
    ZOROmxSR<Tree> tree = BuildTree(rootValue.get());
    const auto held = static_cast<double>(BytesInUse());
    state.counters["held_B/node"] = held / nodes;
    // With cached values, the tree holds nodes and what serves them.
    if (variant.kind == ClientKind::Lean)
      state.counters["beyond_nodes_B/node"] = held / nodes - sizeof(Tree);
  }
  state.counters["peak_B/node"] = static_cast<double>(StopCounting()) / nodes;
}

// One iteration: the visualised connection and the stack of every leaf.
void BenchLeaves(benchmark::State &state, Variant variant) {
  BenchClient client(*variant.model, variant.kind, variant.hashing);
  ZOROmxSR<ZORMatTreeValue> rootValue = client.ValueOf(0);
  ZOROmxSR<Tree> tree = BuildTree(rootValue.get());
  std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves;
  std::vector<ZOROmxSR<ZORMatTreeValue>> values;
  tree->GetLeaves(leaves, values);
  double levels = 0;
  for (const ZOROmxSR<ZORMatTreeValue> &value : values)
    levels += 1 + variant.model->depth[static_cast<BenchValue *>(value.get())->Object()];
  std::vector<ZOROmxSR<ZORBaseUnknown>> stack;
  double visualizedNs = 0, stackNs = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    for (const ZOROmxSR<ZORMatTreeStructure> &leaf : leaves) {
      ZORBaseUnknown *shown = nullptr;
      static_cast<Tree *>(leaf.get())->GetVisualizedMatConnection(shown);
      ZOROmxSR<ZORBaseUnknown>::Adopt(shown);
    }
    const double visualized = NanosecondsSince(start);
    start = Clock::now();
    for (const ZOROmxSR<ZORMatTreeStructure> &leaf : leaves) {
      static_cast<Tree *>(leaf.get())->GetStackOfMatConnection(stack);
      stack.clear();
    }
    const double stacked = NanosecondsSince(start);
    visualizedNs += visualized;
    stackNs += stacked;
    state.SetIterationTime((visualized + stacked) * 1e-9);
  }
  state.counters["leaves"] = static_cast<double>(leaves.size());
  SetPerNode(state, "visualized_ns/leaf", visualizedNs,
             static_cast<double>(leaves.size()));
  SetPerNode(state, "stack_ns/leaf", stackNs, static_cast<double>(leaves.size()));
  SetPerNode(state, "visualized_ns/level", visualizedNs, levels);
  SetPerNode(state, "stack_ns/level", stackNs, levels);
}

// One iteration: IsFullyMaterialized and GetDecoAndUpperNonDecoTrees at the
// root.
void BenchRootQueries(benchmark::State &state, Variant variant) {
  BenchClient client(*variant.model, variant.kind, variant.hashing);
  ZOROmxSR<ZORMatTreeValue> rootValue = client.ValueOf(0);
  ZOROmxSR<Tree> tree = BuildTree(rootValue.get());
  const auto nodes = static_cast<double>(variant.model->nodeCount);
  std::vector<ZOROmxSR<ZORMatTreeValue>> values;
  std::vector<ZOROmxSR<ZORBaseUnknown>> connections;
  double materializedNs = 0, partitionNs = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(tree->IsFullyMaterialized());
    materializedNs += NanosecondsSince(start);
    start = Clock::now();
    tree->GetDecoAndUpperNonDecoTrees(values, connections);
    partitionNs += NanosecondsSince(start);
    values.clear();
    connections.clear();
  }
  state.counters["nodes"] = nodes;
  SetPerNode(state, "materialized_ns/node", materializedNs, nodes);
  SetPerNode(state, "partition_ns/node", partitionNs, nodes);
}

std::string VariantName(const Variant &variant) {
  return variant.model->name + (variant.kind == ClientKind::Fresh ? "/fresh" : "/lean") +
         (variant.hashing ? "/hash" : "/plain");
}

// Without hashes, a look-up among k sons asks up to k of them, and a son
// deep down asks every ancestor: beyond these, every build would take
// minutes.
constexpr std::size_t kWidestWithoutHashes = 50000;
constexpr std::uint32_t kDeepestWithoutHashes = 10000;

bool TooSlowWithoutHashes(const BenchModel &model) {
  const std::uint32_t deepest = *std::max_element(model.depth.begin(), model.depth.end());
  return model.sons[0].size() > kWidestWithoutHashes || deepest > kDeepestWithoutHashes;
}

void RegisterModel(const BenchModel &model) {
  for (ClientKind kind : {ClientKind::Fresh, ClientKind::Lean})
    for (bool hashing : {false, true}) {
      if (!hashing && TooSlowWithoutHashes(model))
        continue;
      const Variant variant{&model, kind, hashing};
      const std::string name = VariantName(variant);
      benchmark::RegisterBenchmark(("Build/" + name).c_str(), BenchBuild, variant)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Leaves/" + name).c_str(), BenchLeaves, variant)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("RootQueries/" + name).c_str(), BenchRootQueries,
                                   variant)
          ->Unit(benchmark::kMillisecond);
    }
}

// Built once, before any benchmark runs, and kept for the whole program.
const std::vector<std::unique_ptr<BenchModel>> &Models() {
  static const std::vector<std::unique_ptr<BenchModel>> models = [] {
    std::vector<std::unique_ptr<BenchModel>> made;
    for (std::uint32_t depth = 3; depth <= 6; ++depth)
      made.push_back(std::make_unique<BenchModel>(MakeBalanced(8, depth)));
    for (std::uint32_t count : {1000u, 10000u, 100000u})
      made.push_back(std::make_unique<BenchModel>(MakeFlat(count)));
    for (std::uint32_t length : {1000u, 10000u, 100000u, 1000000u})
      made.push_back(std::make_unique<BenchModel>(MakeChain(length)));
    return made;
  }();
  return models;
}

} // namespace
} // namespace zorbench

int main(int argc, char **argv) {
  for (const auto &model : zorbench::Models())
    zorbench::RegisterModel(*model);
  return zorbench::RunRegisteredBenchmarks(argc, argv);
}
