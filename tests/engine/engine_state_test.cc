// The base state of an engine object: fixed answers of the operation table,
// number classes, temporary objects, descriptor queries, the call bracket
// and the save and restore of per-file state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "engine/record_pos.h"
#include "foundation/byte_order.h"
#include "page_harness.h"
#include "test_builder.h"
#include "test_engine.h"

namespace {

using namespace ZorvikCore;
using testdb::StatusOf;
using testdb::TestEngine;

// An engine object over the sample database of a version.
struct OpenedEngine {
  // Reads the descriptor tables from the storage and hands them to the engine, so a test starts
  // with the sample's files and indexes known without going through an open operation.
  explicit OpenedEngine(uint32_t version = 0x60000, ZORVIKNOTIFMANAGERINTF* notify = nullptr)
      : db(testdb::SampleDescription(version)), storage(db.bytes()), engine(notify) {
    engine.AdoptTables(ReadDossierTables(storage));
  }
  // Members are initialised in the order they are declared, and the storage is built from
  // db.bytes(), so db has to stay above storage.
  testdb::Database db;
  testdb::FaultPlanStorage storage;
  TestEngine engine;
};

// Builds one key segment. The type defaults to 2, so a test names just the offset and length it
// cares about.
DEFSSINDEX Seg(uint16_t offset, uint8_t length, uint8_t type = 2) {
  return DEFSSINDEX{offset, length, type};
}

TEST(EngineInterface, FixedAnswersTouchNoState) {
  TestEngine e;
  // The text starts as "x" and the count below as 5, so the empty string and the 0 expected
  // afterwards must have been written by the calls.
  char text[8] = "x";
  e.Reserved3(1, text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(e.Reserved4(), 0);
  EXPECT_EQ(e.Reserved22(5), 0);
  EXPECT_EQ(e.Reserved23(5), 0);
  EXPECT_EQ(e.IsUnavailable(), 0);
  EXPECT_EQ(e.IsInExclusiveSection(), 0);
  EXPECT_EQ(e.IsFileLockDl(0), 0);
  EXPECT_EQ(e.IsFileLockMo(0), 0);
  EXPECT_EQ(e.IsRecLockMo(0, 100), 0);
  EXPECT_EQ(e.Poll(), 1);
  EXPECT_EQ(e.ReceiveMessage(nullptr, nullptr), 1);
  EXPECT_EQ(e.GetModif(), 0u);
  int16_t count = 5;
  e.GetUserConnected(&count, nullptr);
  EXPECT_EQ(count, 0);
  using TextOp = void (CZORVIK::*)(char*);
  // Both operations share one signature, so they run through member pointers. The text is refilled
  // on each round because the first operation has already emptied it.
  for (TextOp f : {TextOp{&CZORVIK::GetUserName}, TextOp{&CZORVIK::GetServeurDesc}}) {
    std::strcpy(text, "x");
    (e.*f)(text);
    EXPECT_STREQ(text, "");
  }
  EXPECT_EQ(e.BusyCount(), 0);
}

TEST(EngineInterface, UnavailableOperationsRaise2430AndUsers2710) {
  TestEngine e;
  char text[8];
  USERDESC desc;
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"SqlGetDatabaseType", [&] { e.SqlGetDatabaseType(); }},
      {"SqlGetServeur", [&] { e.SqlGetServeur(text); }},
      {"SqlGetConnection", [&] { e.SqlGetConnection(); }},
      {"SqlNewIndex", [&] { e.SqlNewIndex(0); }},
      {"ValidateSqlSysSchema", [&] { e.ValidateSqlSysSchema(); }},
      {"IndexSqlDelete", [&] { e.IndexSqlDelete(0); }},
      {"Reserved21", [&] { e.Reserved21(0); }},
      {"Reserved162", [&] { e.Reserved162(0, 0, 0, 0); }},
      {"Reserved163", [&] { e.Reserved163(0); }},
  };
  // StatusOf turns what a call raises into its status number, and the name tells which operation
  // failed the check.
  for (const auto& [name, call] : cases) EXPECT_EQ(StatusOf(call), -2430) << name;
  EXPECT_EQ(StatusOf([&] { e.GetUserIDName(0, text); }), -2710);
  EXPECT_EQ(StatusOf([&] { e.GetUserDesc(0, &desc); }), -2710);
}

