/*
 * Builds the error object and throws it from small checkers, each suited to one convention for
 * reporting failure. System numbers are folded into 16-bit codes while the object keeps the full
 * number beside them. Each object owns its own copy of the message text.
 */
#include "foundation/failinfo.h"

#include <cerrno>
#include <cstring>
#include <ios>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "platform/last_error.h"

namespace {

char* Duplicate(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s) + 1;
  char* copy = new char[n];
  std::memcpy(copy, s, n);
  return copy;
}

}  // namespace

// Only the low 16 bits of n affect the code: 5 and 0xC0000005 both give -3005. Low words up to
// 29768 fit; 29769 would wrap to 32767 and so takes the fallback.
short SystemErrorCode(uint32_t n) {
  const auto code = static_cast<int16_t>(static_cast<uint16_t>(0u - n - 3000u));
  // Anything above -3000 would read as success, not found, a standard
  // exception or an engine code.
  return code <= -3000 ? code : kSystemRangeFallback;
}

FAILINFO::FAILINFO(unsigned int n)
    : code_(SystemErrorCode(n)), code2_(code_), system_code_(n) {}

FAILINFO::FAILINFO(short code, short code2) : code_(code), code2_(code2) {}

FAILINFO::FAILINFO(const std::exception& e) : code_(CodeOfStdException(e)), code2_(code_) {}

FAILINFO::FAILINFO(const FAILINFO& other)
    : std::exception(other),
      code_(other.code_),
      code2_(other.code2_),
      system_code_(other.system_code_),
      message_(Duplicate(other.message_)) {}

FAILINFO& FAILINFO::operator=(const FAILINFO& other) {
  if (this == &other) return *this;
  // Copied before the old text is freed, so a failed allocation leaves the object unchanged.
  char* copy = Duplicate(other.message_);
  delete[] message_;
  message_ = copy;
  code_ = other.code_;
  code2_ = other.code2_;
  system_code_ = other.system_code_;
  return *this;
}

FAILINFO::~FAILINFO() { delete[] message_; }

// Duplicating first also lets text point to the object's own current message. Null clears the
// message.
void FAILINFO::SetMessage(const char* text) {
  char* copy = Duplicate(text);
  delete[] message_;
  message_ = copy;
}

short CodeOfStdException(const std::exception& e) {
  // Most derived first: range_error before its base runtime_error.
  if (dynamic_cast<const std::bad_alloc*>(&e)) return kErrOutOfMemory;
  if (dynamic_cast<const std::bad_exception*>(&e)) return kErrStdBadException;
  if (dynamic_cast<const std::bad_cast*>(&e)) return kErrStdBadCast;
  if (dynamic_cast<const std::bad_typeid*>(&e)) return kErrStdBadTypeid;
  // Must stay ahead of the runtime_error test, since ios_base::failure derives from it through
  // system_error and would otherwise get the general code.
  if (dynamic_cast<const std::ios_base::failure*>(&e)) return kErrStdIosFailure;
  if (dynamic_cast<const std::range_error*>(&e)) return kErrStdRangeError;
  if (dynamic_cast<const std::overflow_error*>(&e)) return kErrStdOverflow;
  if (dynamic_cast<const std::underflow_error*>(&e)) return kErrStdUnderflow;
  if (dynamic_cast<const std::runtime_error*>(&e)) return kErrStdRuntime;
  if (dynamic_cast<const std::length_error*>(&e)) return kErrStdLengthError;
  if (dynamic_cast<const std::domain_error*>(&e)) return kErrStdDomainError;
  if (dynamic_cast<const std::out_of_range*>(&e)) return kErrStdOutOfRange;
  if (dynamic_cast<const std::invalid_argument*>(&e)) return kErrStdInvalidArgument;
  if (dynamic_cast<const std::logic_error*>(&e)) return kErrStdLogicError;
  return kErrStdOther;
}

// Any non-zero code throws, even 1 (not found), so a return value is always 0.
short Fail(short code, short code2) {
  if (code != 0) throw FAILINFO(code, code2);
  return 0;
}

void Raise(short code) { throw FAILINFO(code, code); }

void FailNull(const void* p) {
  if (!p) throw FAILINFO(kErrOutOfMemory, kErrOutOfMemory);
}

// errno is read at once, before another call can change it.
void FailErrno(int result) {
  if (result != -1) return;
  // Through the Windows numbering, so the code keeps its documented meaning.
  throw FAILINFO(platform::SetLastErrorFromErrno(errno));
}

short FailOSErr(short status) {
  if (status != 0) throw FAILINFO(status, status);
  return status;
}

// Unlike FailOSErr, lets 1 (not found) through, so the caller must still tell it from 0.
short FailZvErr(short status) {
  if (status != 0 && status != 1) throw FAILINFO(status, status);
  return status;
}

void FailLastError(int result) {
  if (result == 0) throw FAILINFO(platform::GetLastSystemError());
}

// The status is reinterpreted as unsigned, so 0x80004005 is kept whole as the system number while
// its low word gives the code -19389.
void FailOLEErr(int32_t hresult) {
  if (hresult < 0) throw FAILINFO(static_cast<unsigned int>(hresult));
}

void TranslateSeException(unsigned int code, void*) { throw FAILINFO(code); }

int InstallSeTranslator() { return 1; }
