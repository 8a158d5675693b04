// The operation code each ZV_ function records on the engine object before
// it enters (OPCODE). ZV_Acces records its access mode, 1 to 17, instead.
// Functions without a bracket (ZV_Init, ZV_End, ZV_SetCreator,
// ZV_SetNbConnection, ZV_Ouvre, ZV_Create, ZV_GetBaseResVers,
// ZV_GetFileResVers, ZV_GetVers, ZV_GetVersInterface, ZV_Save, ZV_Restore,
// ZV_GetNbOpenBase, ZV_GetIndBaseRef) record nothing. Codes 102, 132, 149,
// 151, 201 and 202 belong to no ZV_ function.
#pragma once

#include <cstdint>

namespace opcode {

// Gives each bracketed function the number that the engine object records for it. Own codes run
// from 101 to 205, clear of the access modes 1 to 17 that can stand in the same place, and 0 marks
// a function without an operation of its own. Values are written out one by one, so adding or
// removing a name shifts no other. The mapping goes one way: several names share a value, and a
// recorded code does not always identify one function.
inline constexpr int16_t kOpNewIndex = 101;
// Same value as kOpNewIndex, so a recorded 101 does not tell the two apart, and a switch with both
// names as case labels does not compile.
inline constexpr int16_t kOpSqlNewIndex = 101;
// The step from 101 to 103 leaves 102 unused; the neighbours do not close up over it.
inline constexpr int16_t kOpFerme = 103;
inline constexpr int16_t kOpSetBaseLen = 104;
inline constexpr int16_t kOpGetBaseVers = 105;
inline constexpr int16_t kOpGetBaseCreator = 106;
inline constexpr int16_t kOpGetBaseType = 107;
inline constexpr int16_t kOpGetBaseLen = 108;
inline constexpr int16_t kOpGetBaseFree = 109;
inline constexpr int16_t kOpSetBaseMode = 110;
inline constexpr int16_t kOpGetBaseMode = 111;
inline constexpr int16_t kOpGetUserNb = 112;
inline constexpr int16_t kOpGetUser = 113;
inline constexpr int16_t kOpLitVrac = 114;
inline constexpr int16_t kOpEcritVrac = 115;
inline constexpr int16_t kOpGetDirect = 116;
inline constexpr int16_t kOpLectNb = 117;
inline constexpr int16_t kOpGetNbElem = 118;
inline constexpr int16_t kOpGetRelative = 119;
inline constexpr int16_t kOpCount = 120;
inline constexpr int16_t kOpGetRecordNb = 121;
inline constexpr int16_t kOpGetRecordLen = 122;
inline constexpr int16_t kOpSetRecordPos = 123;
inline constexpr int16_t kOpGetRecordPos = 124;
inline constexpr int16_t kOpGetIndexInd = 125;
inline constexpr int16_t kOpGetIndIndex = 126;
inline constexpr int16_t kOpGetIndexNb = 127;
inline constexpr int16_t kOpGetIndexLen = 128;
inline constexpr int16_t kOpDisposeIndex = 129;
inline constexpr int16_t kOpCmpIndex = 130;
inline constexpr int16_t kOpGetIndex = 131;
// Follows 131 directly, as 132 has no function.
inline constexpr int16_t kOpSetIndex = 133;
inline constexpr int16_t kOpLockFile = 134;
// In the lock codes from here to 139 an unlock is its lock plus one: 134 and 135 for a file, 136
// and 137 for a record, 138 and 139 for a vrac.
inline constexpr int16_t kOpUnLockFile = 135;
inline constexpr int16_t kOpLockRecord = 136;
inline constexpr int16_t kOpUnLockRecord = 137;
inline constexpr int16_t kOpLockVrac = 138;
inline constexpr int16_t kOpUnLockVrac = 139;
inline constexpr int16_t kOpNotify = 140;
inline constexpr int16_t kOpPoll = 141;
inline constexpr int16_t kOpGetModif = 142;
inline constexpr int16_t kOpLastFirst = 143;
inline constexpr int16_t kOpGetIndexDesc = 144;
// The three lock questions, 145 to 147, have codes apart from the locking calls 134 to 139, so a
// test on that range does not catch them.
inline constexpr int16_t kOpIsFileLockDl = 145;
inline constexpr int16_t kOpIsFileLockMo = 146;
inline constexpr int16_t kOpIsRecLockMo = 147;
inline constexpr int16_t kOpAddIndex = 148;
inline constexpr int16_t kOpGetFileVers = 150;
// 149 and 151 on either side of this code are unassigned, so a table indexed by code needs entries
// for values that no name covers.
inline constexpr int16_t kOpGetCreatMode = 152;
inline constexpr int16_t kOpGetUserName = 153;
inline constexpr int16_t kOpNewFile = 154;
// Shares 154 with kOpNewFile, as the two index-creating names share 101: the recorded code says
// that a file is made, not through which function.
inline constexpr int16_t kOpSqlNewFile = 154;
inline constexpr int16_t kOpDisposeFile = 155;
inline constexpr int16_t kOpRegisterFile = 156;
inline constexpr int16_t kOpUnRegisterFile = 157;
inline constexpr int16_t kOpWalkTree = 158;
inline constexpr int16_t kOpGetIndexFlag = 159;
inline constexpr int16_t kOpGetVracNb = 160;
inline constexpr int16_t kOpGetIndexRecord = 161;
inline constexpr int16_t kOpSetGrowSize = 162;
inline constexpr int16_t kOpGetGrowSize = 163;
inline constexpr int16_t kOpGetRecordProt = 164;
inline constexpr int16_t kOpSetRecordProt = 165;
inline constexpr int16_t kOpGetAuxMaxField = 166;
inline constexpr int16_t kOpGetAuxNbField = 167;
inline constexpr int16_t kOpGetAuxDataLen = 168;
inline constexpr int16_t kOpGetAuxDataNbField = 169;
inline constexpr int16_t kOpGetAuxDataStruct = 170;
inline constexpr int16_t kOpSetAuxDataStruct = 171;
inline constexpr int16_t kOpGetAuxData = 172;
inline constexpr int16_t kOpSetAuxData = 173;
inline constexpr int16_t kOpGetServeurDesc = 174;
inline constexpr int16_t kOpRegisterUser = 175;
inline constexpr int16_t kOpUnRegisterUser = 176;
inline constexpr int16_t kOpRegisterMessage = 177;
inline constexpr int16_t kOpUnRegisterMessage = 178;
inline constexpr int16_t kOpSendMessage = 179;
inline constexpr int16_t kOpReceiveMessage = 180;
inline constexpr int16_t kOpGetUserIDName = 181;
inline constexpr int16_t kOpGetUserConnected = 182;
// Shares 182 with kOpGetUserConnected; code that must distinguish the two needs more than the
// recorded number.
inline constexpr int16_t kOpGetUserDesc = 182;
inline constexpr int16_t kOpGetAuxDataFStruct = 183;
inline constexpr int16_t kOpGetAuxFieldInd = 184;
inline constexpr int16_t kOpSetAuxDataField = 185;
inline constexpr int16_t kOpGetAuxDataField = 186;
inline constexpr int16_t kOpIsRecInIndex = 187;
inline constexpr int16_t kOpIsRecIndexModified = 188;
inline constexpr int16_t kOpGetFileLockDesc = 189;
inline constexpr int16_t kOpIsValidPos = 190;
inline constexpr int16_t kOpGetRecordModification = 191;
inline constexpr int16_t kOpBaseReplicate = 192;
inline constexpr int16_t kOpGetBaseReplication = 193;
inline constexpr int16_t kOpSetBaseLink = 194;
inline constexpr int16_t kOpGetBaseLink = 195;
inline constexpr int16_t kOpGetBaseLinkNb = 196;
inline constexpr int16_t kOpGetBaseLinkInd = 197;
// The values jump from 197 to 200 here and to 203 on the next line, so the distance between two
// codes says nothing about the number of names between them.
inline constexpr int16_t kOpAuxDataEvaluate = 200;
inline constexpr int16_t kOpSetBaseReplication = 203;
inline constexpr int16_t kOpSetRecordModification = 204;
// The highest value in the list; a code above 205 collides with no other name here.
inline constexpr int16_t kOpSetBaseGUID = 205;

// Functions that work on an open database without an operation of their
// own record 0.
inline constexpr int16_t kOpICache = 0;
// From here on the names document that a function records 0; they cannot identify it afterwards.
// They all compare equal, so at most one of them can be a case label in a switch.
inline constexpr int16_t kOpGetFI = 0;
inline constexpr int16_t kOpGetIndMod = 0;
inline constexpr int16_t kOpGetBaseName = 0;
inline constexpr int16_t kOpGetBaseFullName = 0;
inline constexpr int16_t kOpGetBaseResId = 0;
// Records 0, unlike ZV_Acces, whose recorded value is the access mode itself.
inline constexpr int16_t kOpGetAcces = 0;
inline constexpr int16_t kOpSetInterface = 0;
inline constexpr int16_t kOpGetInterface = 0;
inline constexpr int16_t kOpGetBaseGUID = 0;
inline constexpr int16_t kOpGetPath = 0;
inline constexpr int16_t kOpSetPath = 0;
inline constexpr int16_t kOpGetMultimediaPath = 0;
// The SQL questions from here down record 0, whereas kOpSqlNewIndex and kOpSqlNewFile carry the
// codes 101 and 154 of their counterparts. The Sql in a name therefore does not tell which kind of
// code it has.
inline constexpr int16_t kOpSqlGetConnection = 0;
inline constexpr int16_t kOpSqlGetIndexName = 0;
inline constexpr int16_t kOpSqlGetFileName = 0;
inline constexpr int16_t kOpSqlGetDatabaseType = 0;
inline constexpr int16_t kOpSqlGetServeur = 0;
inline constexpr int16_t kOpSqlGetDatabase = 0;

}  // namespace opcode
