// The threads of the process once a thread has run and been joined (a
// sanitizer starts a thread of its own with the first): what a test that
// starts and stops the server expects to find again.
#pragma once

#include <cstddef>

#include "platform/thread.h"

namespace zvtest {

inline size_t BaselineThreads() {
  platform::THREAD warm;
  warm.Start([] {});
  warm.Join();
  return platform::ProcessThreadCount();
}

}  // namespace zvtest
