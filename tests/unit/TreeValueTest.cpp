// The tree value: its type tag, copies, and its metaclass.
#include <vector>

#include <gtest/gtest.h>

#include "StartTogether.h"
#include "TestHierarchy.h"

namespace {

using zortest::RefCountOf;
using zortest::TestValue;

// The tests need these two types to differ from each other and from Untyped; both are nonzero for
// that reason.
constexpr auto kMaterial = static_cast<ZORMatTreeValueType>(7);
constexpr auto kAssembly = static_cast<ZORMatTreeValueType>(8);

// googletest builds a new fixture object for each test, so every test starts with its own
// `_Hierarchy`.
class TreeValueTest : public testing::Test {
protected:
  // A new value object of the test client, typed `type` unless 0.
  ZOROmxSR<TestValue> NewValue(const char *name,
                               ZORMatTreeValueType type = ZORMatTreeValueType_Untyped) {
    ZOROmxSR<ZORMatTreeValue> value = _Hierarchy.Value(name);
    // The cast is unchecked and holds only while `_Hierarchy.Value` makes TestValue objects.
    // `test` takes a reference of its own, so when `value` lets go at the return, the caller is
    // left with the single reference that the counting tests start from.
    ZOROmxSR<TestValue> test(static_cast<TestValue *>(value.get()));
    // A fatal ASSERT can't stand here, because it returns void from a function that returns a
    // value. With the default type this call also expects that typing an untyped value as Untyped
    // succeeds.
    EXPECT_EQ(test->CallSetType(type), S_OK);
    return test;
  }

