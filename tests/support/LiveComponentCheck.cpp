// The test programs' main: runs every test and fails the program when a test
// ends with components still alive.
#include <cstdio>

#include <gtest/gtest.h>

#include "ZORBaseUnknown.h"

namespace {

class LiveComponentListener : public testing::EmptyTestEventListener {
public:
  void OnTestStart(const testing::TestInfo &) override {
    _LiveAtStart = ZORCountLiveComponents();
  }
  void OnTestEnd(const testing::TestInfo &test) override {
    const std::size_t live = ZORCountLiveComponents();
    if (live == _LiveAtStart)
      return;
    std::fprintf(stderr,
                 "[  LEAKED  ] %s.%s ended with %zu live components (%zu at start)\n",
                 test.test_suite_name(), test.name(), live, _LiveAtStart);
    leaked = true;
  }
  bool leaked = false;

private:
  std::size_t _LiveAtStart = 0;
};

} // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  auto *listener = new LiveComponentListener; // owned by GoogleTest
  testing::UnitTest::GetInstance()->listeners().Append(listener);
  const int result = RUN_ALL_TESTS();
  return result != 0 || listener->leaked ? 1 : 0;
}
