/*
 * Checks the token on each access, so that an ended or absent one raises kErrBadHandle before the
 * engine or the database is reached.
 */
#include "objects/open_token.h"

#include "foundation/failinfo.h"
#include "objects/object_access.h"

namespace {

[[noreturn]] void RaiseUnbound() { Raise(ZorvikCore::kErrBadHandle); }

}  // namespace

CZVDATABASE& OpenToken::Database() const {
  if (ended_) RaiseUnbound();
  return *database_;
}

int16_t OpenToken::Handle() const {
  if (ended_) RaiseUnbound();
  return handle_;
}

ZorvikCore::CZORVIK& OpenToken::Engine() const {
  if (ended_) RaiseUnbound();
  return *engine_;
}

OpenBinding::OpenBinding(const CZVDATABASE* database) {
  if (database) token_ = ObjectAccess::Impl(*database).CurrentOpen();
}

// IsBound comes first: on an ended token Database() would raise, where this answers false.
bool OpenBinding::IsBoundTo(const CZVDATABASE& database) const {
  return IsBound() && &token_->Database() == &database;
}

const OpenToken& OpenBinding::Token() const {
  if (!token_) RaiseUnbound();
  return *token_;
}
