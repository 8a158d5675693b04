/*
 * Keeps the owner count, which starts at 0 even in a copy, so the first holder must call AddRef
 * before any Release.
 */
#include "foundation/share_object.h"

CSHAREOBJECT::CSHAREOBJECT(const CSHAREOBJECT&) {}

CSHAREOBJECT& CSHAREOBJECT::operator=(const CSHAREOBJECT&) { return *this; }

CSHAREOBJECT::~CSHAREOBJECT() = default;

void CSHAREOBJECT::AddRef() { ++use_count_; }

void CSHAREOBJECT::Release() {
  if (--use_count_ == 0) NoMoreRef();
}

int32_t CSHAREOBJECT::GetUseCount() const { return use_count_; }

// The object must come from new, and nobody may touch it after the last Release.
void CSHAREOBJECT::NoMoreRef() { delete this; }
