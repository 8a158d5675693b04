// A gate the threads of a test pass once `count` have arrived. Waits are
// bounded, so that a thread that failed before arriving cannot hang the
// test; `Owed` arrives at what a thread still owes, however it leaves.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace zvtest {

class Gate {
 public:
  explicit Gate(int count) : count_(count) {}
  void Arrive() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (--count_ <= 0) open_.notify_all();
  }
  bool Wait(int seconds) {
    std::unique_lock<std::mutex> hold(mutex_);
    return open_.wait_for(hold, std::chrono::seconds(seconds), [&] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  int count_;
};

class Owed {
 public:
  explicit Owed(std::vector<Gate*> gates) : gates_(std::move(gates)) {}
  ~Owed() {
    for (Gate* g : gates_) g->Arrive();
  }
  Owed(const Owed&) = delete;
  Owed& operator=(const Owed&) = delete;
  void Pay(Gate& g) {
    auto it = std::find(gates_.begin(), gates_.end(), &g);
    if (it == gates_.end()) return;
    gates_.erase(it);
    g.Arrive();
  }

 private:
  std::vector<Gate*> gates_;
};

}  // namespace zvtest
