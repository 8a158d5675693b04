// Sites, subscriptions, the change log and the removal log, and the steps
// of a synchronisation, for clients (codes 85 to 99 and 101 to 107). An
// integration (96 to 97) or an extraction (98 to 99) keeps the exclusive
// section open from its first request to its last.
#include <array>
#include <cstring>
#include <vector>

#include "engine/czorvik.h"
#include "engine/index_block.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "foundation/sdate.h"
#include "foundation/table_layouts.h"
#include "engine/structure_converters.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/record_handlers.h"
#include "server/replication_fields.h"
#include "server/replication_handlers.h"
#include "server/server_errors.h"

namespace ZorvikCore::ZorvikServer {
namespace {

namespace Sub = SubscriptionLayout;

constexpr size_t kMostSiteName = 255;
// Stands for "no last replication" in the entries of SynchroEndExtractionHandler, for files whose
// lookup fails.
constexpr uint32_t kNoSubscription = 0xFFFFFFFF;
constexpr size_t kGuidSize = 16;

std::span<const uint8_t> GuidBytes(const GUID& guid) { return guid.bytes; }

// The reply of codes 102 to 105; `entry` 0 when the log has no further entry.
template <class Walk>
void SendLogEntry(CCONNECTION& connection, const REQUESTFRAME& request, Walk walk) {
  int16_t file = 0;
  uint32_t record = 0, creator = 0, replication = 0;
  uint16_t operation = 0;
  CDATE date;
  GUID site;
  std::array<uint8_t, kLogKeySize> key{};
  // The walk fills the variables through pointers and returns the entry number, so the four
  // handlers of the two logs share this reply and differ in the database method they call.
  const uint32_t entry = walk(&file, &record, &operation, &date, &creator, &site, &replication, key.data());
  // The offsets leave no gaps: after the file at 6 and the entry at 8 come record 12, operation
  // 16, date 18, creator 20, site 24 (16 bytes), replication 40 and the key from 44 to 76, 32
  // bytes.
  REPLY reply(request.Code(), 76);
  reply.PutU16(6, static_cast<uint16_t>(file));
  reply.PutU32(8, entry);
  reply.PutU32(12, record);
  reply.PutU16(16, operation);
  reply.PutU16(18, date.ToSDate());
  reply.PutU32(20, creator);
  reply.PutBytes(24, GuidBytes(site));
  reply.PutU32(40, replication);
  reply.PutBytes(44, key);
  reply.Send(connection, &kCvtLogEntryReply);
}

}  // namespace

void SetSiteHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  // The name begins at 20, after the 16-byte identifier at 4. It is checked before the section is
  // entered, so a bad request does not shut others out.
  CheckClosedText(request, 20, kMostSiteName);
  const GUID guid = RequestGuid(request, 4);
  ExclusiveSectionGuard section(db);
  db.SetSite(&guid, reinterpret_cast<const char*>(request.Bytes() + 20));
  // Ended before the reply: a client that has it may open at once.
  section.Release();
  SendStatus(connection, request.Code());
}

void RmvSiteHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  const GUID guid = RequestGuid(request, 4);
  ExclusiveSectionGuard section(db);
  db.RmvSite(&guid);
  section.Release();
  SendStatus(connection, request.Code());
}

void SetAbonnementHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtSetAbonnementRequest);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  const GUID guid = RequestGuid(request, 6);
  ExclusiveSectionGuard section(db);
  // The last argument is read as 32 unsigned bits and passed on signed, so 0xFFFFFFFF arrives as
  // -1.
  db.SetAbonnement(file, &guid, static_cast<int32_t>(RequestU32(request, 22)));
  section.Release();
  SendStatus(connection, request.Code());
}

void RmvAbonnementHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  const GUID guid = RequestGuid(request, 6);
  ExclusiveSectionGuard section(db);
  db.RmvAbonnement(file, &guid);
  section.Release();
  SendStatus(connection, request.Code());
}

void AddLogHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtAddLogRequest);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  const int16_t operation = RequestI16(request, 10);
  // Refused before the database grows for it.
  if (operation < static_cast<int16_t>(kLogInsert) || operation > static_cast<int16_t>(kLogDelete))
    Raise(kErrUnavailable);
  const CDATE date(RequestU16(request, 12));
  const GUID site = RequestGuid(request, 18);
  // The growth and the new entry share one section, so another session's exclusive work cannot
  // come between them.
  ExclusiveSectionGuard section(db);
  AutoGrowBase(connection, session);
  // Fields in request order: record 6, operation 10, date 12, creator 14, site 18, replication 34
  // and key 38. The site takes 16 bytes, which puts the next field at 34.
  db.AddLog(file, RequestU32(request, 6), operation, &date, RequestU32(request, 14), &site,
            RequestU32(request, 34), request.Bytes() + 38);
  section.Release();
  SendStatus(connection, request.Code());
}

void GetLogHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  uint16_t operation = 0;
  CDATE date;
  uint32_t creator = 0, replication = 0;
  GUID site;
  std::array<uint8_t, kLogKeySize> key{};
  int16_t found = 0;
  {
    // The shared file lock covers the read alone; the reply is built and sent after the block, so
    // a slow client does not keep the file locked.
    FileLockGuard lock(session, file, kLockShared);
    found = db.GetLog(file, RequestU32(request, 6), &operation, &date, &creator, &site, &replication,
                      key.data());
  }
  REPLY reply(request.Code(), 66);
  reply.SetStatus(found);
  reply.PutU16(6, operation);
  reply.PutU16(8, date.ToSDate());
  reply.PutU32(10, creator);
  reply.PutBytes(14, GuidBytes(site));
  reply.PutU32(30, replication);
  reply.PutBytes(34, key);
  reply.Send(connection, &kCvtRecordLogReply);
}

void AddRmvLogHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtAddRmvLogRequest);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  const GUID site = RequestGuid(request, 14);
  ExclusiveSectionGuard section(db);
  // Unlike AddLogHandler, which passes the fields one by one, this fills the log record itself,
  // with the site as a number. SetSiteHandler and RmvSiteHandler take the same section, so the
  // number FindSite gives still stands when the entry is written.
  LOGENTRY entry;
  entry.operation = RequestU16(request, 6);
  entry.date = RequestU16(request, 8);
  entry.creator = RequestU32(request, 10);
  // -1, this database, for the null identifier and its own.
  entry.site = static_cast<uint16_t>(db.FindSite(&site));
  entry.sequence = RequestU32(request, 30);
  std::memcpy(entry.key.data(), request.Bytes() + 34, entry.key.size());
  AutoGrowBase(connection, session);
  db.AddRmvLog(file, &entry);
  section.Release();
  SendStatus(connection, request.Code());
}

void IsSynchronizeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  int16_t marked = 0;
  {
    FileLockGuard lock(session, file, kLockShared);
    marked = db.IsSynchronize(file, RequestU32(request, 6));
  }
  SendWord(connection, request.Code(), static_cast<uint16_t>(marked));
}

void SynchronizeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  const uint32_t record = RequestU32(request, 6);
  // Held until the handler returns, so the growth, the marking and the reply happen under it.
  // Unlike the log handlers, this one takes no exclusive section.
  RECORDMARKLOCK lock(session, file, record);
  AutoGrowBase(connection, session);
  // The request carries no key.
  const std::array<uint8_t, kGuidSize> no_key{};
  db.Synchronize(file, record, no_key.data());
  SendStatus(connection, request.Code());
}

void FileSynchroBeginHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  ServerOf(session).FileSynchroBegin(ReplicationFile(session, RequestI16(request, 4)));
  SendStatus(connection, request.Code());
}

void FileSynchroEndHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  ServerOf(session).FileSynchroEnd(ReplicationFile(session, RequestI16(request, 4)));
  SendStatus(connection, request.Code());
}

void SynchroBeginIntegrationHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  const GUID guid = RequestGuid(request, 4);
  ExclusiveSectionGuard section(db);
  // If this raises, Keep is not reached and the guard ends the section on the way out. On success
  // Keep leaves it open past this handler, to be ended by SynchroEndIntegrationHandler.
  db.SynchroBeginIntegration(&guid);
  // Open until the integration's end.
  section.Keep();
  SendStatus(connection, request.Code());
}

void SynchroEndIntegrationHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  // A failure keeps the section: the integration goes on.
  db.SynchroEndIntegration();
  // Made after the call has returned: an exception from it skips this line, and with it the end of
  // the section.
  SECTIONENDER end(db);
  SendStatus(connection, request.Code());
}

void SynchroBeginExtractionHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtSynchroBeginExtractionRequest);
  CZVSERVER& db = ServerOf(session);
  const int16_t count = RequestI16(request, 20);
  // Past the database's files the reply of the end would outgrow its length.
  if (count > static_cast<int16_t>(db.FileCount())) Raise(kErrBadRequest);
  std::vector<uint16_t> files(static_cast<size_t>(count));
  for (size_t i = 0; i < files.size(); ++i) {
    // The file list starts at 22 with two bytes a number, so i = 3 is read at 28. Its length
    // varies with the count, and each word is converted here as it is reached.
    uint8_t* word = request.Bytes() + 22 + 2 * i;
    CvtGetShort(word);
    files[i] = LoadU16LE(word);
    // Raised before the section is entered, so one bad number refuses the whole extraction with
    // nothing begun.
    if (files[i] >= db.FileCount()) Raise(kErrBadFileNumber);
  }
  const GUID guid = RequestGuid(request, 4);
  ExclusiveSectionGuard section(db);
  db.SynchroBeginExtraction(&guid, count, files.data());
  // Open until the extraction's end.
  section.Keep();
  SendStatus(connection, request.Code());
}

void SynchroEndExtractionHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  const int16_t flag = RequestI16(request, 4);
  // 1. What the extraction covered, before its end forgets it.
  const int16_t slot = db.CurrentSite();
  // The identifier is copied, as the lookups made after the extraction's end still need it.
  const GUID site = db.GetSiteGuid(slot);
  std::vector<uint16_t> files;
  // A flag other than 0 leaves the list empty, so the reply is the head alone.
  if (flag == 0)
    for (uint16_t i = 0; i < db.SyncFileFlagCount(); ++i) files.push_back(db.GetSyncFileFlag(static_cast<int16_t>(i)));
  // 2. A failure keeps the section: the extraction goes on.
  db.SynchroEndExtraction(flag);
  SECTIONENDER end(db);
  // 3. Each file's last replication for the site, none for a file that no
  // subscription names.
  std::vector<uint8_t> entries(files.size() * Sub::kSize);
  for (size_t i = 0; i < files.size(); ++i) {
    uint8_t* entry = entries.data() + i * Sub::kSize;
    uint32_t last = kNoSubscription;
    const auto file = static_cast<int16_t>(files[i]);
    // A failed lookup is swallowed here. The assignment happens after the call returns, so on
    // failure `last` keeps 0xFFFFFFFF and the loop goes on to the next file.
    GuardedStatus([&] { last = static_cast<uint32_t>(db.GetAbonnementLastReplication(file, &site)); });
    StoreU16LE(entry + Sub::kSite, static_cast<uint16_t>(slot));
    StoreU32LE(entry + Sub::kLastSequence, last);
    StoreU16LE(entry + Sub::kFile, files[i]);
    // Comes after the three stores, since it converts the entry as a whole; the reply is then sent
    // without a converter of its own.
    CvtSubscription(entry);
  }
  // 4. The head, then the entries.
  REPLY reply(request.Code(), kReplyHeadSize);
  reply.Send(connection, nullptr, {entries});
}

void ReadExternalIdentifiantHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  // The identifier: as many bytes as the file's external-identifier key.
  static_cast<CZORVIK&>(db).CheckFileNumber(file);
  // The key length comes from the file's own index descriptor, so it can differ from file to file.
  // The file number is checked first because this lookup uses it.
  const int16_t index = db.GetExternalIdentifiantIndex(file);
  const auto length = static_cast<size_t>(IndexKeyLength(*db.GetIndexDesc(index)));
  // With a key of 20 bytes, a tail of 19 is refused and one of 21 accepted. A shorter tail would
  // let the key be read past the end of the request.
  if (RequestTailBytes(request, 6).size() < length) Raise(kErrBadRequest);
  ExclusiveSectionGuard section(db);
  uint32_t record = 0;
  {
    FileLockGuard lock(session, file, kLockShared);
    record = db.ReadExternalIdentifiant(file, request.Bytes() + 6);
  }
  section.Release();
  REPLY reply(request.Code(), 10);
  reply.PutU32(6, record);
  reply.Send(connection, &kCvtReplyLong6);
}

void GetFirstLogHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  // The generic lambda passes the output pointers through unchanged, so its parameters follow the
  // call in SendLogEntry.
  SendLogEntry(connection, request, [&](auto... out) { return db.GetFirstLog(out...); });
}

void GetNextLogHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqLong4);
  CZVSERVER& db = ServerOf(session);
  // The entry number from offset 8 of an earlier reply. A client walks the log by sending back
  // each number it gets until 0 comes.
  const uint32_t current = RequestU32(request, 4);
  SendLogEntry(connection, request, [&](auto... out) { return db.GetNextLog(current, out...); });
}

void GetFirstRmvLogHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  SendLogEntry(connection, request, [&](auto... out) { return db.GetFirstRmvLog(out...); });
}

void GetNextRmvLogHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqLong4);
  CZVSERVER& db = ServerOf(session);
  // Names an entry of the removal log, as given by GetFirstRmvLogHandler or by this handler.
  const uint32_t current = RequestU32(request, 4);
  SendLogEntry(connection, request, [&](auto... out) { return db.GetNextRmvLog(current, out...); });
}

void PurgeLogHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  // The limit is a 16-bit date, the form the log replies give at 18, so a client can send back one
  // it received.
  const CDATE limit(RequestU16(request, 4));
  ServerOf(session).PurgeLog(&limit);
  SendStatus(connection, request.Code());
}

void UnSynchronizeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  // Takes no file or record: unlike SynchronizeHandler, it hands the database the whole job in one
  // call.
  ServerOf(session).UnSynchronize();
  SendStatus(connection, request.Code());
}

}  // namespace ZorvikCore::ZorvikServer
