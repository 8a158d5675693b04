/*
 * Wraps a POSIX thread that is joined exactly once by its owner. A start moves the body to the
 * heap and hands it to the new thread; the started flag then decides who must join, and moves
 * carry that duty along with the handle.
 */
#include "platform/thread.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "platform/last_error.h"

namespace platform {
namespace {

void* Run(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

THREAD::~THREAD() { Join(); }

THREAD::THREAD(THREAD&& other) noexcept
    : handle_(other.handle_), started_(std::exchange(other.started_, false)) {}

THREAD& THREAD::operator=(THREAD&& other) noexcept {
  if (this != &other) {
    // The thread held so far is joined before its handle is overwritten, so an assignment can
    // block until that body returns.
    Join();
    handle_ = other.handle_;
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

uint32_t THREAD::Start(std::function<void()> body, size_t stack_size) {
  if (started_) return kErrInvalidParameter;
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr)) return WinErrorFromErrno(err);
  pthread_attr_setstacksize(&attr, std::max(stack_size, kMinThreadStack));
  auto* arg = new (std::nothrow) std::function<void()>(std::move(body));
  // Once the thread exists, its entry function owns the body and frees it; only a failed creation
  // deletes it here.
  int err = arg ? pthread_create(&handle_, &attr, &Run, arg) : ENOMEM;
  pthread_attr_destroy(&attr);
  if (err) {
    delete arg;
    return WinErrorFromErrno(err);
  }
  started_ = true;
  return 0;
}

void THREAD::Join() {
  if (!started_) return;
  started_ = false;
  pthread_join(handle_, nullptr);
}

size_t CurrentThreadStackSize() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

size_t ProcessThreadCount() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  size_t count = 0;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

}  // namespace platform
