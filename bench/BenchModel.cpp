/*
 * Generates three shapes of hierarchy and works out which objects a tree built over them must
 * hold. Each generator adds its objects through AddObject, picks the connection targets and calls
 * MarkTree last, because the marks, the decorated tops and the node count are derived from the
 * finished hierarchy and targets. PathTo climbs the father links and turns the result round, so
 * that paths run from the root down.
 */
#include "BenchModel.h"

#include <algorithm>

namespace zorbench {

namespace {

ObjectId AddObject(BenchModel &model, ObjectId father) {
  const auto object = static_cast<ObjectId>(model.sons.size());
  model.sons.emplace_back();
  model.father.push_back(father);
  model.depth.push_back(object == 0 ? 0 : model.depth[father] + 1);
  // Only the root is added with its own number as father. Listing it among its own sons would make
  // a descent from it endless.
  if (object != father)
    model.sons[father].push_back(object);
  return object;
}

void MarkSubtree(BenchModel &model, ObjectId top) {
  // An explicit stack keeps a long chain from deepening the call stack.
  std::vector<ObjectId> pending{top};
  while (!pending.empty()) {
    const ObjectId object = pending.back();
    pending.pop_back();
    model.inTree[object] = true;
    pending.insert(pending.end(), model.sons[object].begin(), model.sons[object].end());
  }
}

// Which objects a build makes nodes for: the paths of every connection, then
// the whole hierarchy below each decorated object that has no decorated
// ancestor (deeper ones are covered by it).
void MarkTree(BenchModel &model) {
  model.inTree.assign(model.sons.size(), false);
  std::vector<bool> decorated(model.sons.size(), false);
  for (const std::vector<ObjectId> *targets :
       {&model.coveringTargets, &model.coreTargets})
    for (ObjectId target : *targets) {
      decorated[target] = true;
      for (ObjectId object : model.PathTo(target))
        model.inTree[object] = true;
    }
  for (ObjectId object = 0; object < model.sons.size(); ++object) {
    if (!decorated[object])
      continue;
    bool upperDecorated = false;
    // The climb stops at the first decorated ancestor or at the root; a decorated root has nothing
    // above it and is itself a top.
    for (ObjectId up = object; up != 0 && !upperDecorated;) {
      up = model.father[up];
      upperDecorated = decorated[up];
    }
    if (upperDecorated)
      continue;
    model.decoratedTops.push_back(object);
    MarkSubtree(model, object);
  }
  model.nodeCount = static_cast<std::size_t>(
      std::count(model.inTree.begin(), model.inTree.end(), true));
}

} // namespace

std::vector<ObjectId> BenchModel::PathTo(ObjectId object) const {
  std::vector<ObjectId> path{object};
  while (path.back() != 0)
    path.push_back(father[path.back()]);
  std::reverse(path.begin(), path.end());
  return path;
}

BenchModel MakeBalanced(std::uint32_t fanOut, std::uint32_t depth) {
  BenchModel model;
  model.name = "balanced/" + std::to_string(depth);
  AddObject(model, 0);
  std::vector<ObjectId> level{0};
  for (std::uint32_t step = 0; step < depth; ++step) {
    std::vector<ObjectId> next;
    for (ObjectId father : level)
      for (std::uint32_t son = 0; son < fanOut; ++son)
        next.push_back(AddObject(model, father));
    level = std::move(next);
  }
  // MakeBalanced(4, 2) has leaves 5 to 20, with cores on the odd ones and a covering on 1. The
  // tops are 1, 9, 11, 13, 15, 17 and 19; nodeCount is 15: the root, four assemblies, the four
  // leaves under 1 and six other leaves.
  for (std::size_t index = 0; index < level.size(); index += 2)
    model.coreTargets.push_back(level[index]);
  const std::vector<ObjectId> &firstLevel = model.sons[0];
  for (std::size_t index = 0; index < firstLevel.size(); index += 4)
    model.coveringTargets.push_back(firstLevel[index]);
  MarkTree(model);
  return model;
}

BenchModel MakeFlat(std::uint32_t count) {
  BenchModel model;
  model.name = "flat/" + std::to_string(count);
  AddObject(model, 0);
  for (std::uint32_t index = 0; index < count; ++index)
    model.coreTargets.push_back(AddObject(model, 0));
  MarkTree(model);
  return model;
}

BenchModel MakeChain(std::uint32_t length) {
  BenchModel model;
  model.name = "chain/" + std::to_string(length);
  ObjectId last = AddObject(model, 0);
  for (std::uint32_t index = 0; index < length; ++index)
    last = AddObject(model, last);
  // The length must be at least 1, so that the root has a first son. With 3, the covering ends on
  // 1 and the core on 3, and 1 is the only top.
  model.coveringTargets.push_back(model.sons[0].front());
  model.coreTargets.push_back(last);
  MarkTree(model);
  return model;
}

} // namespace zorbench
