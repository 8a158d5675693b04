#include "objects/observer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class Observed : public COBSERVABLE {};

// Writes its name into a shared log and runs an action of the test.
class Listener : public COBSERVER {
 public:
  Listener(std::string name, std::string* log) : name_(std::move(name)), log_(log) {}
  void Update(COBSERVABLE* source, int16_t code, void*) override {
    *log_ += name_;
    last_source = source;
    last_code = code;
    if (on_update) on_update();
  }
  std::function<void()> on_update;
  COBSERVABLE* last_source = nullptr;
  int16_t last_code = 0;

 private:
  std::string name_;
  std::string* log_;
};

struct ObserverFixture : ::testing::Test {
  std::string log;
  Observed observed;
  Listener a{"A", &log}, b{"B", &log}, c{"C", &log};
};

TEST_F(ObserverFixture, TheLastAttachedHearsFirst) {
  observed.Attach(&a);
  observed.Attach(&b);
  observed.Notify(5, nullptr);
  EXPECT_EQ(log, "BA");
  EXPECT_EQ(a.last_source, &observed);
  EXPECT_EQ(a.last_code, 5);
}

TEST_F(ObserverFixture, OneAttachedTwiceIsDetachedOnceAtATime) {
  observed.Attach(&a);
  observed.Attach(&b);
  observed.Attach(&a);
  observed.Detach(&a);  // the first entry goes
  observed.Notify(1, nullptr);
  EXPECT_EQ(log, "AB");
  observed.Detach(&c);  // never attached
  log.clear();
  observed.Notify(1, nullptr);
  EXPECT_EQ(log, "AB");
  observed.Detach(&a);
  observed.Detach(&a);
  log.clear();
  observed.Notify(1, nullptr);
  EXPECT_EQ(log, "B");
}

// Walking the list by index read past its end once an Update had detached
// two observers.
TEST_F(ObserverFixture, AnUpdateThatDetachesItselfAndAnother) {
  observed.Attach(&a);
  observed.Attach(&b);
  observed.Attach(&c);
  c.on_update = [&] {
    observed.Detach(&c);
    observed.Detach(&b);
  };
  observed.Notify(1, nullptr);
  EXPECT_EQ(log, "CA") << "b was detached during the walk and is not called after it";
  log.clear();
  observed.Notify(1, nullptr);
  EXPECT_EQ(log, "A");
}

TEST_F(ObserverFixture, OneAttachedDuringTheWalkHearsTheNextNotification) {
  observed.Attach(&a);
  observed.Attach(&b);
  b.on_update = [&] {
    observed.Attach(&c);
    b.on_update = nullptr;
  };
  observed.Notify(1, nullptr);
  EXPECT_EQ(log, "BA");
  log.clear();
  observed.Notify(1, nullptr);
  EXPECT_EQ(log, "CBA");
}

// The entry of an observer attached twice and detached once during the walk
// is the first one: the later entry is still called.
TEST_F(ObserverFixture, ADetachDuringTheWalkRemovesTheFirstEntryOnly) {
  observed.Attach(&a);
  observed.Attach(&b);
  observed.Attach(&a);
  b.on_update = [&] { observed.Detach(&a); };
  observed.Notify(1, nullptr);
  EXPECT_EQ(log, "AB");
}

TEST_F(ObserverFixture, AFailingObserverStopsADirectNotify) {
  observed.Attach(&a);
  observed.Attach(&b);
  b.on_update = [] { throw std::runtime_error("observer"); };
  EXPECT_THROW(observed.Notify(1, nullptr), std::runtime_error);
  EXPECT_EQ(log, "B");
}

TEST(Observable, ACopyStartsWithoutObservers) {
  std::string log;
  Observed first;
  Listener a("A", &log);
  first.Attach(&a);
  Observed second(first);
  second.Notify(1, nullptr);
  EXPECT_EQ(log, "");
  first.Notify(1, nullptr);
  EXPECT_EQ(log, "A");
}

}  // namespace
