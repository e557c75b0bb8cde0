// Many threads use ZORMatTreeValue for the first time at the same moment,
// each building a tree of its own: all must get the one metaclass, and
// ThreadSanitizer (CI runs this under it) must see no race. The metaclass
// must still be untouched when the threads start, so this program holds
// this test alone and touches nothing before the threads do.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestHierarchy.h"

namespace {

constexpr int kThreads = 16;
constexpr int kPauseStep = 50;

// What one thread saw.
struct Sighting {
  ZORMetaClass *metaObject = nullptr;
  ZORMetaClass *valueMetaObject = nullptr;
  bool classNameRight = false;
  bool valueIsAKindOfBase = false;
  bool treeAnswered = false;
};

// A thread's own client: a small hierarchy with a core connection on "a".
struct OwnClient {
  OwnClient() {
    h.Add("root", {"a", "b"}).Add("a", {"a1"});
    h.Connect(zortest::kCore, core.get(), {"root", "a"});
  }
  zortest::TestHierarchy h;
  const ZOROmxSR<ZORBaseUnknown> core = zortest::MakeConnection();
  const ZOROmxSR<ZORMatTreeValue> root = h.Value("root");
};

// Builds the client's tree and checks the connection visualised on "a".
bool BuildOwnTree(OwnClient &client) {
  auto tree = ZOROmxSR<ZORMatCoreAndCoveringTree>::Adopt(new ZORMatCoreAndCoveringTree);
  if (tree->BuildTree(client.root.get()) != S_OK)
    return false;
  auto *node = dynamic_cast<ZORMatCoreAndCoveringTree *>(
      tree->FindTreeOfValue(client.h.Value("a").get()));
  ZORBaseUnknown *shown = nullptr;
  if (node)
    node->GetVisualizedMatConnection(shown);
  const auto held = ZOROmxSR<ZORBaseUnknown>::Adopt(shown);
  return shown == client.core.get();
}

// The first touch of the metaclass differs from thread to thread, so that
// every way in races with the others.
void TouchFirst(int thread, ZORMatTreeValue *value) {
  switch (thread % 3) {
  case 0:
    ZORMatTreeValue::MetaObject();
    break;
  case 1:
    ZORMatTreeValue::ClassName();
    break;
  default:
    value->IsAKindOf("ZORBaseUnknown");
    break;
  }
}

// Touches the metaclass first thing: any other use of the platform (making
// a component counts them atomically) could order the threads and hide a
// race.
Sighting UseForTheFirstTime(int thread, OwnClient &client) {
  TouchFirst(thread, client.root.get());
  Sighting sighting;
  sighting.metaObject = ZORMatTreeValue::MetaObject();
  sighting.valueMetaObject = client.root->GetMetaObject();
  sighting.classNameRight =
      std::strcmp(ZORMatTreeValue::ClassName(), "ZORMatTreeValue") == 0;
  sighting.valueIsAKindOfBase = client.root->IsAKindOf("ZORBaseUnknown") != 0;
  sighting.treeAnswered = BuildOwnTree(client);
  return sighting;
}

TEST(ConcurrentFirstUse, EveryThreadGetsTheOneMetaclass) {
  std::vector<Sighting> sightings(kThreads);
  std::atomic<int> notStarted{kThreads};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread)
    threads.emplace_back([&, thread] {
      OwnClient client;
      // Start together, so that the first uses overlap; the later threads
      // stagger a little, so that some find the metaclass filled by another.
      notStarted.fetch_sub(1);
      while (notStarted.load() > 0)
        std::this_thread::yield();
      for (int pause = 0; pause < thread * kPauseStep; ++pause)
        std::this_thread::yield();
      sightings[thread] = UseForTheFirstTime(thread, client);
    });
  for (std::thread &thread : threads)
    thread.join();

  ZORMetaClass *const metaObject = ZORMatTreeValue::MetaObject();
  ASSERT_NE(metaObject, nullptr);
  EXPECT_STREQ(metaObject->GetClassName(), "ZORMatTreeValue");
  for (int thread = 0; thread < kThreads; ++thread) {
    SCOPED_TRACE("thread " + std::to_string(thread));
    const Sighting &sighting = sightings[thread];
    EXPECT_EQ(sighting.metaObject, metaObject);
    EXPECT_EQ(sighting.valueMetaObject, metaObject);
    EXPECT_TRUE(sighting.classNameRight);
    EXPECT_TRUE(sighting.valueIsAKindOfBase);
    EXPECT_TRUE(sighting.treeAnswered);
  }
}

} // namespace
