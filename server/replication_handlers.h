// The handlers of record stamps, the replication number, links to other
// databases, formulas and creators of auxiliary fields (codes 70 to 84), and
// of sites, subscriptions, the change log, the removal log and
// synchronisation (85 to 99, 101 to 107). File numbers come as the client
// sends them; identifiers, keys, names and paths travel as raw bytes.
#pragma once

#include "server/frame.h"

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
struct CSESSION;

#define ZV_HANDLER(name) void name(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request)

ZV_HANDLER(IsValidPosHandler);               // 70
ZV_HANDLER(GetRecordModificationHandler);    // 71
ZV_HANDLER(BaseReplicateHandler);            // 72
ZV_HANDLER(GetBaseReplicationHandler);       // 73
ZV_HANDLER(SetBaseLinkHandler);              // 74
ZV_HANDLER(GetBaseLinkHandler);              // 75
ZV_HANDLER(GetBaseLinkNbHandler);            // 76
ZV_HANDLER(GetBaseLinkIndHandler);           // 77
ZV_HANDLER(ExistVracHandler);                // 78
ZV_HANDLER(SetAuxFieldFormuleHandler);       // 79
ZV_HANDLER(GetAuxFieldFormuleHandler);       // 80
ZV_HANDLER(SetAuxFieldCreatorHandler);       // 81
ZV_HANDLER(SetBaseReplicationHandler);       // 82
ZV_HANDLER(SetRecordModificationHandler);    // 83
ZV_HANDLER(SetBaseGUIDHandler);              // 84

ZV_HANDLER(SetSiteHandler);                  // 85
ZV_HANDLER(RmvSiteHandler);                  // 86
ZV_HANDLER(SetAbonnementHandler);            // 87
ZV_HANDLER(RmvAbonnementHandler);            // 88
ZV_HANDLER(AddLogHandler);                   // 89
ZV_HANDLER(GetLogHandler);                   // 90
ZV_HANDLER(AddRmvLogHandler);                // 91
ZV_HANDLER(IsSynchronizeHandler);            // 92
ZV_HANDLER(SynchronizeHandler);              // 93
ZV_HANDLER(FileSynchroBeginHandler);         // 94
ZV_HANDLER(FileSynchroEndHandler);           // 95
ZV_HANDLER(SynchroBeginIntegrationHandler);  // 96
ZV_HANDLER(SynchroEndIntegrationHandler);    // 97
ZV_HANDLER(SynchroBeginExtractionHandler);   // 98
ZV_HANDLER(SynchroEndExtractionHandler);     // 99
ZV_HANDLER(ReadExternalIdentifiantHandler);  // 101
ZV_HANDLER(GetFirstLogHandler);              // 102
ZV_HANDLER(GetNextLogHandler);               // 103
ZV_HANDLER(GetFirstRmvLogHandler);           // 104
ZV_HANDLER(GetNextRmvLogHandler);            // 105
ZV_HANDLER(PurgeLogHandler);                 // 106
ZV_HANDLER(UnSynchronizeHandler);            // 107

#undef ZV_HANDLER

}  // namespace ZorvikCore::ZorvikServer
