#include <gtest/gtest.h>

#include "TestHierarchy.h"

TEST(TreeValue, ClassName) {
  EXPECT_STREQ(ZORMatTreeValue::ClassName(), "ZORMatTreeValue");
}
