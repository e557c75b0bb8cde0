#include <gtest/gtest.h>

#include "TestHierarchy.h"

TEST(SmartReference, CountsReferences) {
  ZOROmxSR<ZORBaseUnknown> held = zortest::MakeConnection();
  EXPECT_EQ(zortest::RefCountOf(held.get()), 1u);
  {
    ZOROmxSR<ZORBaseUnknown> copy = held;
    EXPECT_EQ(zortest::RefCountOf(held.get()), 2u);
  }
  EXPECT_EQ(zortest::RefCountOf(held.get()), 1u);
}
