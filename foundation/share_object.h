// Objects that several owners hold and release, and the counted reference
// through which an owner holds one.
#pragma once

#include <cstdint>

#include "platform/export.h"

// Counts its owners; the last Release deletes it. The count is plain
// arithmetic: a shared object is meant for one thread at a time.
class ZV_EXPORT CSHAREOBJECT {
 public:
  CSHAREOBJECT() = default;
  // A copy is a new object that no owner holds yet.
  CSHAREOBJECT(const CSHAREOBJECT& other);
  // The target keeps its own owners: only what derived classes add is copied.
  CSHAREOBJECT& operator=(const CSHAREOBJECT& other);

  virtual void AddRef();
  // Deletes the object when the last owner lets it go.
  virtual void Release();
  virtual int32_t GetUseCount() const;
  virtual ~CSHAREOBJECT();

 protected:
  virtual void NoMoreRef();

 private:
  int32_t use_count_ = 0;
};

// A counted reference to an object whose AddRef and Release keep its count
// (a CSHAREOBJECT or an interface of an outside component).
template <class T>
class CSHAREREF {
 public:
  CSHAREREF() = default;
  // Adds a reference for this holder.
  explicit CSHAREREF(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  CSHAREREF(const CSHAREREF& other) : CSHAREREF(other.object_) {}
  CSHAREREF& operator=(const CSHAREREF& other) {
    if (other.object_ == object_) return *this;
    // The new one is held before the old one goes, which may own it.
    T* old = object_;
    object_ = other.object_;
    if (object_) object_->AddRef();
    if (old) old->Release();
    return *this;
  }
  ~CSHAREREF() { Release(); }

  // Takes an object that already carries a reference for this holder.
  void Attach(T* object) {
    T* old = object_;
    object_ = object;
    if (old) old->Release();
  }
  void Release() {
    T* old = object_;
    object_ = nullptr;
    if (old) old->Release();
  }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// The server's code names them in its runtime's namespace.
namespace KVCore {
using ::CSHAREOBJECT;
template <class T>
using CSHAREREF = ::CSHAREREF<T>;
}  // namespace KVCore
