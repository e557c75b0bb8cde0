// The updates of a built tree against a rebuild, on balanced models: each
// benchmark builds a covering tree (timing the builds, the baseline), then
// times one update per iteration, undoing it untimed, and reports how many
// times cheaper than a rebuild the update is.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchClient.h"
#include "BenchMain.h"

namespace zorbench {
namespace {

using Clock = std::chrono::steady_clock;
using Tree = ZORMatCoreAndCoveringTree;
using Path = std::vector<ZOROmxSR<ZORMatTreeValue>>;

double NanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// A balanced model and a tree built over it; the fastest of the rebuilds is
// the baseline.
struct Setting {
  Setting(std::uint32_t depth, ClientKind kind)
      : model(MakeBalanced(8, depth)), client(model, kind, true),
        rootValue(client.ValueOf(0)) {
    // A rebuild makes a new tree while the old one lives, and the heap is
    // then as the updates find it.
    for (int build = 0; build < 5; ++build) {
      const Clock::time_point start = Clock::now();
      auto rebuilt = ZOROmxSR<Tree>::Adopt(new Tree);
      rebuilt->BuildTree(rootValue.get());
      const double took = NanosecondsSince(start);
      const Clock::time_point released = Clock::now();
      tree = std::move(rebuilt);
      const double releaseTook = NanosecondsSince(released);
      if (build > 1) {
        rebuildNs = build == 2 ? took : std::min(rebuildNs, took);
        releaseNs = build == 2 ? releaseTook : std::min(releaseNs, releaseTook);
      }
    }
  }

  Path PathOf(ObjectId object) const {
    Path path;
    for (ObjectId on : model.PathTo(object))
      path.push_back(client.ValueOf(on));
    return path;
  }

  // The last son of the first son of ... `top`, `levels` down.
  ObjectId Below(ObjectId top, std::uint32_t levels, std::size_t son) const {
    for (; levels > 0; --levels)
      top = model.sons[top][levels == 1 ? son : 0];
    return top;
  }

