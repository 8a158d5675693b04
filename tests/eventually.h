// Waits, up to `seconds`, until `done` holds: the moment another thread or
// process has reached a point the test waits for. Generous by default, so
// that a loaded machine does not fail a test.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zvtest {

inline bool Eventually(const std::function<bool()>& done, int seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace zvtest
