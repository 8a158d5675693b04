// The error object that every failure travels as, and the raisers that throw
// it. A guarded entry point turns it into a 16-bit status (status.h).
#pragma once

#include <cstdint>
#include <exception>

#include "platform/export.h"

class ZV_EXPORT FAILINFO : public std::exception {
 public:
  FAILINFO() = default;
  // From a system error number, structured-exception code or OLE status n:
  // code -3000-n, or kSystemRangeFallback when that would leave the system
  // range.
  explicit FAILINFO(unsigned int n);
  FAILINFO(short code, short code2);
  explicit FAILINFO(const std::exception& e);
  FAILINFO(const FAILINFO& other);
  FAILINFO& operator=(const FAILINFO& other);
  ~FAILINFO() override;

  short GetErreur() const { return code_; }
  short GetMsg() const { return code2_; }
  uint32_t GetSystemCode() const { return system_code_; }
  const char* GetMessage() const { return message_; }
  void SetMessage(const char* text);

 private:
  int16_t code_ = 0;
  int16_t code2_ = 0;
  uint32_t system_code_ = 0;
  char* message_ = nullptr;
};

// Status codes shared by every layer.
inline constexpr short kStatusOk = 0;
inline constexpr short kStatusNotFound = 1;
inline constexpr short kErrOutOfMemory = -100;
inline constexpr short kErrShortRead = -110;
inline constexpr short kErrStdBadException = 120;
inline constexpr short kErrStdBadCast = 121;
inline constexpr short kErrStdBadTypeid = 123;
inline constexpr short kErrStdIosFailure = 124;
inline constexpr short kErrStdRangeError = 125;
inline constexpr short kErrStdOverflow = 126;
inline constexpr short kErrStdUnderflow = 127;
inline constexpr short kErrStdRuntime = 128;
inline constexpr short kErrStdLengthError = 129;
inline constexpr short kErrStdDomainError = 130;
inline constexpr short kErrStdOutOfRange = 131;
inline constexpr short kErrStdInvalidArgument = 132;
inline constexpr short kErrStdLogicError = 133;
inline constexpr short kErrStdOther = 134;
inline constexpr short kErrCompressWrite = 136;
inline constexpr short kErrCompressRead = 137;
// A system failure whose number cannot be carried as -3000-n: Windows error
// 31, "a device attached to the system is not functioning".
inline constexpr short kSystemRangeFallback = -3031;

// The engine code of a standard exception, by its dynamic type.
short CodeOfStdException(const std::exception& e);

// The engine code that FAILINFO(unsigned) gives a system number.
short SystemErrorCode(uint32_t n);

short Fail(short code, short code2);
// How a layer raises one of its own codes: the code as both codes.
[[noreturn]] void Raise(short code);
void FailNull(const void* p);
inline void FailNullPtr(const void* p) { FailNull(p); }
// Throws -3000-errno (through the Windows numbering) when `result` is -1.
void FailErrno(int result);
short FailOSErr(short status);
short FailZvErr(short status);
// Throws the thread's last system error when `result` is false.
void FailLastError(int result);
// Throws when the OLE status reports a failure (negative).
void FailOLEErr(int32_t hresult);

// Structured exceptions do not exist here: the translator only builds the
// error, and installing it does nothing.
[[noreturn]] void TranslateSeException(unsigned int code, void* pointers);
int InstallSeTranslator();
