// The field and parameter handles: one value each, read and written by type.
#include "objects/sql_handle_support.h"

using zvsql::AnswerOr;
using zvsql::Quietly;

// Both handles read and write their value alike; only their slots differ.
#define ZV_SQL_VALUE_MEMBERS(Handle)                                                                   \
  int16_t Handle::GetSize() const {                                                                    \
    return AnswerOr(impl_, int16_t{0}, int16_t{0}, [&] { return impl_->GetSize(); });                  \
  }                                                                                                    \
  int16_t Handle::GetType() const {                                                                    \
    return AnswerOr(impl_, int16_t{0}, int16_t{0}, [&] { return impl_->GetType(); });                  \
  }                                                                                                    \
  void Handle::GetName(char* name) const {                                                             \
    Quietly(impl_, [&] { impl_->GetName(name); });                                                     \
  }                                                                                                    \
  void Handle::GetValue(char* value) const {                                                           \
    Quietly(impl_, [&] { impl_->GetValue(value); });                                                   \
  }                                                                                                    \
  void Handle::GetValue(int16_t* value) const {                                                        \
    Quietly(impl_, [&] { impl_->GetValue(value); });                                                   \
  }                                                                                                    \
  void Handle::GetValue(int32_t* value) const {                                                        \
    Quietly(impl_, [&] { impl_->GetValue(value); });                                                   \
  }                                                                                                    \
  void Handle::GetValue(double* value) const {                                                         \
    Quietly(impl_, [&] { impl_->GetValue(value); });                                                   \
  }                                                                                                    \
  void Handle::GetValue(uint16_t* value) const {                                                       \
    Quietly(impl_, [&] { impl_->GetValue(value); });                                                   \
  }                                                                                                    \
  void Handle::GetValue(KVTIME* value) const {                                                         \
    Quietly(impl_, [&] { impl_->GetValue(value); });                                                   \
  }                                                                                                    \
  void Handle::GetValueLDate(int32_t* date) const {                                                    \
    Quietly(impl_, [&] { impl_->GetValueLDate(date); });                                               \
  }                                                                                                    \
  void Handle::SetValue(char* value) {                                                                 \
    Quietly(impl_, [&] { impl_->SetValue(value); });                                                   \
  }                                                                                                    \
  void Handle::SetValue(int16_t value) {                                                               \
    Quietly(impl_, [&] { impl_->SetValue(value); });                                                   \
  }                                                                                                    \
  void Handle::SetValue(int32_t value) {                                                               \
    Quietly(impl_, [&] { impl_->SetValue(value); });                                                   \
  }                                                                                                    \
  void Handle::SetValue(double value) {                                                                \
    Quietly(impl_, [&] { impl_->SetValue(value); });                                                   \
  }                                                                                                    \
  void Handle::SetValue(uint16_t value) {                                                              \
    Quietly(impl_, [&] { impl_->SetValue(value); });                                                   \
  }                                                                                                    \
  void Handle::SetValue(KVTIME value) {                                                                \
    Quietly(impl_, [&] { impl_->SetValue(value); });                                                   \
  }                                                                                                    \
  void Handle::SetValueLDate(int32_t date) {                                                           \
    Quietly(impl_, [&] { impl_->SetValueLDate(date); });                                               \
  }

// The first macro gives the handle its counted reference, the second its typed access, and the
// parameter handle below is built the same way. Reads and writes report no failure. On an empty
// handle GetValue leaves its target alone: an int32_t set to 7 beforehand is still 7, so set a
// default before reading. GetSize and GetType answer 0 both for an empty handle and for a failure.
// The pointer's type selects the conversion, and dates have methods of their own because they
// share int32_t with plain numbers. Text reads pass no buffer size, so the caller must provide
// enough room.
ZV_SQL_HANDLE_MEMBERS(CZVFIELD, CFIELDIMPL)
ZV_SQL_VALUE_MEMBERS(CZVFIELD)

ZV_SQL_HANDLE_MEMBERS(CZVPARAMETER, CPARAMETERIMPL)
ZV_SQL_VALUE_MEMBERS(CZVPARAMETER)
