// The handlers of record reads (codes 7 to 12 and 18 to 24) and record
// writes (13 and 108, 14, 15, 16, 17), and the automatic growth that runs
// before a write.
#pragma once

#include <cstdint>

#include "server/frame.h"

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
struct CSESSION;

// Free space below which a write grows the database first.
inline constexpr uint32_t kGrowthThreshold = 51200;

void ReadByKeyHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);     // 7
void ExistKeyHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);      // 8
void ReadFirstHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);     // 9
void ReadLastHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);      // 10
void ReadPreviousHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);  // 11
void ReadNextHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);      // 12
void SetRecordPosHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);  // 18
void GetDirectHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);     // 19
void ReadAbsoluteHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);  // 20
void GetNbElemHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);     // 21
void CountHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);         // 22
void LastFirstHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);     // 23
void ReadRelativeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);  // 24

// Codes 13 and 108 share one handler; `from_site` for 108, whose record
// comes with the site it was written at.
void WriteRecordHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request,
                        bool from_site);
void WriteRecordHandler13(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);
void WriteRecordHandler108(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);
void UpdateRecordHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);  // 14
void DeleteRecordHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);  // 15
void GetBaseFreeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);   // 16
void SetBaseLenHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);    // 17

// Grows the session's database when its free space runs below the
// threshold and both growth sizes are set: by 5 % of its length, at least
// the larger growth size, never past the largest database size. Clients
// outside the no-growth-notice class hear -2712 first.
void AutoGrowBase(CCONNECTION& connection, CSESSION& session);

// The length SetBaseLen(n) gives a file of `length` bytes: always to the
// next 512-byte boundary past length + n.
uint64_t GrownLength(uint32_t length, uint32_t n);
// The largest database the server lets grow (max_base_size).
uint32_t MaxBaseSize();

}  // namespace ZorvikCore::ZorvikServer
