// The operation codes of the object API's own operations, recorded on the
// engine object as the C API records its own (203 to 205 are shared with
// the C API's functions of the same effect).
#pragma once

#include <cstdint>

#include "capi/op_codes.h"

namespace opcode {

inline constexpr int16_t kOpGetAuxFieldFormule = 201;
inline constexpr int16_t kOpSetAuxFieldFormule = 202;
inline constexpr int16_t kOpSetAuxFieldCreator = 202;
inline constexpr int16_t kOpSetReplication = kOpSetBaseReplication;
inline constexpr int16_t kOpSetRecordStamps = kOpSetRecordModification;
inline constexpr int16_t kOpSetGUID = kOpSetBaseGUID;
inline constexpr int16_t kOpRmvAbonnement = 206;
inline constexpr int16_t kOpSetAbonnement = 207;
inline constexpr int16_t kOpRmvSite = 208;
inline constexpr int16_t kOpSetSite = 209;
inline constexpr int16_t kOpReadRecordLog = 210;
inline constexpr int16_t kOpAddLog = 211;
inline constexpr int16_t kOpSynchronize = 212;
inline constexpr int16_t kOpIsSynchronize = 213;
inline constexpr int16_t kOpFileSynchroBegin = 214;
inline constexpr int16_t kOpFileSynchroEnd = 215;
inline constexpr int16_t kOpSynchroBeginExtraction = 216;
inline constexpr int16_t kOpSynchroEndExtraction = 217;
inline constexpr int16_t kOpSynchroBeginIntegration = 218;
inline constexpr int16_t kOpSynchroEndIntegration = 219;
inline constexpr int16_t kOpReadExternalIdentifiant = 220;
inline constexpr int16_t kOpUnSynchronize = 221;
inline constexpr int16_t kOpPurgeLog = 222;
inline constexpr int16_t kOpAddRmvLog = 223;

}  // namespace opcode