  zortest::TestHierarchy _Hierarchy;
};

TEST_F(TreeValueTest, SetTypeTypesOnlyOnce) {
  ZOROmxSR<TestValue> value = NewValue("a", kMaterial);
  EXPECT_EQ(value->CallSetType(kAssembly), E_FAIL);
  // Going back to Untyped is refused as well, so a type once set can't be cleared.
  EXPECT_EQ(value->CallSetType(ZORMatTreeValueType_Untyped), E_FAIL);
  // The first type stands.
  EXPECT_TRUE(value->CallHaveSameType(NewValue("b", kMaterial).get()));
  EXPECT_FALSE(value->CallHaveSameType(NewValue("c", kAssembly).get()));
}

TEST_F(TreeValueTest, SetTypeZeroLeavesTheValueUntyped) {
  ZOROmxSR<TestValue> value = NewValue("a");
  // Setting Untyped succeeds without using up the one typing allowed, which is why kMaterial is
  // still accepted below.
  EXPECT_EQ(value->CallSetType(ZORMatTreeValueType_Untyped), S_OK);
  EXPECT_TRUE(value->CallHaveSameType(NewValue("b").get()));
  EXPECT_EQ(value->CallSetType(kMaterial), S_OK);
  EXPECT_TRUE(value->CallHaveSameType(NewValue("c", kMaterial).get()));
}

TEST_F(TreeValueTest, HaveSameTypeComparesTypesOnly) {
  struct Case {
    const char *name;
    ZORMatTreeValueType mine;
    ZORMatTreeValueType other;
    bool same;
  };
  const Case cases[] = {
      {"both untyped", ZORMatTreeValueType_Untyped, ZORMatTreeValueType_Untyped, true},
      {"both typed alike", kMaterial, kMaterial, true},
      {"typed differently", kMaterial, kAssembly, false},
      {"typed and untyped", kMaterial, ZORMatTreeValueType_Untyped, false},
      {"untyped and typed", ZORMatTreeValueType_Untyped, kMaterial, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Different objects: the type alone decides.
    ZOROmxSR<TestValue> mine = NewValue("a", c.mine);
    ZOROmxSR<TestValue> other = NewValue("b", c.other);
    // The answer is compared with exactly 1 or 0, and asked from both sides, so the relation must
    // be symmetric.
    EXPECT_EQ(mine->CallHaveSameType(other.get()), c.same ? 1 : 0);
    EXPECT_EQ(other->CallHaveSameType(mine.get()), c.same ? 1 : 0);
  }
}

TEST_F(TreeValueTest, NothingHasTheSameTypeAsNull) {
  // Untyped is tried too: null must not pass for a value without a type.
  for (ZORMatTreeValueType type : {ZORMatTreeValueType_Untyped, kMaterial}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(NewValue("a", type)->CallHaveSameType(nullptr), 0);
  }
}

TEST_F(TreeValueTest, CopyKeepsTheTypeAndIsANewComponent) {
  ZOROmxSR<TestValue> original = NewValue("a", kMaterial);
  // The second reference brings the original's count to 2. A copy that took the count over with
  // the type would then show 2 instead of 1.
  ZOROmxSR<TestValue> extra = original;
  // Adopt takes over the reference the new object starts with and adds none, hence the count of 1
  // expected below.
  auto copy = ZOROmxSR<TestValue>::Adopt(new TestValue(*original));
  EXPECT_TRUE(copy->CallHaveSameType(original.get()));
  EXPECT_TRUE(original->CallHaveSameType(copy.get()));
  EXPECT_EQ(copy->CallSetType(kAssembly), E_FAIL);
  EXPECT_EQ(RefCountOf(copy.get()), 1u);
  EXPECT_EQ(RefCountOf(original.get()), 2u);
}

TEST_F(TreeValueTest, AssignmentCopiesTheTypeAndKeepsTheCount) {
  ZOROmxSR<TestValue> typed = NewValue("a", kMaterial);
  ZOROmxSR<TestValue> target = NewValue("b");
  ZOROmxSR<TestValue> extra = typed;
  // Through a reference to the base class, the assignment below runs ZORMatTreeValue's own
  // operator, not the one of TestValue.
  ZORMatTreeValue &targetValue = *target;
  ZORMatTreeValue &assigned = (targetValue = *typed);
  EXPECT_EQ(&assigned, target.get());
  EXPECT_TRUE(target->CallHaveSameType(typed.get()));
  EXPECT_EQ(target->CallSetType(kAssembly), E_FAIL);
  // The source's count is 2 and the target's 1, so a count that moved in either direction would
  // show in one of these two checks.
  EXPECT_EQ(RefCountOf(target.get()), 1u);
  EXPECT_EQ(RefCountOf(typed.get()), 2u);
}

TEST_F(TreeValueTest, CreateItselfMakesNothing) {
  const std::size_t before = ZORCountLiveComponents();
  EXPECT_EQ(ZORMatTreeValue::CreateItself(), nullptr);
  // A null result alone would not reveal a component that was made and then lost; the count of
  // live ones would.
  EXPECT_EQ(ZORCountLiveComponents(), before);
}

TEST_F(TreeValueTest, IdentityHashIsOffByDefault) {
  ZOROmxSR<TestValue> value = NewValue("a");
  std::size_t hash = 12345;
  // The qualified call bypasses virtual dispatch, so the base class answers even if a derived
  // class overrides the method.
  EXPECT_EQ(value->ZORMatTreeValue::GetIdentityHash(hash), 0);
}

// -------------------------------------------------------------- metaclass

TEST_F(TreeValueTest, MetaclassDescribesTheClass) {
  ZORMetaClass *meta = ZORMatTreeValue::MetaObject();
  // Fatal, because the lines below dereference `meta`.
  ASSERT_NE(meta, nullptr);
  EXPECT_STREQ(meta->GetClassName(), "ZORMatTreeValue");
  EXPECT_EQ(meta->GetTypeOfClass(), ZORTypeOfClass_Implementation);
  EXPECT_EQ(meta->GetBaseMetaClass(), ZORBaseUnknown::MetaObject());
  EXPECT_STREQ(meta->GetExtendedClassName(), "ZORnull");
  EXPECT_STREQ(meta->GetFrameworkName(), "ZORMatAlgo");
  EXPECT_EQ(meta->GetClassSize(), sizeof(ZORMatTreeValue));
  // It is the object the platform's registry holds for the name.
  EXPECT_EQ(fct_RetrieveMetaObject("ZORMatTreeValue", ZORTypeOfClass_Implementation,
                                   nullptr, "ZORnull", "ZORMatAlgo", 0),
            meta);
}

TEST_F(TreeValueTest, ClassAndInstanceAnswerFromTheMetaclass) {
  ZORMetaClass *meta = ZORMatTreeValue::MetaObject();
  ZOROmxSR<TestValue> value = NewValue("a");
  EXPECT_EQ(ZORMatTreeValue::MetaObject(), meta);
  // The object is a TestValue, yet it answers with the metaclass of ZORMatTreeValue, as it does
  // for `IsA` below.
  EXPECT_EQ(value->GetMetaObject(), meta);
  EXPECT_EQ(ZORMatTreeValue::ClassId(), meta->GetClassId());
  EXPECT_NE(ZORMatTreeValue::ClassId(), ZORBaseUnknown::MetaObject()->GetClassId());
  EXPECT_STREQ(ZORMatTreeValue::ClassName(), "ZORMatTreeValue");
  EXPECT_STREQ(value->IsA(), "ZORMatTreeValue");
}

TEST_F(TreeValueTest, IsAKindOfItselfAndItsBase) {
  ZOROmxSR<TestValue> value = NewValue("a");
  const ZORBaseUnknown &component = *value;
  struct Case {
    const char *name;
    bool kind;
  };
  // "ZORMatTreeValueX" begins with the full class name, so a comparison of prefixes alone would
  // wrongly accept it. The empty and the null name must give a plain no.
  const Case cases[] = {
      {"ZORMatTreeValue", true},
      {"ZORBaseUnknown", true},
      {"ZORMatTreeStructure", false},
      {"ZORMatTreeValueX", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    EXPECT_EQ(component.IsAKindOf(c.name) != 0, c.kind);
  }
}

// Each test runs in a process of its own, so this is the class's first use
// there: every thread must still receive the one registered metaclass.
TEST(TreeValueMetaclass, ConcurrentFirstUseYieldsOneMetaclass) {
  const std::vector<ZORMetaClass *> results =
      zortest::StartTogether(8, [] { return ZORMatTreeValue::MetaObject(); });
  // Once the first result is known not to be null, comparing the others with it shows that no
  // thread received null or a second metaclass.
  ASSERT_NE(results[0], nullptr);
  for (ZORMetaClass *result : results)
    EXPECT_EQ(result, results[0]);
  EXPECT_STREQ(results[0]->GetClassName(), "ZORMatTreeValue");
}

} // namespace
