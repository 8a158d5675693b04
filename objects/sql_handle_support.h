// What the SQL handle classes share: the reference rules of one held
// interface, the answers without one, and the way an interface the
// component gives becomes a handle's.
#pragma once

#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "objects/zv_sql.h"

// Reaches the handles' interfaces and private constructors, for the handles
// themselves and the database object.
struct SqlHandleAccess {
  template <class Handle, class Impl>
  static Handle Make(Impl* impl) {
    return Handle(impl);
  }
  template <class Handle>
  static auto* Impl(const Handle& handle) {
    return handle.impl_;
  }
  template <class Handle, class Impl>
  static void Assign(Handle& handle, Impl* impl) {
    handle = impl;
  }
};

namespace zvsql {

// A handle without an interface.
inline constexpr short kErrNoInterface = ZorvikCore::kErrBadHandle;

template <class Impl>
Impl* Held(Impl* impl) {
  if (impl) impl->AddRef();
  return impl;
}

template <class Impl>
void Drop(Impl* impl) {
  if (impl) impl->Release();
}

// The new reference is taken before the old one goes, which may hold it.
template <class Impl>
void Replace(Impl*& held, Impl* impl) {
  Impl* old = held;
  held = Held(impl);
  Drop(old);
}

// A status method: -2013 without an interface, else the body's failure as
// its code.
template <class Impl, class Body>
int16_t Status(Impl* impl, Body&& body) {
  if (!impl) return kErrNoInterface;
  return GuardedStatus(body);
}

// The interface of a method that throws -2013 without one and lets the
// component's failures pass.
template <class Impl>
Impl* Needed(Impl* impl) {
  if (!impl) Raise(kErrNoInterface);
  return impl;
}

// A method that does nothing without an interface and swallows failures.
template <class Impl, class Body>
void Quietly(Impl* impl, Body&& body) {
  if (impl) CatchFailure(body);
}

// An answer that is `none` without an interface and `failed` when the
// component fails.
template <class Impl, class T, class Body>
T AnswerOr(Impl* impl, T none, T failed, Body&& body) {
  if (!impl) return none;
  T answer = failed;
  CatchFailure([&] { answer = body(); });
  return answer;
}

// The handle takes an interface that the component gave with one reference
// for the caller: the handle's own reference replaces it.
template <class Handle, class Impl>
void Keep(Handle& handle, Impl* given) {
  SqlHandleAccess::Assign(handle, given);
  Drop(given);
}

template <class Handle, class Impl>
Handle Kept(Impl* given) {
  Handle handle = SqlHandleAccess::Make<Handle>(given);
  Drop(given);
  return handle;
}

}  // namespace zvsql

// The members every handle but the transaction's has alike.
#define ZV_SQL_HANDLE_MEMBERS(Handle, Impl)                                     \
  Handle::Handle() : impl_(nullptr) {}                                          \
  Handle::Handle(Impl* impl) : impl_(zvsql::Held(impl)) {}                      \
  Handle::Handle(const Handle& other) : impl_(zvsql::Held(other.impl_)) {}      \
  Handle::~Handle() { zvsql::Drop(impl_); }                                     \
  Handle& Handle::operator=(Impl* impl) {                                       \
    zvsql::Replace(impl_, impl);                                                \
    return *this;                                                               \
  }                                                                             \
  Handle& Handle::operator=(const Handle& other) {                              \
    if (this != &other) zvsql::Replace(impl_, other.impl_);                     \
    return *this;                                                               \
  }
