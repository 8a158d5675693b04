/*
 * Follows one instance through a creator that throws, creation on first use, reuse, destruction
 * and deletion by its owner. Counted tracks how many objects live, and its destructor tells the
 * holder to forget it.
 */
#include "platform/singleton.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace platform {
namespace {

struct Counted {
  static inline int alive = 0;
  Counted() { ++alive; }
  ~Counted() {
    --alive;
    // This makes a plain delete enough: Peek then gives null and the next Get creates again.
    Singleton<Counted>::Forget(this);
  }
};

TEST(Singleton, AFailingCreatorLeavesNothingAndTheNextUseMakesIt) {
  EXPECT_THROW(Singleton<Counted>::Get([]() -> Counted* { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_EQ(Singleton<Counted>::Peek(), nullptr);
  int made = 0;
  auto make = [&] {
    ++made;
    return new Counted;
  };
  Counted* first = Singleton<Counted>::Get(make);
  // The creator is not called while an instance exists, so made stays 1.
  EXPECT_EQ(Singleton<Counted>::Get(make), first);
  EXPECT_EQ(made, 1);
  Singleton<Counted>::Destroy();
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(Singleton<Counted>::Peek(), nullptr);
  Singleton<Counted>::Destroy();  // none: nothing
  // An owner that deletes it itself leaves no dangling instance.
  delete Singleton<Counted>::Get(make);
  EXPECT_EQ(Singleton<Counted>::Peek(), nullptr);
  EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace platform