TEST(RecordPos, TwelveBytesAndTheRefusalOfAPositionWithoutARecord) {
  EXPECT_EQ(sizeof(RECORDPOS), 12u);
  DOSSIERHEADER h;
  h.data_start = 1000;
  struct Case {
    uint32_t record;
    int16_t read, file;
    PositionMarks marks;
    short status;
  };
  // With read 0, records 1 and 2 are marks: kBoth admits both, kBeforeFirst admits 1 alone and
  // kNone refuses 1; record 0 is refused. With read 1 the record is a real position, and on a
  // permanent file it must reach data_start, so 999 fails and 1000 passes. Negative file numbers
  // are not held to that limit, so 999 passes on file -3 and 0 on file -1.
  const Case cases[] = {
      {0, 0, 0, PositionMarks::kBoth, -2411},        {0, 0, -1, PositionMarks::kBoth, -2411},
      {0, 1, -1, PositionMarks::kNone, 0},           {1, 0, 0, PositionMarks::kBoth, 0},
      {2, 0, 0, PositionMarks::kBoth, 0},            {2, 0, 0, PositionMarks::kBeforeFirst, -2411},
      {1, 0, 0, PositionMarks::kBeforeFirst, 0},     {1, 0, 0, PositionMarks::kNone, -2411},
      {999, 1, 0, PositionMarks::kBoth, -2411},      {999, 1, -3, PositionMarks::kNone, 0},
      {1000, 1, 0, PositionMarks::kNone, 0},
  };
  for (const auto& c : cases) {
    RECORDPOS pos;
    pos.record = c.record, pos.read = c.read;
    EXPECT_EQ(StatusOf([&] { CheckRecordPos(pos, h, c.file, c.marks); }), c.status)
        << c.record << " " << c.read << " " << c.file;
  }
  // One cursor value carries both parts. The leaf 0x1400 has its low nine bits clear and the
  // offset 0x1F3 fits within nine bits, and each must come back unchanged.
  EXPECT_EQ(CursorLeaf(MakeCursor(0x1400, 0x1F3)), 0x1400u);
  EXPECT_EQ(CursorOffset(MakeCursor(0x1400, 0x1F3)), 0x1F3);
}

// --- Temporary objects -------------------------------------------------------

TEST(TempObjects, IndexNumbersFollowTheSlotsAndTheTableHolds256) {
  OpenedEngine o;
  const DEFSSINDEX segs[] = {Seg(0, 4)};
  for (int i = 0; i < kTempIndexSlots; ++i) {
    int16_t n = 0;
    // Slot i gives number -1 - i, so the first index is -1 and slot 99 holds -100. The number
    // comes back both as the result and through n.
    ASSERT_EQ(o.engine.CreateTempIndex(0, true, 0, segs, &n), -1 - i);
    EXPECT_EQ(n, -1 - i);
  }
  EXPECT_EQ(o.engine.TempIndexCount(), kTempIndexSlots);
  int16_t n = 0;
  EXPECT_EQ(StatusOf([&] { return o.engine.CreateTempIndex(0, true, 0, segs, &n); }), -2610);
  // A freed slot is taken again, with its number.
  EXPECT_EQ(o.engine.DeleteTempIndex(-100), 0);
  // The table was full, so slot 99 is the only free one and its number must be -100 again.
  EXPECT_EQ(o.engine.CreateTempIndex(0, true, 0, segs, &n), -100);
  // The depth is back at 0 although one of the creates above raised, so the error path has to undo
  // its entry too.
  EXPECT_EQ(o.engine.temp_depth, 0);
}

TEST(TempObjects, CallerNumbersUnderPlatformCode2) {
  OpenedEngine o;
  o.engine.SetPlatform(kPlatformCallerNumbers);
  const DEFSSINDEX segs[] = {Seg(0, 4)};
  // Under this platform code n is an input as well: the engine keeps the caller's -555. The index
  // still takes the first free slot, 0, so a slot has to be looked up by number here; the usual
  // rule would give 554.
  int16_t n = -555;
  EXPECT_EQ(o.engine.CreateTempIndex(0, true, 0, segs, &n), -555);
  EXPECT_EQ(o.engine.FindTempIndexSlot(-555), 0);
}

