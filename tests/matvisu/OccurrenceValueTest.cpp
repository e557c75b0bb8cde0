// The client's values of occurrences and the connections that end on them:
// a value answers for its path from the values above it.
#include <memory>

#include <gtest/gtest.h>

#include "ZORBaseUnknown.h"
#include "client/MaterialConnection.h"
#include "client/OccurrenceValue.h"

namespace {

using matvisu::InstancePath;

// Two levels of two instances: paths of one length that differ at one
// level only.
std::shared_ptr<const matvisu::Model> TwoByTwo() {
  auto model = std::make_shared<matvisu::Model>();
  model->materials = {{"red", 0xff0000}};
  model->references = {{"root", std::nullopt, {{"a", 1}, {"b", 1}}},
                       {"pair", std::nullopt, {{"x", 2}, {"y", 2}}},
                       {"leaf", std::nullopt, {}}};
  return model;
}

TEST(OccurrenceValueTest, AnswersForItsOwnPathOnly) {
  struct Case {
    InstancePath made;
    InstancePath asked;
    bool same;
  };
  const Case cases[] = {
      {{0, 1}, {0, 1}, true}, {{0, 1}, {1, 1}, false}, {{0, 1}, {0, 0}, false},
      {{0, 1}, {0}, false},   {{0}, {0, 1}, false},    {{1}, {1}, true},
      {{}, {}, true},         {{}, {0}, false},        {{1, 0}, {0, 1}, false},
  };
  const std::size_t before = ZORCountLiveComponents();
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.made) + " asked " +
                 ::testing::PrintToString(c.asked));
    auto value = matvisu::OccurrenceValue::Make(TwoByTwo(), c.made);
    EXPECT_EQ(value->Path(), c.made);
    EXPECT_EQ(value->HasPath(c.asked), c.same);
    auto connection =
        ZOROmxSR<matvisu::MaterialConnection>::Adopt(new matvisu::MaterialConnection(
            matvisu::ConnectionKind::Core, 0, 2, value.get()));
    EXPECT_EQ(connection->EndsOn(), c.made);
    EXPECT_EQ(connection->EndsOn(c.asked), c.same);
  }
  EXPECT_EQ(ZORCountLiveComponents(), before);
}

// Its count is its own: the value goes with its last reference, its father
// with the last son that held it.
TEST(OccurrenceValueTest, GoesWithItsLastReference) {
  const std::size_t before = ZORCountLiveComponents();
  auto leaf = matvisu::OccurrenceValue::Make(TwoByTwo(), {1, 0});
  EXPECT_EQ(ZORCountLiveComponents(), before + 3);
  ZORMatTreeValue *held = leaf.get();
  EXPECT_EQ(held->AddRef(), 2u);
  leaf = nullptr;
  EXPECT_EQ(ZORCountLiveComponents(), before + 3);
  EXPECT_EQ(held->Release(), 0u);
  EXPECT_EQ(ZORCountLiveComponents(), before);
}

} // namespace
