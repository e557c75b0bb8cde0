#include <gtest/gtest.h>

#include "TestHierarchy.h"

TEST(CoveringTree, SmokeBuild) {
  zortest::TestHierarchy h;
  h.Add("root", {"a", "b"}).Add("a", {"a1", "a2"});
  ZOROmxSR<ZORBaseUnknown> core = zortest::MakeConnection();
  h.Connect(zortest::kCore, core.get(), {"root", "a"});
  auto tree = ZOROmxSR<ZORMatCoreAndCoveringTree>::Adopt(new ZORMatCoreAndCoveringTree);
  EXPECT_EQ(tree->BuildTree(h.Value("root").get()), S_OK);
  std::vector<ZOROmxSR<ZORMatTreeStructure>> leaves;
  zortest::ValueVector values;
  EXPECT_EQ(tree->GetLeaves(leaves, values), S_OK);
  EXPECT_EQ(zortest::NamesOf(values), (std::vector<std::string>{"a1", "a2"}));
}