TEST(TempObjects, KeyOf127BytesIsTheLimit) {
  OpenedEngine o;
  // The limit applies to the sum of the segment lengths: 100 + 27 = 127 is accepted and 100 + 28 =
  // 128 is refused. The 1 passed to the create is the number of the last segment, so it means two
  // segments.
  const DEFSSINDEX k127[] = {Seg(0, 100), Seg(100, 27)};
  const DEFSSINDEX k128[] = {Seg(0, 100), Seg(100, 28)};
  int16_t n = 0;
  EXPECT_EQ(o.engine.CreateTempIndex(0, true, 1, k127, &n), -1);
  EXPECT_EQ(StatusOf([&] { return o.engine.CreateTempIndex(0, true, 1, k128, &n); }), -2633);
  // The refused key must not have taken a slot.
  EXPECT_EQ(o.engine.TempIndexCount(), 1);
  EXPECT_EQ(o.engine.GetIndexDesc(-1)->last_segment, 1);
  EXPECT_EQ(o.engine.GetIndexDesc(-1)->segments[1].length, 27);
}

TEST(TempObjects, AFailedStorageLeavesNoObject) {
  OpenedEngine o;
  // Makes the first creation of an index storage file fail, which comes after the arguments have
  // been accepted.
  o.engine.fail_index_file_at = 1;
  const DEFSSINDEX segs[] = {Seg(0, 4)};
  int16_t n = 0;
  EXPECT_EQ(StatusOf([&] { return o.engine.CreateTempIndex(0, true, 0, segs, &n); }),
            testdb::FaultPlan::kIoError);
  EXPECT_EQ(o.engine.TempIndexCount(), 0);
  EXPECT_EQ(StatusOf([&] { o.engine.CheckIndexNumber(-1); }), -2374);
  // The failed create gave its slot back, so the next one gets slot 0 and number -1.
  EXPECT_EQ(o.engine.CreateTempIndex(0, true, 0, segs, &n), -1);
}

TEST(TempObjects, FileRecordLengthFromItsFieldList) {
  OpenedEngine o;
  TEMPFIELD fields[2];
  fields[0].type = 16, fields[0].length = 10;  // counts 12
  fields[1].type = 4, fields[1].length = 1;    // counts 1
  int16_t n = 0;
  // The length of 999 passed here is ignored because a field list is given: the record length is
  // the sum of what the fields count, 12 + 1 = 13.
  EXPECT_EQ(o.engine.CreateTempFile(2, fields, 999, 0, nullptr, nullptr, &n), -1);
  EXPECT_EQ(o.engine.GetRecordLen(-1), 13);

  fields[1].type = 999;
  EXPECT_EQ(StatusOf([&] { return o.engine.CreateTempFile(2, fields, 0, 0, nullptr, nullptr, &n); }),
            -2617);
  // Without fields the length passed in is used, and 16384 is the largest accepted.
  EXPECT_EQ(StatusOf([&] { return o.engine.CreateTempFile(0, nullptr, 16385, 0, nullptr, nullptr, &n); }),
            -2632);
  // The number is -2, directly after the first file, so the two refused creates used up no slot.
  EXPECT_EQ(o.engine.CreateTempFile(0, nullptr, 16384, 0, nullptr, nullptr, &n), -2);
  EXPECT_EQ(o.engine.TempFileCount(), 2);
}

