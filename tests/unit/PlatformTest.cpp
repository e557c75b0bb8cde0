// The component platform: counted references, smart references, identity,
// interfaces, metaclasses, fatal errors, strings and the test hooks.
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StartTogether.h"
#include "TestHierarchy.h"
#include "ZORFatalError.h"

namespace {

using zortest::RefCountOf;
using Ref = ZOROmxSR<ZORBaseUnknown>;
using Log = std::vector<std::string>;

// A component that logs its AddRef, Release and destruction, so that a test
// sees in which order references move. `held` lets it own another component.
class LoggingComponent : public ZORBaseUnknown {
public:
  // The log is kept by reference, not copied, and the destructor still writes to it, so it must
  // outlive the component. Tests declare their Log before the references, which makes the log the
  // last to go.
  LoggingComponent(std::string name, Log &log) : _Name(std::move(name)), _Log(log) {}
  // The body of a destructor runs before the members are destroyed, so this entry comes before the
  // release of `held`. A holder of "inner" therefore logs "holder destroyed" first and "inner-"
  // after it.
  ~LoggingComponent() override { _Log.push_back(_Name + " destroyed"); }

  // The reference a component is born with does not pass through here. A log is thus still empty
  // after NewLogging, and a "+" in it stands for a reference added later.
  unsigned long AddRef() override {
    _Log.push_back(_Name + "+");
    return ZORBaseUnknown::AddRef();
  }
  unsigned long Release() override {
    // The entry is written before the base is called, because the base may destroy this object,
    // and `_Name` with it. It also puts "old-" ahead of "old destroyed" in the log.
    _Log.push_back(_Name + "-");
    return ZORBaseUnknown::Release();
  }

  Ref held;

private:
  std::string _Name;
  Log &_Log;
};

// A distinct object whose identity (its IUnknown) is another component's, as
// when one component answers for several interfaces through helpers.
class Facet : public ZORBaseUnknown {
public:
  // Built from a raw pointer, `_Owner` adds a reference of its own. The owner thus lives at least
  // as long as the facet, and its count includes the facet: 2 for a component held once by a test.
  explicit Facet(ZORBaseUnknown *owner) : _Owner(owner) {}