  BenchModel model;
  BenchClient client;
  ZOROmxSR<ZORMatTreeValue> rootValue;
  ZOROmxSR<Tree> tree;
  double rebuildNs = 0;
  double releaseNs = 0; // of the tree a rebuild replaces
};

// Times `update` once per iteration and `undo` untimed; the counters give
// the update's time against a rebuild of the same tree.
void Measure(benchmark::State &state, Setting &setting,
             const std::function<void()> &update, const std::function<void()> &undo) {
  double updateNs = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    update();
    const double took = NanosecondsSince(start);
    updateNs += took;
    state.SetIterationTime(took * 1e-9);
    undo();
  }
  const double perUpdate = updateNs / static_cast<double>(state.iterations());
  state.counters["nodes"] = static_cast<double>(setting.model.nodeCount);
  state.counters["rebuild_ms"] = setting.rebuildNs * 1e-6;
  state.counters["update_us"] = perUpdate * 1e-3;
  state.counters["x_cheaper"] = setting.rebuildNs / perUpdate;
}

// One setting per depth and client, made on first use and kept: every
// update is undone. The first argument is the depth; a second one of 1 asks
// for the client that keeps one value object per object.
Setting &SettingFor(benchmark::State &state) {
  static std::map<std::pair<std::int64_t, bool>, std::unique_ptr<Setting>> settings;
  const bool lean = state.range(1) == 1;
  std::unique_ptr<Setting> &setting = settings[{state.range(0), lean}];
  if (!setting)
    setting = std::make_unique<Setting>(static_cast<std::uint32_t>(state.range(0)),
                                        lean ? ClientKind::Lean : ClientKind::Fresh);
  state.SetLabel(lean ? "lean client" : "fresh client");
  return *setting;
}

std::uint32_t Depth(const Setting &setting) {
  return setting.model.depth[setting.model.sons.size() - 1];
}

// Cores end on every other leaf: outside the covered first-level assemblies
// (every fourth), the second leaf of an assembly has neither core nor node.
ObjectId LeafWithoutCore(const Setting &setting) {
  return setting.Below(setting.model.sons[0][1], Depth(setting) - 1, 1);
}
ObjectId LeafWithCore(const Setting &setting) {
  return setting.Below(setting.model.sons[0][1], Depth(setting) - 1, 0);
}
// An assembly of leaves outside the covered ones, and one inside.
ObjectId LeafAssembly(const Setting &setting) {
  return setting.Below(setting.model.sons[0][1], Depth(setting) - 2, 0);
}
ObjectId CoveredLeafAssembly(const Setting &setting) {
  return setting.Below(setting.model.sons[0][0], Depth(setting) - 2, 0);
}

ZORBaseUnknown *AConnection(const Setting &setting) {
  return setting.client.CoreConnections()[0].get();
}

void BenchCoreAdded(benchmark::State &state) {
  Setting &setting = SettingFor(state);
  const ObjectId leaf = LeafWithoutCore(setting);
  Measure(
      state, setting,
      [&] {
        setting.tree->AddCoreConnection(setting.PathOf(leaf), AConnection(setting));
      },
      [&] { setting.tree->SetCoreConnections(setting.PathOf(leaf), {}); });
}

void BenchCoreRemoved(benchmark::State &state) {
  Setting &setting = SettingFor(state);
  const ObjectId leaf = LeafWithCore(setting);
  Measure(
      state, setting, [&] { setting.tree->SetCoreConnections(setting.PathOf(leaf), {}); },
      [&] {
        setting.tree->AddCoreConnection(setting.PathOf(leaf), AConnection(setting));
      });
}

void BenchCoveringAdded(benchmark::State &state) {
  Setting &setting = SettingFor(state);
  const ObjectId assembly = LeafAssembly(setting);
  Measure(
      state, setting,
      [&] {
        setting.tree->AddCoveringConnection(setting.PathOf(assembly),
                                            AConnection(setting));
      },
      [&] { setting.tree->SetCoveringConnections(setting.PathOf(assembly), {}); });
}

void BenchCoveringRemoved(benchmark::State &state) {
  Setting &setting = SettingFor(state);
  const ObjectId assembly = LeafAssembly(setting);
  setting.tree->AddCoveringConnection(setting.PathOf(assembly), AConnection(setting));
  Measure(
      state, setting,
      [&] { setting.tree->SetCoveringConnections(setting.PathOf(assembly), {}); },
      [&] {
        setting.tree->AddCoveringConnection(setting.PathOf(assembly),
                                            AConnection(setting));
      });
  setting.tree->SetCoveringConnections(setting.PathOf(assembly), {});
}

// A new leaf object, instanced into an assembly of a covered part (where it
// gets a node) and taken out again.
void BenchInstanceAdded(benchmark::State &state) {
  Setting &setting = SettingFor(state);
  const ObjectId assembly = CoveredLeafAssembly(setting);
  BenchModel &model = setting.model;
  const auto instance = static_cast<ObjectId>(model.sons.size());
  model.sons.emplace_back();
  model.father.push_back(assembly);
  model.depth.push_back(model.depth[assembly] + 1);
  Measure(
      state, setting,
      [&] {
        model.sons[assembly].push_back(instance);
        setting.tree->ResyncSons(setting.PathOf(assembly));
      },
      [&] {
        model.sons[assembly].pop_back();
        setting.tree->ResyncSons(setting.PathOf(assembly));
      });
  model.sons.pop_back();
  model.father.pop_back();
  model.depth.pop_back();
}

// What the client alone spends on a resynchronisation of every connection:
// answering the root for both kinds, then releasing the answers. The
// fastest of three.
double ClientAnswersNs(Setting &setting) {
  double fastest = 0;
  for (int run = 0; run < 3; ++run) {
    const Clock::time_point start = Clock::now();
    for (const char *kind : {"dsc_mat_cnx_Covering", "dsc_mat_cnx_Core"}) {
      std::vector<ZOROmxSR<ZORBaseUnknown>> connections;
      std::vector<Path> paths;
      setting.rootValue->GetMatConnections(kind, connections, paths);
      benchmark::DoNotOptimize(paths.data());
    }
    const double took = NanosecondsSince(start);
    fastest = run == 0 ? took : std::min(fastest, took);
  }
  return fastest;
}

// The fallback when nothing changed: every connection asked for again.
void BenchResyncUnchanged(benchmark::State &state) {
  Setting &setting = SettingFor(state);
  Measure(
      state, setting, [&] { setting.tree->ResyncAllConnections(); }, [] {});
  const double update = state.counters["update_us"].value * 1e3;
  const double client = ClientAnswersNs(setting);
  state.counters["x_of_rebuild"] = update / setting.rebuildNs;
  // The client's own part, and the library's, against the same rebuild.
  state.counters["client_x_of_rebuild"] = client / setting.rebuildNs;
  state.counters["library_x_of_rebuild"] = (update - client) / setting.rebuildNs;
  // A rebuild also releases the tree it replaces.
  state.counters["x_of_replace"] = update / (setting.rebuildNs + setting.releaseNs);
}

// The fresh client always; the lean one too where the update makes no new
// object (it keeps values for the objects it was made with only).
void Register(const char *name, void (*bench)(benchmark::State &), bool withLean) {
  auto *registered = benchmark::RegisterBenchmark(name, bench);
  for (std::int64_t depth : {5, 6}) {
    registered->Args({depth, 0});
    if (withLean)
      registered->Args({depth, 1});
  }
  registered->UseManualTime()->Unit(benchmark::kMicrosecond);
}

} // namespace
} // namespace zorbench

int main(int argc, char **argv) {
  using namespace zorbench;
  Register("Update/CoreAddedOnLeaf", BenchCoreAdded, true);
  Register("Update/CoreRemovedFromLeaf", BenchCoreRemoved, true);
  Register("Update/CoveringAddedOnAssembly", BenchCoveringAdded, true);
  Register("Update/CoveringRemovedFromAssembly", BenchCoveringRemoved, true);
  Register("Update/InstanceAddedToAssembly", BenchInstanceAdded, false);
  Register("Update/ResyncAllUnchanged", BenchResyncUnchanged, true);
  return RunRegisteredBenchmarks(argc, argv);
}