TEST(TempObjects, FileTableHolds127AndItsIndexesGoWithIt) {
  OpenedEngine o;
  DEFFILEINDEX defs[2];
  // last_segment 0 means a key of one segment.
  defs[0].last_segment = 0, defs[0].segments[0] = Seg(0, 4);
  defs[1].last_segment = 0, defs[1].segments[0] = Seg(4, 4);
  int16_t numbers[2] = {};
  int16_t n = 0;
  EXPECT_EQ(o.engine.CreateTempFile(0, nullptr, 8, 2, defs, numbers, &n), -1);
  // Files and indexes are numbered separately, so file -1 and index -1 exist side by side.
  EXPECT_EQ(numbers[0], -1);
  EXPECT_EQ(numbers[1], -2);
  EXPECT_EQ(o.engine.GetIndexFile(-2), -1);
  EXPECT_EQ(o.engine.GetIndexNb(-1), 2);
  // GetIndexInd gives the position of an index in its file's list and GetFileIndexNumber goes the
  // other way: index -2 is at position 1 of file -1, and position 1 leads back to -2.
  EXPECT_EQ(o.engine.GetIndexInd(-2), 1);
  EXPECT_EQ(o.engine.GetFileIndexNumber(-1, 1), -2);
  EXPECT_TRUE(o.engine.IsTrackedIndex(-2));
  // The loop starts at 1 because file -1 already holds slot 0. It fills the remaining slots, so
  // the next create finds none.
  for (int i = 1; i < kTempFileSlots; ++i)
    ASSERT_EQ(o.engine.CreateTempFile(0, nullptr, 8, 0, nullptr, nullptr, &n), -1 - i);
  EXPECT_EQ(StatusOf([&] { return o.engine.CreateTempFile(0, nullptr, 8, 0, nullptr, nullptr, &n); }),
            -2610);

  // Deleting the file takes its two indexes out of the index table and closes their storage files
  // as well.
  EXPECT_EQ(o.engine.DeleteTempFile(-1), 0);
  EXPECT_EQ(o.engine.TempIndexCount(), 0);
  EXPECT_EQ(o.engine.index_files_closed, 2);
  EXPECT_EQ(o.engine.TempFileCount(), kTempFileSlots - 1);
}

TEST(TempObjects, AFailedIndexOfANewFileUndoesTheFile) {
  OpenedEngine o;
  DEFFILEINDEX defs[2];
  defs[0].segments[0] = Seg(0, 4);
  defs[1].segments[0] = Seg(4, 4);
  // The second index file fails, when the new file and its first index already exist. The undo
  // therefore has one index file and one data file to close, as the counts below check.
  o.engine.fail_index_file_at = 2;
  int16_t numbers[2] = {}, n = 0;
  EXPECT_EQ(StatusOf([&] { return o.engine.CreateTempFile(0, nullptr, 8, 2, defs, numbers, &n); }),
            testdb::FaultPlan::kIoError);
  EXPECT_EQ(o.engine.TempFileCount(), 0);
  EXPECT_EQ(o.engine.TempIndexCount(), 0);
  EXPECT_EQ(o.engine.index_files_closed, 1);
  EXPECT_EQ(o.engine.data_files_closed, 1);
}

TEST(TempObjects, OwnCountIndexesAreNotTracked) {
  OpenedEngine o;
  const DEFSSINDEX segs[] = {Seg(0, 4)};
  int16_t own = 0, tracked = 0;
  // The second argument decides whether the index keeps its own count: true makes it own-count,
  // false makes it tracked.
  o.engine.CreateTempIndex(0, true, 0, segs, &own);
  o.engine.CreateTempIndex(0, false, 0, segs, &tracked);
  EXPECT_TRUE(o.engine.HasOwnCount(own));
  EXPECT_FALSE(o.engine.IsTrackedIndex(own));
  EXPECT_TRUE(o.engine.IsTrackedIndex(tracked));
  EXPECT_TRUE(o.engine.IsTrackedIndex(2));
  // A number beyond the temporary slots is answered with false here, whereas GetIndexDesc raises
  // for the same number.
  EXPECT_FALSE(o.engine.IsTrackedIndex(-20000));
  // Over a permanent file, neither is in that file's list.
  EXPECT_EQ(o.engine.GetIndexInd(own), -1);
  EXPECT_EQ(o.engine.GetIndexInd(tracked), -1);
}

// --- Descriptor queries ----------------------------------------------------------