  using ZORBaseUnknown::QueryInterface;
  // Declaring this overload would hide the one that takes a name, which is why the
  // using-declaration stands above it.
  HRESULT QueryInterface(const GUID &iid, void **ppv) override {
    // Only the identity question goes to the owner, and the reference the caller gets then counts
    // on the owner, not on the facet. Any other identifier is answered by the facet itself.
    if (iid == IID_IUnknown)
      return _Owner->QueryInterface(iid, ppv);
    return ZORBaseUnknown::QueryInterface(iid, ppv);
  }

private:
  Ref _Owner;
};

// A new component already has a count of 1. Adopt takes that reference over; constructing a Ref
// from the pointer would raise the count to 2, and the component would never be freed.
Ref NewComponent() { return Ref::Adopt(new ZORBaseUnknown); }

Ref NewLogging(const std::string &name, Log &log) {
  return Ref::Adopt(new LoggingComponent(name, log));
}

// An identifier a plain component does not offer: QueryInterface answers it with E_NOINTERFACE.
// The Guid test also uses it as its base value.
constexpr GUID kOtherIid = {
    0x12345678, 0x9abc, 0xdef0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};

// ---------------------------------------------------------------- ZOROmxSR

TEST(SmartReference, NullReferencesHoldNothing) {
  Ref byDefault;
  Ref fromNull(nullptr);
  Ref fromNullPointer(static_cast<ZORBaseUnknown *>(nullptr));
  // The loop goes over pointers, so the three originals are examined and no copies of them are
  // made on the way.
  for (const Ref *reference : {&byDefault, &fromNull, &fromNullPointer}) {
    EXPECT_FALSE(*reference);
    EXPECT_EQ(reference->get(), nullptr);
  }
  Ref copy(byDefault);
  Ref moved(std::move(fromNull));
  copy = moved;
  // Here the null comes as a typed pointer, the way a get() on an empty reference would deliver
  // it, and not as the literal nullptr.
  moved = static_cast<ZORBaseUnknown *>(nullptr);
  EXPECT_FALSE(copy);
  EXPECT_FALSE(moved);
}

TEST(SmartReference, ConstructionFromPointerSharesIt) {
  Ref maker = NewComponent();
  {
    // The count goes from 1 to 2 here and back to 1 when the block ends, which shows that the
    // destructor gives back exactly the reference the constructor took.
    Ref shared(maker.get());
    EXPECT_EQ(shared.get(), maker.get());
    EXPECT_TRUE(shared);
    EXPECT_EQ(RefCountOf(maker.get()), 2u);
  }
  EXPECT_EQ(RefCountOf(maker.get()), 1u);
}

TEST(SmartReference, AdoptTakesOverTheReferenceWithoutCounting) {
  // The live count covers the whole process, so it is compared with a value taken at the start and
  // not with a fixed number.
  const std::size_t before = ZORCountLiveComponents();
  {
    Ref owner = Ref::Adopt(new ZORBaseUnknown);
    EXPECT_EQ(RefCountOf(owner.get()), 1u);
    EXPECT_EQ(ZORCountLiveComponents(), before + 1);
  }
  EXPECT_EQ(ZORCountLiveComponents(), before);
}

TEST(SmartReference, DetachHandsTheReferenceToTheCaller) {
  Ref owner = NewComponent();
  // Detach empties the reference without releasing, so the count stays at 1 and the duty to
  // release passes to `raw`.
  ZORBaseUnknown *raw = owner.Detach();
  EXPECT_FALSE(owner);
  EXPECT_EQ(RefCountOf(raw), 1u);
  // This drops the last reference and destroys the component, so `raw` must not be used after it.
  // Without it the component would stay in the live count.
  EXPECT_EQ(raw->Release(), 0u);
}

TEST(SmartReference, CopyAddsAReferenceAndMoveTransfersIt) {
  Ref original = NewComponent();
  ZORBaseUnknown *component = original.get();
  Ref copy(original);
  EXPECT_EQ(copy.get(), component);
  EXPECT_EQ(RefCountOf(component), 2u);
  // The count stays at 2, for `original` and `moved`. Had the move counted, it would be 3; had it
  // left `copy` filled, two references would share one count.
  Ref moved(std::move(copy));
  EXPECT_EQ(moved.get(), component);
  EXPECT_FALSE(copy);
  EXPECT_EQ(RefCountOf(component), 2u);
}

TEST(SmartReference, ArrowAndStarReachThePointee) {
  Ref held = NewComponent();
  EXPECT_EQ(held->IsNull(), 0);
  EXPECT_EQ(&*held, held.get());
}

// One way of assigning `source` to `target`.
struct AssignmentCase {
  const char *name;
  // Both sides are passed as non-const references, since the move case has to empty its source.
  std::function<void(Ref &target, Ref &source)> assign;
  Log expectedLog;           // what the assignment logs, in order
  bool sourceKeepsReference; // false: the source is null afterwards
};

// The two counting ways log "new+" before "old-". The move logs no "new+" at all, because the
// reference changes hands and the count of the new pointee stays at 1.
const AssignmentCase kAssignments[] = {
    {"raw",
     [](Ref &target, Ref &source) { target = source.get(); },
     {"new+", "old-", "old destroyed"},
     true},
    {"copy",
     [](Ref &target, Ref &source) { target = source; },
     {"new+", "old-", "old destroyed"},
     true},
    {"move",
     [](Ref &target, Ref &source) { target = std::move(source); },
     {"old-", "old destroyed"},
     false},
};

TEST(SmartReference, AssignmentTakesTheNewReferenceAndDropsTheOld) {
  for (const AssignmentCase &assignment : kAssignments) {
    SCOPED_TRACE(assignment.name);
    Log log;
    Ref target = NewLogging("old", log);
    Ref source = NewLogging("new", log);
    // Taken before the assignment, because the move case leaves `source` null and the pointee
    // could no longer be reached through it.
    ZORBaseUnknown *pointee = source.get();
    assignment.assign(target, source);
    EXPECT_EQ(log, assignment.expectedLog);
    EXPECT_EQ(target.get(), pointee);
    EXPECT_EQ(static_cast<bool>(source), assignment.sourceKeepsReference);
    // Two references where the source keeps its own, one in `target` and one in `source`; a single
    // one after the move.
    EXPECT_EQ(RefCountOf(pointee), assignment.sourceKeepsReference ? 2u : 1u);
  }
}

TEST(SmartReference, SelfAssignmentKeepsTheReference) {
  // The counting ways go 1, 2, 1 on the same component. Releasing first would take the count to 0
  // and destroy the component before it is counted again. A self-move must log nothing and keep
  // the pointer.
  const AssignmentCase selfAssignments[] = {
      {"raw",
       [](Ref &target, Ref &) { target = target.get(); },
       {"self+", "self-"},
       true},
      {"copy", [](Ref &target, Ref &alias) { target = alias; }, {"self+", "self-"}, true},
      {"move", [](Ref &target, Ref &alias) { target = std::move(alias); }, {}, true},
  };
  for (const AssignmentCase &assignment : selfAssignments) {
    SCOPED_TRACE(assignment.name);
    Log log;
    Ref held = NewLogging("self", log);
    ZORBaseUnknown *pointee = held.get();
    // Both parameters are bound to the same Ref, so `alias` inside the cases is `target` itself.
    assignment.assign(held, held);
    EXPECT_EQ(log, assignment.expectedLog);
    EXPECT_EQ(held.get(), pointee);
    EXPECT_EQ(RefCountOf(pointee), 1u);
  }
}

// The target holds the last reference on a holder, and the holder holds the
// last reference on the new pointee: dropping the old reference first would
// destroy the new pointee before it is counted.
TEST(SmartReference, AssigningOverTheLastHolderOfTheNewPointeeKeepsIt) {
  // In the raw and copy cases inner goes from 1 to 2, the holder falls from 1 to 0, and its `held`
  // member then takes inner back to 1. In the move case `held` is already empty when the holder
  // dies, so no "inner-" follows.
  const AssignmentCase overHolder[] = {
      {"raw",
       [](Ref &target, Ref &held) { target = held.get(); },
       {"inner+", "holder-", "holder destroyed", "inner-"},
       true},
      {"copy",
       [](Ref &target, Ref &held) { target = held; },
       {"inner+", "holder-", "holder destroyed", "inner-"},
       true},
      {"move",
       [](Ref &target, Ref &held) { target = std::move(held); },
       {"holder-", "holder destroyed"},
       false},
  };
  for (const AssignmentCase &assignment : overHolder) {
    SCOPED_TRACE(assignment.name);
    Log log;
    Ref target = NewLogging("holder", log);
    // The cast is valid because NewLogging makes a LoggingComponent; the Ref itself knows just the
    // base class, which has no `held`.
    auto *holder = static_cast<LoggingComponent *>(target.get());
    holder->held = NewLogging("inner", log);
    ZORBaseUnknown *inner = holder->held.get();
    log.clear();
    // The source is a member of the object the target holds, so it is destroyed in the middle of
    // the assignment. The assignment must not read it after releasing the old pointee.
    assignment.assign(target, holder->held);
    EXPECT_EQ(log, assignment.expectedLog);
    EXPECT_EQ(target.get(), inner);
    EXPECT_EQ(RefCountOf(inner), 1u);
  }
}

TEST(SetComPtr, TakesTheNewReferenceBeforeReleasingTheOld) {
  struct Case {
    const char *name;
    const char *before; // name of the slot's content, or null
    const char *after;  // name of the pointer stored, or null
    Log expectedLog;
  };
  const Case cases[] = {
      {"fill an empty slot", nullptr, "b", {"b+"}},
      {"replace", "a", "b", {"b+", "a-"}},
      {"empty the slot", "a", nullptr, {"a-"}},
      {"same pointer", "a", "a", {"a+", "a-"}},
      {"null over null", nullptr, nullptr, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    Ref a = NewLogging("a", log);
    Ref b = NewLogging("b", log);
    // Turns the names in the table into pointers: null stays null, "a" gives the first component,
    // and any other name the second.
    auto pick = [&](const char *name) -> ZORBaseUnknown * {
      return !name ? nullptr : std::string(name) == "a" ? a.get() : b.get();
    };
    // The slot is a plain pointer that owns a reference by convention, so the test counts it by
    // hand: AddRef below, and Release at the end of the loop body.
    ZORBaseUnknown *slot = pick(c.before);
    if (slot)
      slot->AddRef();
    // Removes the "a+" of filling the slot, so that the log holds just what SetComPtr does.
    log.clear();
    // With the same pointer on both sides the count of `a` goes 2, 3, 2: one reference is held by
    // the Ref and one by the slot.
    ZOROmx::Internals::SetComPtr(slot, pick(c.after));
    EXPECT_EQ(log, c.expectedLog);
    EXPECT_EQ(slot, pick(c.after));
    if (slot)
      slot->Release();
  }
}

TEST(SmartReferenceDeathTest, DereferencingNullIsFatal) {
  Ref null;
  // No brackets: GoogleTest's regular expressions on Windows lack them.
  const char *expected =
      "AssertionFailed:null smart reference dereferenced.*ZOROmxSR\\.cpp:.+";
  // EXPECT_DEATH runs its statement in a child process, so this test goes on after each fatal
  // error. The arrow, the star and the bare assertion function must all end with the same message.
  EXPECT_DEATH(null->AddRef(), expected);
  EXPECT_DEATH(static_cast<void>(*null), expected);
  EXPECT_DEATH(ZOROmx::Internals::NullPointerAssertion(), expected);
}

// ------------------------------------------------------ components, identity

TEST(Component, LiveCountFollowsConstructionAndDestruction) {
  const std::size_t before = ZORCountLiveComponents();
  Ref first = NewComponent();
  EXPECT_EQ(ZORCountLiveComponents(), before + 1);
  {
    // The copy constructor makes a component too. The count reaches before + 3 with `first`, this
    // copy and the value "a"; the hierarchy itself adds nothing to it.
    Ref copyOfFirst = Ref::Adopt(new ZORBaseUnknown(*first));
    zortest::TestHierarchy hierarchy;
    ZOROmxSR<ZORMatTreeValue> derived = hierarchy.Value("a");
    EXPECT_EQ(ZORCountLiveComponents(), before + 3);
  }
  EXPECT_EQ(ZORCountLiveComponents(), before + 1);
  first = nullptr;
  EXPECT_EQ(ZORCountLiveComponents(), before);
}

TEST(Component, CopiesAreNewComponentsWithTheirOwnCount) {
  Ref original = NewComponent();
  Ref extra = original;
  // The count is not part of what is copied: the original stands at 2 here and the copy starts at
  // 1. With a copied count of 2 the copy would outlive its one owner.
  Ref copy = Ref::Adopt(new ZORBaseUnknown(*original));
  EXPECT_EQ(RefCountOf(copy.get()), 1u);
  EXPECT_EQ(RefCountOf(original.get()), 2u);
  EXPECT_FALSE(ZORComCmp(copy.get(), original.get()));
  *copy = *original;
  // Assignment leaves both counts alone as well, since the references to each object are the same
  // as before.
  EXPECT_EQ(RefCountOf(copy.get()), 1u);
  EXPECT_EQ(RefCountOf(original.get()), 2u);
}

TEST(Component, AddRefAndReleaseAnswerTheNewCount) {
  // A raw pointer is used here so that the return values of AddRef and Release can be read. The
  // count starts at 1, which makes the first AddRef answer 2.
  ZORBaseUnknown *component = new ZORBaseUnknown;
  EXPECT_EQ(component->AddRef(), 2u);
  EXPECT_EQ(component->AddRef(), 3u);
  EXPECT_EQ(component->Release(), 2u);
  EXPECT_EQ(component->Release(), 1u);
  // Taken while the component still lives, so the last Release must bring the count to one less.
  const std::size_t before = ZORCountLiveComponents();
  EXPECT_EQ(component->Release(), 0u);
  EXPECT_EQ(ZORCountLiveComponents(), before - 1);
}

TEST(Component, FixedAnswersOfTheBase) {
  Ref component = NewComponent();
  Ref other = NewComponent();
  EXPECT_EQ(component->GetImpl(), component.get());
  // SetImpl refuses another component and changes nothing: GetImpl still answers the component
  // itself.
  EXPECT_EQ(component->SetImpl(other.get()), E_NOTIMPL);
  EXPECT_EQ(component->GetImpl(), component.get());
  EXPECT_EQ(component->IsNull(), 0);
  EXPECT_EQ(component->IsEqual(component.get()), 1);
  EXPECT_EQ(component->IsEqual(other.get()), 0);
  EXPECT_EQ(component->IsEqual(nullptr), 0);
  // Starts at 7 so that the 0 seen afterwards must have been written by the call, although the
  // call reports E_NOTIMPL.
  unsigned int typeInfoCount = 7;
  EXPECT_EQ(component->GetTypeInfoCount(&typeInfoCount), E_NOTIMPL);
  EXPECT_EQ(typeInfoCount, 0u);
  // Still 1 after all the calls, so GetImpl hands out its pointer without a reference, and the
  // caller must not release it.
  EXPECT_EQ(RefCountOf(component.get()), 1u);
}

TEST(Component, StateChangesAreReported) {
  Ref component = NewComponent();
  EXPECT_EQ(component->GetComponentState(), ZORComponentState_Active);
  // A new component is active already, so asking for that state changes nothing and gives S_FALSE.
  // S_OK is the answer to a real change, as with the first request for Frozen.
  EXPECT_EQ(component->ChangeComponentState(ZORComponentState_Active), S_FALSE);
  EXPECT_EQ(component->ChangeComponentState(ZORComponentState_Frozen), S_OK);
  EXPECT_EQ(component->GetComponentState(), ZORComponentState_Frozen);
  EXPECT_EQ(component->ChangeComponentState(ZORComponentState_Frozen), S_FALSE);
}

TEST(ComCmp, ComparesComponentIdentity) {
  Ref a = NewComponent();
  Ref b = NewComponent();
  // A different object at a different address. Comparing plain pointers would call it different
  // from `a`; asking both for IUnknown gives the same pointer.
  Ref facetOfA = Ref::Adopt(new Facet(a.get()));
  struct Case {
    const char *name;
    IUnknown *left;
    IUnknown *right;
    bool same;
  };
  const Case cases[] = {
      {"itself", a.get(), a.get(), true},
      {"another component", a.get(), b.get(), false},
      {"a facet and its owner", facetOfA.get(), a.get(), true},
      {"an owner and its facet", a.get(), facetOfA.get(), true},
      {"a facet and another component", facetOfA.get(), b.get(), false},
      {"two nulls", nullptr, nullptr, true},
      {"null and a component", nullptr, a.get(), false},
      {"a component and null", a.get(), nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZORComCmp(c.left, c.right) != 0, c.same);
  }
  // No reference is kept by the comparisons.
  EXPECT_EQ(RefCountOf(a.get()), 2u); // ours and the facet's
  // `b` and the facet were also queried and are back at the one reference the test holds.
  EXPECT_EQ(RefCountOf(b.get()), 1u);
  EXPECT_EQ(RefCountOf(facetOfA.get()), 1u);
}

TEST(QueryInterface, ByIdentifierAnswersTheRootInterfaces) {
  struct Case {
    const char *name;
    GUID iid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"IUnknown", IID_IUnknown, S_OK},
      {"IDispatch", IID_IDispatch, S_OK},
      {"unknown identifier", kOtherIid, E_NOINTERFACE},
  };
  Ref component = NewComponent();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    void *pointer = &component; // anything not null: must be overwritten
    EXPECT_EQ(component->QueryInterface(c.iid, &pointer), c.expected);
    if (c.expected == S_OK) {
      // The query writes to a void pointer, so the expected address has to be that of the IUnknown
      // base, hence the cast.
      EXPECT_EQ(pointer, static_cast<IUnknown *>(component.get()));
      EXPECT_EQ(RefCountOf(component.get()), 2u);
      // A successful query hands a counted reference to its caller. Without this Release the count
      // would stay at 2 and the component would leak.
      static_cast<IUnknown *>(pointer)->Release();
    } else {
      EXPECT_EQ(pointer, nullptr);
    }
    EXPECT_EQ(RefCountOf(component.get()), 1u);
  }
  // The identifier is a known one, so the error comes from the missing place for the result.
  EXPECT_EQ(component->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
}

TEST(QueryInterface, ByNameAnswersTheClassAndItsBases) {
  zortest::TestHierarchy hierarchy;
  Ref plain = NewComponent();
  // Value returns a temporary reference. This Ref takes its own before the temporary goes at the
  // end of the statement, which leaves the value with a count of 1.
  Ref value(hierarchy.Value("a").get());
  struct Case {
    const char *name;
    ZORBaseUnknown *component;
    const char *interfaceName;
    bool offered;
  };
  const Case cases[] = {
      {"plain IUnknown", plain.get(), "IUnknown", true},
      {"plain IDispatch", plain.get(), "IDispatch", true},
      {"plain own class", plain.get(), "ZORBaseUnknown", true},
      {"plain derived class", plain.get(), "ZORMatTreeValue", false},
      {"plain unknown name", plain.get(), "NoSuchInterface", false},
      {"plain null name", plain.get(), nullptr, false},
      {"value own class", value.get(), "ZORMatTreeValue", true},
      {"value base class", value.get(), "ZORBaseUnknown", true},
      {"value IUnknown", value.get(), "IUnknown", true},
      {"value unrelated class", value.get(), "ZORMatTreeStructure", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int sentinel = 0;
    void *pointer = &sentinel; // anything not null: must be overwritten
    const HRESULT result = c.component->QueryInterface(c.interfaceName, &pointer);
    EXPECT_EQ(result, c.offered ? S_OK : E_NOINTERFACE);
    // Whatever offered name was asked for, the pointer is that of the component's IUnknown; a
    // refused name must leave null.
    EXPECT_EQ(pointer, c.offered ? static_cast<IUnknown *>(c.component) : nullptr);
    if (pointer)
      static_cast<IUnknown *>(pointer)->Release();
    EXPECT_EQ(RefCountOf(c.component), 1u);
  }
  EXPECT_EQ(plain->QueryInterface("IUnknown", nullptr), E_INVALIDARG);
}

// ---------------------------------------------------------------- metaclasses

ZORMetaClass *Retrieve(const char *name, ZORMetaClass *base = nullptr) {
  // The rest of the description is fixed, so tests vary just the name and the base. A name that is
  // already registered keeps its first description, so tests that need a fresh class must use a
  // name of their own.
  return fct_RetrieveMetaObject(name, ZORTypeOfClass_Implementation, base, "ZORnull",
                                "ZORTests", 16);
}

TEST(MetaClassRegistry, SameNameGivesTheSameObject) {
  ZORMetaClass *first = Retrieve("zortest.Registry.Same");
  ASSERT_NE(first, nullptr);
  // Differs from the first request in everything but the name, so a registry that updated its
  // entry would show it in the checks below.
  ZORMetaClass *again =
      fct_RetrieveMetaObject("zortest.Registry.Same", ZORTypeOfClass_Extension,
                             ZORBaseUnknown::MetaObject(), "Other", "OtherFramework", 99);
  EXPECT_EQ(again, first);
  // The first request's description stands.
  EXPECT_STREQ(first->GetClassName(), "zortest.Registry.Same");
  EXPECT_EQ(first->GetTypeOfClass(), ZORTypeOfClass_Implementation);
  EXPECT_EQ(first->GetBaseMetaClass(), nullptr);
  EXPECT_STREQ(first->GetExtendedClassName(), "ZORnull");
  EXPECT_STREQ(first->GetFrameworkName(), "ZORTests");
  EXPECT_EQ(first->GetClassSize(), 16u);
}

TEST(MetaClassRegistry, DifferentNamesGiveDifferentClasses) {
  ZORMetaClass *one = Retrieve("zortest.Registry.One");
  ZORMetaClass *two = Retrieve("zortest.Registry.Two");
  EXPECT_NE(one, two);
  EXPECT_NE(one->GetClassId(), two->GetClassId());
  EXPECT_EQ(fct_RetrieveMetaObject(nullptr, ZORTypeOfClass_Implementation, nullptr,
                                   "ZORnull", "ZORTests", 16),
            nullptr);
}

TEST(MetaClassRegistry, ConcurrentFirstRequestsGetOneObject) {
  // The name must not be requested anywhere else before. Otherwise the object would already exist
  // and the eight threads would not compete to make it.
  const std::vector<ZORMetaClass *> results =
      zortest::StartTogether(8, [] { return Retrieve("zortest.Registry.Concurrent"); });
  ASSERT_NE(results[0], nullptr);
  for (ZORMetaClass *result : results)
    EXPECT_EQ(result, results[0]);
}

TEST(MetaClass, IsAKindOfFollowsTheBases) {
  ZORMetaClass *root = Retrieve("zortest.Kind.Root");
  ZORMetaClass *middle = Retrieve("zortest.Kind.Middle", root);
  ZORMetaClass *leaf = Retrieve("zortest.Kind.Leaf", middle);
  struct Case {
    ZORMetaClass *meta;
    const char *name;
    bool kind;
  };
  // The search goes from a class up to its bases and not down, so middle is not a kind of leaf.
  // "zortest.Kind" is just the start of the registered names, and a null name matches nothing.
  const Case cases[] = {
      {leaf, "zortest.Kind.Leaf", true},    {leaf, "zortest.Kind.Middle", true},
      {leaf, "zortest.Kind.Root", true},    {middle, "zortest.Kind.Leaf", false},
      {root, "zortest.Kind.Middle", false}, {leaf, "zortest.Kind.Other", false},
      {leaf, "zortest.Kind", false},        {leaf, nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.meta->GetClassName()) + " of " +
                 (c.name ? c.name : "null"));
    EXPECT_EQ(c.meta->IsAKindOf(c.name) != 0, c.kind);
  }
}

TEST(MetaClass, TheBaseDescribesItself) {
  ZORMetaClass *meta = ZORBaseUnknown::MetaObject();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(ZORBaseUnknown::MetaObject(), meta);
  // The name is already taken by the base's own metaclass, so Retrieve gives that object and
  // ignores the description it passes.
  EXPECT_EQ(Retrieve("ZORBaseUnknown"), meta);
  EXPECT_STREQ(meta->GetClassName(), "ZORBaseUnknown");
  EXPECT_EQ(meta->GetBaseMetaClass(), nullptr);
  Ref component = NewComponent();
  EXPECT_EQ(component->GetMetaObject(), meta);
  EXPECT_STREQ(component->IsA(), "ZORBaseUnknown");
  EXPECT_TRUE(component->IsAKindOf("ZORBaseUnknown"));
  EXPECT_FALSE(component->IsAKindOf("ZORMatTreeValue"));
}

TEST(ObjectInContext, HoldsItsPathWhileItLives) {
  Ref root = NewComponent();
  Ref object = NewComponent();
  {
    auto inContext =
        ZOROmxSR<ZOROmbObjectInContext>::Adopt(new ZOROmbObjectInContext({root, object}));
    ASSERT_EQ(inContext->GetPath().size(), 2u);
    EXPECT_EQ(inContext->GetPath()[0].get(), root.get());
    EXPECT_EQ(inContext->GetPath()[1].get(), object.get());
    // One reference is the test's and one is in the path. The temporaries made for the braced list
    // are gone by now.
    EXPECT_EQ(RefCountOf(root.get()), 2u);
    EXPECT_TRUE(inContext->IsAKindOf("ZORBaseUnknown"));
    EXPECT_STREQ(inContext->IsA(), "ZOROmbObjectInContext");
  }
  EXPECT_EQ(RefCountOf(root.get()), 1u);
  EXPECT_EQ(RefCountOf(object.get()), 1u);
}

// ------------------------------------------------------------- fatal errors

TEST(FatalErrorDeathTest, PrintsMessageTextsFileAndLineThenAborts) {
  // The null third text is left out without a gap, giving "two four" with one space. Parentheses
  // and dots are escaped because the expected text is a regular expression.
  EXPECT_DEATH(ZORFatalError("broken contract", "two", nullptr, "four", "Where.cpp", 42),
               "ZORFatalError: broken contract two four \\(Where\\.cpp:42\\)");
  EXPECT_DEATH(ZORFatalError("alone", nullptr, nullptr, nullptr, "Here.cpp", 7),
               "ZORFatalError: alone \\(Here\\.cpp:7\\)");
}

// ------------------------------------------------------------ fault injection

TEST(AllocationFaultInjection, FailsAfterTheGivenNumberOfAllocations) {
  const std::size_t before = ZORCountLiveComponents();
  zortest::FailingAllocations failing(2);
  Ref first = Ref::Adopt(new ZORBaseUnknown);
  Ref second = Ref::Adopt(new ZORBaseUnknown);
  // The limit of 2 is used up, so `new` gives null and does not throw. The constructor is then not
  // run, and the live count rises by two and not by four.
  Ref third = Ref::Adopt(new ZORBaseUnknown);
  Ref fourth = Ref::Adopt(new ZORBaseUnknown);
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_FALSE(third);
  EXPECT_FALSE(fourth);
  EXPECT_EQ(ZORCountLiveComponents(), before + 2);
}

TEST(AllocationFaultInjection, ANegativeCountLiftsTheLimit) {
  // Made for its destructor: it lifts the limit even if the test ends early, so later tests can
  // allocate again.
  zortest::FailingAllocations liftedAtTheEnd(0);
  for (long lift : {-1L, -5L}) {
    SCOPED_TRACE(lift);
    // Sets the limit anew in each round. The refusal that follows proves it is active before a
    // negative number removes it.
    ZORFailComponentAllocationsAfter(0);
    EXPECT_FALSE(Ref::Adopt(new ZORBaseUnknown));
    ZORFailComponentAllocationsAfter(lift);
    EXPECT_TRUE(Ref::Adopt(new ZORBaseUnknown));
    EXPECT_TRUE(Ref::Adopt(new ZORBaseUnknown));
  }
}

TEST(AllocationFaultInjection, DerivedClassesFailToo) {
  zortest::TestHierarchy hierarchy;
  // The limit starts after the hierarchy is built, so it affects just the allocations below.
  zortest::FailingAllocations failing(0);
  // The test client reports a value it cannot make as the containers do.
  EXPECT_THROW(hierarchy.Value("a"), std::bad_alloc);
  EXPECT_EQ(new ZORMatTreeStructure, nullptr);
}

// The filter is asked with each component's size; its answer and the count
// must both allow an allocation.
TEST(AllocationFaultInjection, TheFilterDecidesEachAllocation) {
  // Static because the filter lambda captures nothing and can reach no local variable. It keeps
  // its content if the test is repeated in one process, hence the clear that follows.
  static std::vector<std::size_t> sizesAsked;
  sizesAsked.clear();
  // Removes the filter on any way out of the test; otherwise it would go on deciding about the
  // components of later tests.
  struct Lifted {
    ~Lifted() { ZORSetComponentAllocationFilter(nullptr); }
  } liftedAtTheEnd;
  ZORSetComponentAllocationFilter([](std::size_t size) {
    sizesAsked.push_back(size);
    // The size is recorded first, so the second request sees a length of 2 and is refused; the
    // first and the third see 1 and 3 and pass.
    return sizesAsked.size() != 2;
  });
  Ref first = Ref::Adopt(new ZORBaseUnknown);
  auto *refused = new ZORMatTreeStructure;
  Ref third = Ref::Adopt(new ZORBaseUnknown);
  EXPECT_TRUE(first);
  EXPECT_EQ(refused, nullptr);
  EXPECT_TRUE(third);
  EXPECT_EQ(sizesAsked,
            (std::vector<std::size_t>{sizeof(ZORBaseUnknown), sizeof(ZORMatTreeStructure),
                                      sizeof(ZORBaseUnknown)}));
  {
    // The filter would allow this one, since three sizes are recorded already and the length
    // cannot be 2 again. The refusal comes from the count.
    zortest::FailingAllocations failing(0);
    EXPECT_FALSE(Ref::Adopt(new ZORBaseUnknown));
  }
  ZORSetComponentAllocationFilter(nullptr);
  EXPECT_TRUE(Ref::Adopt(new ZORBaseUnknown));
}

// ------------------------------------------------------------- plain values

TEST(Guid, EqualityComparesEveryField) {
  const GUID base = kOtherIid;
  EXPECT_TRUE(base == kOtherIid);
  EXPECT_FALSE(base != kOtherIid);
  // Each change flips the lowest bit of one field. For the byte array the first and the last byte
  // are tried, so a comparison that stops early is noticed.
  const std::function<void(GUID &)> changes[] = {
      [](GUID &id) { id.Data1 ^= 1u; },    [](GUID &id) { id.Data2 ^= 1u; },
      [](GUID &id) { id.Data3 ^= 1u; },    [](GUID &id) { id.Data4[0] ^= 1u; },
      [](GUID &id) { id.Data4[7] ^= 1u; },
  };
  for (std::size_t index = 0; index < std::size(changes); ++index) {
    SCOPED_TRACE(index);
    // A fresh copy in each round, so that exactly one field differs from `base`.
    GUID changed = base;
    changes[index](changed);
    EXPECT_FALSE(changed == base);
    EXPECT_TRUE(changed != base);
  }
  EXPECT_NE(IID_IUnknown, IID_IDispatch);
}

TEST(UnicodeString, KeepsItsTextAndComparesByContent) {
  // Holds a three-byte and a two-byte UTF-8 sequence. A hex escape runs on as long as hex digits
  // follow, so the characters after one must not be such digits; here they are a space and a "t".
  const char *utf8 = "Stahl \xE2\x80\x93 G\xC3\xBCte";
  EXPECT_EQ(ZORUnicodeString(utf8).ConvertToUtf8(), utf8);
  EXPECT_EQ(ZORUnicodeString("dsc_mat_cnx_Core"),
            ZORUnicodeString(std::string("dsc_mat_cnx_Core")));
  EXPECT_NE(ZORUnicodeString("Core"), ZORUnicodeString("core"));
  EXPECT_NE(ZORUnicodeString("Core"), ZORUnicodeString("Cor"));
  EXPECT_FALSE(ZORUnicodeString("Core") == ZORUnicodeString("Covering"));
  // A null text counts as empty and is not an error. The cast is needed to choose the constructor
  // that takes a C string.
  EXPECT_TRUE(ZORUnicodeString(static_cast<const char *>(nullptr)).IsEmpty());
  EXPECT_EQ(ZORUnicodeString(static_cast<const char *>(nullptr)), ZORUnicodeString(""));
  EXPECT_EQ(ZORUnicodeString().ConvertToUtf8(), "");
  EXPECT_FALSE(ZORUnicodeString("x").IsEmpty());
}

} // namespace
