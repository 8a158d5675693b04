// The transaction handle. Its handles share one count, so that passing a
// transaction by value never rolls back the caller's: only the last handle
// to go asks the component to roll back.
#include "objects/sql_handle_support.h"

CZVTRANSACTION::CZVTRANSACTION() : impl_(nullptr), handles_(nullptr) {}

CZVTRANSACTION::CZVTRANSACTION(CTRANSACTIONIMPL* impl)
    : impl_(zvsql::Held(impl)), handles_(impl ? new int32_t(1) : nullptr) {}

CZVTRANSACTION::CZVTRANSACTION(const CZVTRANSACTION& other)
    : impl_(zvsql::Held(other.impl_)), handles_(other.handles_) {
  if (handles_) ++*handles_;
}

CZVTRANSACTION::~CZVTRANSACTION() { Leave(); }

void CZVTRANSACTION::Leave() {
  CTRANSACTIONIMPL* impl = impl_;
  int32_t* handles = handles_;
  impl_ = nullptr;
  handles_ = nullptr;
  if (!impl) return;
  if (--*handles == 0) {
    delete handles;
    // What a rollback after a commit does is the component's affair.
    CatchFailure([impl] { impl->Rollback(); });
  }
  impl->Release();
}

CZVTRANSACTION& CZVTRANSACTION::operator=(CTRANSACTIONIMPL* impl) {
  CTRANSACTIONIMPL* taken = zvsql::Held(impl);
  Leave();
  impl_ = taken;
  handles_ = taken ? new int32_t(1) : nullptr;
  return *this;
}

CZVTRANSACTION& CZVTRANSACTION::operator=(const CZVTRANSACTION& other) {
  // A handle of the same transaction changes nothing.
  if (this == &other || (handles_ && handles_ == other.handles_)) return *this;
  CTRANSACTIONIMPL* taken = zvsql::Held(other.impl_);
  int32_t* handles = other.handles_;
  if (handles) ++*handles;
  Leave();
  impl_ = taken;
  handles_ = handles;
  return *this;
}

int16_t CZVTRANSACTION::Commit() {
  return zvsql::Status(impl_, [&] { impl_->Commit(); });
}

int16_t CZVTRANSACTION::Rollback() {
  return zvsql::Status(impl_, [&] { impl_->Rollback(); });
}