TEST(Descriptors, QueriesOfTheSampleBase) {
  OpenedEngine o;
  // The queries go through the base class reference, as a caller of the interface would make them.
  CZORVIK& e = o.engine;
  EXPECT_EQ(e.GetIndexNb(0), 2);
  EXPECT_EQ(e.GetIndexNb(1), 1);
  // In the sample, file 0 owns indexes 0 and 1 and file 1 owns index 2. The answer is a position
  // in the file's own list, so index 1 gives 1 but index 2 gives 0.
  EXPECT_EQ(e.GetIndexInd(1), 1);
  EXPECT_EQ(e.GetIndexInd(2), 0);
  EXPECT_EQ(e.GetIndexFile(2), 1);
  EXPECT_EQ(e.GetFileIndexNumber(1, 0), 2);
  EXPECT_EQ(e.GetRecordLen(1), 100);
  EXPECT_EQ(e.GetExternalIdentifiantIndex(1), 2);
  EXPECT_TRUE(e.HasExternalIdentifiant(1));
  EXPECT_FALSE(e.HasExternalIdentifiant(0));
  // Asking for the index of a file that has none raises, so HasExternalIdentifiant is the question
  // to ask first.
  EXPECT_EQ(StatusOf([&] { return e.GetExternalIdentifiantIndex(0); }), -2627);
  EXPECT_TRUE(e.IsValidPoubelle(4));
  EXPECT_FALSE(e.IsValidPoubelle(5));
  EXPECT_FALSE(e.IsValidPoubelle(-1));
  // 3 is one past the last permanent index, -1 has the form of a temporary number but no such
  // index exists, and -20000 lies beyond the temporary slots.
  for (int16_t bad : {3, 100, -1, -20000})
    EXPECT_EQ(StatusOf([&] { e.GetIndexDesc(bad); }), -2374) << bad;
  for (int16_t bad : {2, 50, -1})
    EXPECT_EQ(StatusOf([&] { e.GetRecordLen(bad); }), -2426) << bad;
  // File 0 has two indexes, at positions 0 and 1, so position 2 is refused.
  EXPECT_EQ(StatusOf([&] { return e.GetFileIndexNumber(0, 2); }), -2374);
}

TEST(Descriptors, AuxiliaryFieldsByFieldNumber) {
  OpenedEngine o;
  CZORVIK& e = o.engine;
  EXPECT_EQ(e.GetAuxDataLen(0), 0);
  EXPECT_EQ(e.GetAuxDataLen(1), 12);
  EXPECT_EQ(e.GetAuxDataLen(-1), 0);
  uint8_t def[48] = {};
  // The result is 0 when the definition was found and copied, and 1 when there is none. The buffer
  // takes the 48-byte form, with the name at byte 6.
  EXPECT_EQ(e.GetAuxDataFStruct(1, 1, def), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(def + 6), "Count");
  EXPECT_EQ(e.GetAuxDataFStruct(1, 2, def), 1);
  EXPECT_EQ(e.GetAuxDataFStruct(0, 0, def), 1);
  e.SetAuxFieldCreator(1, 1, 0x11223344);
  EXPECT_EQ(e.GetAuxDataFStruct(1, 1, def), 0);
  // The creator sits at byte 40, little-endian, which lies past the first 38 bytes of the
  // definition.
  EXPECT_EQ(LoadU32LE(def + 40), 0x11223344u);
  // Setting a field that does not exist raises, while reading one merely returns 1.
  EXPECT_EQ(StatusOf([&] { e.SetAuxFieldCreator(1, 5, 1); }), -2430);
  // A base of this version yields no auxiliary data for file 1, and the queries answer 0 and 1
  // instead of raising.
  OpenedEngine old(0x20003);
  EXPECT_EQ(old.engine.GetAuxDataLen(1), 0);
  EXPECT_EQ(old.engine.GetAuxDataFStruct(1, 0, def), 1);
}

TEST(Descriptors, NamesReadEmptySoTheEmptyNameFindsTheFirst) {
  OpenedEngine o;
  // The search stops at the first match, so with empty names in the table the number returned is
  // 0.
  EXPECT_EQ(o.engine.FindIndexByName(""), 0);
  EXPECT_EQ(o.engine.FindFileByName(""), 0);
  EXPECT_EQ(StatusOf([&] { return o.engine.FindIndexByName("Clients"); }), -2634);
  EXPECT_EQ(StatusOf([&] { return o.engine.FindFileByName("Clients"); }), -2635);
  char out[32];
  // Each space becomes an underscore, the trailing one included, so the length stays the same.
  o.engine.NormalizeName("Nom du client ", out);
  EXPECT_STREQ(out, "Nom_du_client_");
}

