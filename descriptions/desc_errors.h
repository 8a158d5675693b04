// Codes the descriptions raise of their own.
#pragma once

namespace ZorvikDesc {

inline constexpr short kErrDescMissing = -2000;  // no such description resource
inline constexpr short kErrDescFormat = -2001;   // version or format not supported
inline constexpr short kErrCreateSize = -2002;   // requested size too small, or too large for 32 bits
inline constexpr short kErrEmptyAuxName = -2614;  // an auxiliary field without a name
inline constexpr short kErrAuxNameTwice = -2615;  // two auxiliary fields of one name

}  // namespace ZorvikDesc
