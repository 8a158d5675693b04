#include "server/request_table.h"

#include "server/base_handlers.h"
#include "server/connect.h"
#include "server/lock_requests.h"
#include "server/open_base.h"
#include "server/record_handlers.h"
#include "server/replication_handlers.h"

namespace ZorvikCore::ZorvikServer {
namespace {

using T = RequestTail;

constexpr REQUESTROW Refused() { return {}; }
constexpr REQUESTROW Row(RequestLayoutOf layout, RequestHandler handler = nullptr) {
  return {layout, true, true, handler};
}
// Served before a database is open.
constexpr REQUESTROW NoBase(RequestLayoutOf layout, RequestHandler handler = nullptr) {
  return {layout, true, false, handler};
}
// Served before the connect, too.
constexpr REQUESTROW Always(RequestLayoutOf layout, RequestHandler handler = nullptr) {
  return {layout, false, false, handler};
}

constexpr auto Head = FixedLayout<4>;
constexpr auto Word4 = FixedLayout<6>;
constexpr auto Long4 = FixedLayout<8>;
constexpr auto Word4Word6 = FixedLayout<8>;
constexpr auto Word4Long6 = FixedLayout<10>;
constexpr auto Word4Long6Word10 = FixedLayout<12>;
constexpr auto Word4Word6Long8 = FixedLayout<12>;

const REQUESTTABLE kRequestTable = {
    Refused(),                                   // 0
    Always(ConnectLayout, Connect),              // 1 connect
    Refused(),                                   // 2
    NoBase(OpenLayout, OpenBaseForSession),      // 3 open a database
    NoBase(Head, CloseBaseHandler),              // 4 close it
    Row(CountedLayout<8, T::kLength, 6>),        // 5 read a vrac
    Row(CountedLayout<8, T::kLengthBytes, 6>),   // 6 write a vrac
    Row(TailLayout<8, T::kKey>, ReadByKeyHandler),  // 7 read by key
    Row(TailLayout<6, T::kKey>, ExistKeyHandler),  // 8 key exists
    Row(Word4Word6, ReadFirstHandler),           // 9 first
    Row(Word4Word6, ReadLastHandler),            // 10 last
    Row(FixedLayout<18>, ReadPreviousHandler),   // 11 previous
    Row(FixedLayout<18>, ReadNextHandler),       // 12 next
    Row(TailLayout<6, T::kRecord>, WriteRecordHandler13),  // 13 write a record
    Row(TailLayout<16, T::kRecord>, UpdateRecordHandler),  // 14 rewrite a record
    Row(FixedLayout<16>, DeleteRecordHandler),   // 15 delete a record
    Row(Head, GetBaseFreeHandler),               // 16 free space
    Row(Long4, SetBaseLenHandler),               // 17 grow
    Row(Word4Long6Word10, SetRecordPosHandler),  // 18 position on a record
    Row(Word4Long6, GetDirectHandler),           // 19 direct cell read
    Row(Word4Long6Word10, ReadAbsoluteHandler),  // 20 read by rank
    Row(Word4Word6, GetNbElemHandler),           // 21 number of entries
    Row(FixedLayout<14>, CountHandler),          // 22 count between records
    Row(Word4Long6, LastFirstHandler),           // 23 last/first test
    Row(FixedLayout<22>, ReadRelativeHandler),   // 24 relative move
    Row(IndexFillLayout),                        // 25 start an index fill
    Row(TailLayout<10, T::kKey>),                // 26 add an index entry
    Row(Word4),                                  // 27 dispose of an index
    Row(Word4, SetBaseModeHandler),              // 28 base mode
    Row(Head, GetUserCountHandler),              // 29 number of sessions
    Row(Word4Word6, LockFileHandler),            // 30 lock a file
    Row(Word4Word6, UnlockFileHandler),          // 31 unlock a file
    Row(Word4Word6Long8, LockRecordHandler),     // 32 lock a record
    Row(Word4Word6Long8, UnlockRecordHandler),   // 33 unlock a record
    Row(Word4Word6, LockVracHandler),            // 34 lock a vrac
    Row(Word4Word6, UnlockVracHandler),          // 35 unlock a vrac
    Row(Word4, IsFileCountedHandler),            // 36 file held in mode 2
    Row(Word4, IsFileModifiedHandler),           // 37 file held in mode 3
    Row(Word4Long6, IsRecordLockedHandler),      // 38 record locked
    Row(NotifyLayout),                           // 39 post a notification
    Row(Head),                                   // 40 fetch a notification
    Row(TailLayout<10, T::kKey>),                // 41 index fill step
    Always(Head),                                // 42 cancel a lock wait
    Row(Head),                                   // 43 message sequence
    Row(NewFileLayout),                          // 44 new temporary file
    Row(Word4),                                  // 45 dispose of a temporary file
    Row(Word4),                                  // 46 register a file
    Row(Word4),                                  // 47 unregister a file
    Row(Word4),                                  // 48 walk an index tree
    Row(Head),                                   // 49 file length
    Row(Long4),                                  // 50 set the growth size
    Row(Head),                                   // 51 get the growth size
    Row(Word4Long6),                             // 52 record protection
    Row(Word4Long6Word10),                       // 53 set record protection
    Row(CountedLayout<8, T::kEntries, 6, 38>),   // 54 define auxiliary fields
    Row(Word4Long6Word10),                       // 55 auxiliary data
    Row(TailLayout<12, T::kRecord>),             // 56 set auxiliary data
    Row(Head),                                   // 57 server description
    Row(Head),                                   // 58 register user notices
    Row(Head),                                   // 59 unregister user notices
    Row(Head),                                   // 60 register messages
    Row(Head),                                   // 61 unregister messages
    Row(TailLayout<6, T::kClosingText>),         // 62 send a text message
    Row(Head),                                   // 63 receive a text message
    Row(Word4),                                  // 64 user name of a session
    Row(Head),                                   // 65 connected sessions
    Row(Word4),                                  // 66 user description
    Row(Word4Long6),                             // 67 record in index
    Row(Word4Long6),                             // 68 record index modified
    Row(Word4, FileLockDescHandler),             // 69 file-lock description
    Row(Word4Long6, IsValidPosHandler),  // 70 valid position
    Row(Word4Long6, GetRecordModificationHandler),  // 71 record modification
    Row(Head, BaseReplicateHandler),  // 72 replicate
    Row(Head, GetBaseReplicationHandler),  // 73 replication number
    Row(FixedLayout<268>, SetBaseLinkHandler),  // 74 set a base link
    Row(Long4, GetBaseLinkHandler),  // 75 get a base link
    Row(Head, GetBaseLinkNbHandler),  // 76 number of links
    Row(Word4, GetBaseLinkIndHandler),  // 77 link by index
    Row(Word4, ExistVracHandler),  // 78 vrac exists
    Row(TailLayout<8, T::kOptionalText>, SetAuxFieldFormuleHandler),  // 79 set a formula
    Row(Word4Word6, GetAuxFieldFormuleHandler),  // 80 get a formula
    Row(Word4Word6Long8, SetAuxFieldCreatorHandler),  // 81 set a field's creator
    Row(Word4Long6, SetBaseReplicationHandler),  // 82 set the replication number
    Row(FixedLayout<20>, SetRecordModificationHandler),  // 83 set a record's modification
    Row(FixedLayout<20>, SetBaseGUIDHandler),  // 84 set the base GUID
    Row(TailLayout<20, T::kClosingText>, SetSiteHandler),  // 85 set a site
    Row(FixedLayout<20>, RmvSiteHandler),  // 86 remove a site
    Row(FixedLayout<26>, SetAbonnementHandler),  // 87 set a subscription
    Row(FixedLayout<22>, RmvAbonnementHandler),  // 88 remove a subscription
    Row(FixedLayout<70>, AddLogHandler),  // 89 add a log entry
    Row(Word4Long6, GetLogHandler),  // 90 get a record's log entry
    Row(FixedLayout<66>, AddRmvLogHandler),  // 91 add a removal entry
    Row(Word4Long6, IsSynchronizeHandler),  // 92 is synchronised
    Row(Word4Long6, SynchronizeHandler),  // 93 synchronise
    Row(Word4, FileSynchroBeginHandler),  // 94 begin a file's synchronisation
    Row(Word4, FileSynchroEndHandler),  // 95 end it
    Row(FixedLayout<20>, SynchroBeginIntegrationHandler),  // 96 begin an integration
    Row(Head, SynchroEndIntegrationHandler),  // 97 end it
    Row(CountedLayout<22, T::kEntries, 20, 2>, SynchroBeginExtractionHandler),  // 98 begin an extraction
    Row(Word4, SynchroEndExtractionHandler),  // 99 end it
    Refused(),                                   // 100
    Row(TailLayout<6, T::kRecord>, ReadExternalIdentifiantHandler),  // 101 record by external identifier
    Row(Head, GetFirstLogHandler),  // 102 first log entry
    Row(Long4, GetNextLogHandler),  // 103 next log entry
    Row(Head, GetFirstRmvLogHandler),  // 104 first removal entry
    Row(Long4, GetNextRmvLogHandler),  // 105 next removal entry
    Row(Word4, PurgeLogHandler),  // 106 purge the log
    Row(Head, UnSynchronizeHandler),  // 107 unsynchronise
    Row(TailLayout<22, T::kRecord>, WriteRecordHandler108),  // 108 write a record from a site
    Row(TailLayout<10, T::kKey>),                // 109 update an index entry
    Row(Word4Long6),                             // 110 delete an index entry
    Row(Head, BeginExclusiveHandler),            // 111 begin the exclusive section
    Row(Head, EndExclusiveHandler),              // 112 end it
};

}  // namespace

const REQUESTTABLE& RequestTable() { return kRequestTable; }

const REQUESTROW* FindRequest(const REQUESTTABLE& table, int16_t code) {
  if (code < 0 || code > kLastRequestCode) return nullptr;
  return &table[static_cast<size_t>(code)];
}

}  // namespace ZorvikCore::ZorvikServer