// --- Call bracket ------------------------------------------------------------------

TEST(CallBracket, CountsCallsAndRefusesWhileClosing) {
  TestEngine e;
  e.EnterCall();
  e.EnterCall();
  EXPECT_EQ(e.BusyCount(), 2);
  e.LeaveCall();
  EXPECT_EQ(e.BusyCount(), 1);
  e.SetClosing(true);
  // The refused entry is not counted: the counter still stands at 1 below, so a caller whose entry
  // raised has no leave to make.
  EXPECT_EQ(StatusOf([&] { e.EnterCall(); }), -2500);
  // While closing, a leave leaves the counter alone.
  e.LeaveCall();
  EXPECT_EQ(e.BusyCount(), 1);
  e.SetClosing(false);
  e.LeaveCall();
  e.LeaveCall();  // one leave too many stays at 0
  EXPECT_EQ(e.BusyCount(), 0);
  // The test engine's lock depth is back at 0 although one entry raised, and the lock count shows
  // that the bracket did take the lock.
  EXPECT_EQ(e.call_depth, 0);
  EXPECT_GT(e.call_locks, 0);
}

TEST(CallBracket, TheBusyCounterCannotWrap) {
  TestEngine e;
  // Fills the 16-bit counter to its maximum of 65535. One more entry would wrap it to 0, and an
  // engine full of running calls would look idle.
  for (int i = 0; i < std::numeric_limits<uint16_t>::max(); ++i) e.EnterCall();
  EXPECT_EQ(e.BusyCount(), 65535);
  EXPECT_EQ(StatusOf([&] { e.EnterCall(); }), -2500);
  EXPECT_EQ(e.BusyCount(), 65535);
  e.LeaveCall();
  // One leave makes room for exactly one entry, so the refusal lasts only while the counter is
  // full.
  EXPECT_EQ(StatusOf([&] { e.EnterCall(); }), 0);
}

TEST(CallBracket, LeaveClosesAnOpenNotificationBracket) {
  testdb::RecordingNotify notify;
  TestEngine e(&notify);
  // The operation and its argument are set before the notification begins, because the begin call
  // passes them on as a and b.
  e.SetCurrentOperation(104, 3);
  e.EnterCall();
  e.BeginNotification(51200);
  EXPECT_EQ(e.IsNotifying(), 1);
  e.LeaveCall();
  EXPECT_EQ(e.IsNotifying(), 0);
  ASSERT_EQ(notify.calls.size(), 2u);
  EXPECT_EQ(notify.calls[0].what, 'B');
  EXPECT_EQ(notify.calls[0].handle, TestEngine::kSlot);
  EXPECT_EQ(notify.calls[0].a, 104);
  EXPECT_EQ(notify.calls[0].b, 3);
  EXPECT_EQ(notify.calls[0].c, 51200);
  EXPECT_EQ(notify.calls[1].what, 'E');
  // The end sent by LeaveCall carries 0, where the begin carried 51200.
  EXPECT_EQ(notify.calls[1].c, 0);
  // An end without a begin says nothing.
  e.EndNotification(1);
  EXPECT_EQ(notify.calls.size(), 2u);
}

