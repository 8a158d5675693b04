#include "foundation/share_object.h"

#include <gtest/gtest.h>

namespace {

// Counts how many of its kind are alive, so a deletion is seen.
class Counted : public CSHAREOBJECT {
 public:
  explicit Counted(int* alive, int value = 0) : alive_(alive), value(value) { ++*alive_; }
  Counted(const Counted& other) : CSHAREOBJECT(other), alive_(other.alive_), value(other.value) { ++*alive_; }
  Counted& operator=(const Counted& other) {
    CSHAREOBJECT::operator=(other);
    value = other.value;
    return *this;
  }
  ~Counted() override { --*alive_; }

 private:
  int* alive_;

 public:
  int value;
};

TEST(ShareObject, TheLastReleaseDeletesTheObject) {
  int alive = 0;
  auto* object = new Counted(&alive);
  EXPECT_EQ(object->GetUseCount(), 0);
  object->AddRef();
  object->AddRef();
  object->Release();
  EXPECT_EQ(object->GetUseCount(), 1);
  EXPECT_EQ(alive, 1);
  object->Release();
  EXPECT_EQ(alive, 0);
}

// A copy is held by nobody yet; an assignment leaves the target's holders
// as they were. Copying the count made a target held three times go at the
// next Release after being assigned from one held once.
TEST(ShareObject, CopiesAndAssignmentsKeepTheirOwnCounts) {
  int alive = 0;
  auto* held_once = new Counted(&alive, 7);
  held_once->AddRef();
  auto* held_thrice = new Counted(&alive, 1);
  for (int i = 0; i < 3; ++i) held_thrice->AddRef();

  auto* copy = new Counted(*held_thrice);
  EXPECT_EQ(copy->GetUseCount(), 0);

  *held_thrice = *held_once;
  EXPECT_EQ(held_thrice->value, 7);
  EXPECT_EQ(held_thrice->GetUseCount(), 3);
  held_thrice->Release();
  EXPECT_EQ(alive, 3) << "deleted while two references remain";
  held_thrice->Release();
  held_thrice->Release();
  EXPECT_EQ(alive, 2);

  held_once->Release();
  copy->AddRef();
  copy->Release();
  EXPECT_EQ(alive, 0);
}

TEST(ShareRef, EachHolderCountsOnceAndTheLastOneDeletes) {
  int alive = 0;
  auto* a = new Counted(&alive);
  auto* b = new Counted(&alive);
  {
    CSHAREREF<Counted> first(a);
    EXPECT_EQ(a->GetUseCount(), 1);
    CSHAREREF<Counted> second(first);
    EXPECT_EQ(a->GetUseCount(), 2);
    second = second;
    EXPECT_EQ(a->GetUseCount(), 2);
    second = first;
    EXPECT_EQ(a->GetUseCount(), 2);

    CSHAREREF<Counted> other(b);
    second = other;
    EXPECT_EQ(a->GetUseCount(), 1);
    EXPECT_EQ(b->GetUseCount(), 2);
    first.Release();
    EXPECT_FALSE(first);
    EXPECT_EQ(alive, 1) << "a goes with its last holder";
    first.Release();  // a second release of an empty reference does nothing
  }
  EXPECT_EQ(alive, 0);
}

TEST(ShareRef, AttachTakesAReferenceAlreadyCounted) {
  int alive = 0;
  auto* a = new Counted(&alive);
  auto* b = new Counted(&alive);
  a->AddRef();
  b->AddRef();
  {
    CSHAREREF<Counted> ref;
    ref.Attach(a);
    EXPECT_EQ(a->GetUseCount(), 1);
    ref.Attach(b);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(ref.Get(), b);
    EXPECT_EQ(b->GetUseCount(), 1);
  }
  EXPECT_EQ(alive, 0);
}

// An object that only its holder keeps may hold the reference it is
// assigned from: the assignment must not free it first.
TEST(ShareRef, AssigningFromAReferenceTheOldObjectOwns) {
  int alive = 0;
  struct Owner : Counted {
    using Counted::Counted;
    CSHAREREF<Counted> inner;
  };
  auto* owner = new Owner(&alive);
  owner->inner = CSHAREREF<Counted>(new Counted(&alive));
  CSHAREREF<Counted> ref(owner);
  ref = owner->inner;
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(ref->GetUseCount(), 1);
}

}  // namespace