TEST(CallBracket, LeaveAndNotifyEntersAgain) {
  testdb::RecordingNotify notify;
  notify.answer = 9;
  TestEngine e(&notify);
  e.EnterCall();
  // The manager's answer of 9 becomes the result of the call.
  EXPECT_EQ(e.LeaveCallAndNotify(1, 101, 2, 0, 0, 0, 0, 0, nullptr), 9);
  // With 2 as the first argument the manager is not called, so the result is 0 and the recorded
  // calls stay at one.
  EXPECT_EQ(e.LeaveCallAndNotify(2, 101, 2, 0, 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(notify.calls.size(), 1u);
  // After the notification the engine is inside the call again, so the caller still owes its own
  // LeaveCall.
  EXPECT_EQ(e.BusyCount(), 1);
}

// --- Per-file state ----------------------------------------------------------------

TEST(FileState, SaveAndRestoreGiveBackEveryFileAndTemporaryFile) {
  OpenedEngine o;
  CZORVIK& e = o.engine;
  int16_t n = 0;
  o.engine.CreateTempFile(0, nullptr, 8, 0, nullptr, nullptr, &n);  // -1
  o.engine.CreateTempFile(0, nullptr, 8, 0, nullptr, nullptr, &n);  // -2
  o.engine.DeleteTempFile(-1);  // slot 0 free, slot 1 in use
  // An entry takes 48 bytes. The two permanent files take 96, and the temporary part is 127 * 48 =
  // 6096 because it has room for each slot, used or free.
  ASSERT_EQ(e.GetSaveSize(), 2u * 48 + 6096);

  // Derives a file's whole state from one number, so that mixed-up entries show. For 0x1001 the
  // cursor is 0x1001, the record 0x1002, the index 1, the FI value 1 and the 32 bytes are 0x01.
  auto set = [&](int16_t file, uint32_t base) {
    RECORDPOS pos{base, base + 1, static_cast<int16_t>(base & 0x7F), 1};
    e.StoreRecordPos(file, &pos);
    e.SetFI(file, base & 1);
    uint8_t bits[32];
    std::memset(bits, static_cast<int>(base & 0xFF), sizeof bits);
    e.SetIndMod(file, bits);
  };
  set(0, 0x1001), set(1, 0x2002), set(-2, 0x3003);
  // The filler makes an entry that SaveState skips visible. Slot 0 follows the two permanent
  // files, so its entry covers bytes 96 to 143.
  std::vector<uint8_t> saved(e.GetSaveSize(), 0xEE);
  e.SaveState(saved.data());
  // The free slot's entry is left as the buffer had it.
  for (int i = 0; i < 48; ++i) ASSERT_EQ(saved[2 * 48 + i], 0xEE);

  set(0, 0x9990), set(1, 0x9991), set(-2, 0x9992);
  // The state was changed after the save, so the first values can only come back from the saved
  // buffer.
  e.RestoreState(saved.data());
  for (auto [file, base] : {std::pair<int16_t, uint32_t>{0, 0x1001}, {1, 0x2002}, {-2, 0x3003}}) {
    RECORDPOS pos;
    e.GetRecordPos(file, &pos);
    EXPECT_EQ(pos.cursor, base);
    EXPECT_EQ(pos.record, base + 1);
    EXPECT_EQ(pos.index, static_cast<int16_t>(base & 0x7F));
    EXPECT_EQ(pos.read, 1);
    EXPECT_EQ(e.GetFI(file), base & 1);
    uint8_t bits[32];
    e.GetIndMod(file, bits);
    EXPECT_EQ(bits[31], base & 0xFF);
  }
  // File -1 was deleted above and 2 is one past the last permanent file; the restore must not have
  // brought either into being.
  EXPECT_EQ(StatusOf([&] { e.GetFI(-1); }), -2426);
  EXPECT_EQ(StatusOf([&] { e.GetFI(2); }), -2426);
}

TEST(FileState, NoBlockNoSave) {
  TestEngine e;
  EXPECT_EQ(e.GetSaveSize(), 0u);
  // With a save size of 0 there is nothing to copy, so a null buffer is accepted in both
  // directions.
  e.SaveState(nullptr);
  e.RestoreState(nullptr);
}

TEST(FreeBuffers, DropsEveryTableAndTemporaryObject) {
  OpenedEngine o;
  int16_t n = 0;
  const DEFSSINDEX segs[] = {Seg(0, 4)};
  o.engine.CreateTempIndex(0, true, 0, segs, &n);
  o.engine.CreateTempFile(0, nullptr, 8, 0, nullptr, nullptr, &n);
  o.engine.FreeBuffers();
  EXPECT_EQ(o.engine.TempIndexCount(), 0);
  EXPECT_EQ(o.engine.TempFileCount(), 0);
  // The loaded tables had given a size above zero; it falls to 0 once the per-file state is gone.
  EXPECT_EQ(o.engine.GetSaveSize(), 0u);
  EXPECT_FALSE(o.engine.HasSyncCounters());
  // Their storage files are the close operation's business.
  EXPECT_EQ(o.engine.index_files_closed, 0);
}

}  // namespace
