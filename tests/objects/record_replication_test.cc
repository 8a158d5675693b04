// Record identifiers, change-log objects and computed auxiliary fields of
// records whose file has no external-identifier index.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>
#include <memory>

// The fixture's engine headers first: they name the engine's own types.
#include "objects_fixture.h"
#include "capi/zv_auxdata.h"
#include "objects/zv_log.h"
#include "objects/zv_record_aux.h"

namespace {

using namespace objtest;

// Computes its auxiliary field 0 as twice its code.
class Computed : public ShopRecord {
 public:
  using ShopRecord::ShopRecord;
  // The code comes from the first four bytes of the buffer, where Write puts it, and twice its
  // value goes into the field asked for: code 20 stores 40. The number comes from here and not
  // from the formula text, since a plain ShopRecord stores nothing with the same formula set.
  void DoEvalAuxData(CZVRECORDAUX& aux, int16_t field) override {
    ++evaluations;
    int32_t code = 0;
    std::memcpy(&code, bytes.data(), 4);
    const int32_t value = 2 * code;
    aux.SetField(field, &value);
  }
  // Counts the calls on this one object, which tells a value computed again from one left by an
  // earlier write.
  int evaluations = 0;
};

// A record of a temporary file, bound through its file object.
class TempRecord : public CZVRECORD {
 public:
  explicit TempRecord(CZVFILE& file) : CZVRECORD(file) {}
  const void* GetBuffer() const override { return bytes.data(); }
  void* GetBuffer() override { return bytes.data(); }
  // Has to agree with the size of bytes and with the record length of 16 given to CreateFileA.
  int16_t GetBufferLen() const override { return 16; }
  std::array<uint8_t, 16> bytes{};
};

class ReplicationTest : public OpenedShopTest {
 protected:
  // Room for two auxiliary fields.
  descbuild::Description ShopDescription() const override {
    descbuild::Description d = Shop();
    d.aux = {{4, 2, "A"}, {4, 2, "B"}};
    return d;
  }
  // Replaces the first four bytes alone; the rest of the buffer is written as it stands.
  void Write(ShopRecord& r, int32_t code) {
    std::memcpy(r.bytes.data(), &code, 4);
    r.Write();
  }
  // One 32-bit field with a formula, computed by the records.
  void DefineComputedField() {
    // A failed ASSERT in here returns from this helper only, so the calling test would run on with
    // the field undefined.
    ZVDEFAUXFIELD field{};
    field.length = 4;
    field.type = 2;
    std::strcpy(field.name, "DOUBLE");
    ASSERT_EQ(ZV_SetAuxDataStruct(db.GetRef(), 0, 1, &field), 0);
    ASSERT_EQ(CodeOf([&] { db.GetFile(0).SetAuxFieldFormule(0, "code * 2"); }), 0);
  }
  // Gives -1 when Read finds nothing stored. That cannot be mistaken for a value here, as the
  // tests store positive numbers. A new auxiliary object is made per call, so the answer is what
  // was stored and not what another object holds in memory.
  int32_t StoredAux(const CZVRECORD& r) {
    std::unique_ptr<CZVRECORDAUX> aux(r.CreateAuxData());
    if (aux->Read() != 0) return -1;
    int32_t value = 0;
    std::memcpy(&value, aux->GetField(0), 4);
    return value;
  }
};

TEST_F(ReplicationTest, AnEmptyLogIsAtItsEndAtOnce) {
  std::unique_ptr<CZVLOGITERATOR> it(db.CreateLogIterator());
  // A nonzero GetFI means there is no current entry, and GetCurrent and Next then fail instead of
  // handing back something empty.
  EXPECT_NE(it->GetFI(), 0u);
  EXPECT_EQ(CodeOf([&] { it->GetCurrent(); }), -2411);
  EXPECT_EQ(CodeOf([&] { it->Next(); }), -2411);
}

TEST_F(ReplicationTest, ARecordWithoutStoredEntryHasADefaultOneWithAFreshGuid) {
  ShopRecord r(0, &db);
  Write(r, 7);
  EXPECT_EQ(CodeOf([&] { r.GetExternalIdentifiant(); }), -2627) << "never set, no extraction";
  // Unlike the identifier read above, GetLog succeeds on a record without a stored entry: it
  // builds a default one that carries the record's own position.
  CZVLOG& log = r.GetLog();
  EXPECT_NE(log.IsDefault(), 0);
  EXPECT_EQ(log.GetOperation(), 1);
  EXPECT_EQ(log.GetPos(), r.GetPos());
  const GUID guid = log.GetExternalIdentifiant();
  GUID zero{};
  EXPECT_NE(std::memcmp(guid.bytes, zero.bytes, 16), 0);
  EXPECT_EQ(r.GetExternalIdentifiantNbPart(), 1);
  // Braces, four dashes and 32 hexadecimal digits make 38 characters, so 39 bytes hold the text
  // with its terminator.
  char text[39] = "unchanged";
  r.GetExternalIdentifiantPart(guid.bytes, 1, text);
  EXPECT_STREQ(text, "unchanged") << "part 1 of a GUID is ignored";
  r.GetExternalIdentifiantPart(guid.bytes, 0, text);
  EXPECT_EQ(std::strlen(text), 38u);
  GUID back{};
  r.SetExternalIdentifiantPart(back.bytes, 0, text);
  EXPECT_EQ(std::memcmp(back.bytes, guid.bytes, 16), 0);
  // Text that does not parse must leave the target as it was, which the comparison after this call
  // checks.
  EXPECT_EQ(CodeOf([&] { r.SetExternalIdentifiantPart(back.bytes, 0, "{not a guid}"); }), -2430);
  EXPECT_EQ(std::memcmp(back.bytes, guid.bytes, 16), 0);
}

TEST_F(ReplicationTest, LogAndAuxDataRefuseTemporaryOrUnpositionedRecords) {
  // Neither read nor written, the record has no position yet.
  ShopRecord r(0, &db);
  EXPECT_EQ(CodeOf([&] { r.GetLog(); }), -2411);
  EXPECT_EQ(CodeOf([&] { delete r.CreateAuxData(); }), -2411);
  EXPECT_EQ(CodeOf([&] { r.Synchronize(); }), -2411);
}

TEST_F(ReplicationTest, ComputedFieldsFollowTheEvaluationOption) {
  DefineComputedField();
  CZVFILE& file = db.GetFile(0);
  ASSERT_NE(file.IsAuxDataCalculable(), 0);
  // The accepted options are 0 to 3, made of two bits: 1 computes after a write and 2 after an
  // update.
  EXPECT_EQ(CodeOf([&] { file.SetAuxDataEvalOption(4); }), -2430);
  struct Case {
    int16_t option;
    bool after_write, after_update;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
  // Codes run 10, 20, 30, 40 over the cases. Option 1 with code 20 stores 40 on the write and
  // keeps it when the code becomes 21. Option 2 with code 30 stores nothing on the write, then 62
  // for code 31.
  int32_t code = 10;
  for (const Case& c : cases) {
    file.SetAuxDataEvalOption(c.option);
    Computed r(0, &db);
    Write(r, code);
    const int32_t written = c.after_write ? 2 * code : -1;
    EXPECT_EQ(StoredAux(r), written) << "option " << c.option;
    const int32_t updated = code + 1;
    std::memcpy(r.bytes.data(), &updated, 4);
    r.Update();
    EXPECT_EQ(StoredAux(r), c.after_update ? 2 * updated : written) << "option " << c.option;
    EXPECT_EQ(r.evaluations, int(c.after_write) + int(c.after_update));
    // Steps of ten keep the cases apart, since each one leaves a record holding its code plus one.
    code += 10;
  }
}

TEST_F(ReplicationTest, TheCApiReachesTheRecordsThroughTheDatabaseObject) {
  DefineComputedField();
  ShopRecord r(0, &db);
  Write(r, 4);
  EXPECT_EQ(StoredAux(r), -1);
  ASSERT_EQ(ZV_AuxDataEvaluate(db.GetRef(), 0, r.GetPos()), 0);
  // The shop's factory makes plain records: they compute nothing, and an
  // empty auxiliary record is not stored.
  EXPECT_EQ(StoredAux(r), -1);
  // The position is kept as a plain number because the call below goes through a bare handle,
  // without the record object.
  const int32_t position = r.GetPos();
  db.Close();
  int16_t h = -1;
  // Opened through the C API alone, the handle has no CZVDATABASE behind it that could make a
  // record to evaluate.
  ASSERT_EQ(ZV_Ouvre(Module(), path.c_str(), 0, ZorvikCore::kAppOpenExclusive, dbtest::kResource, &h), 0);
  EXPECT_EQ(ZV_AuxDataEvaluate(h, 0, position), -2430) << "no database object";
  ASSERT_EQ(ZV_Ferme(h), 0);
  OpenShop(db);
}

TEST_F(ReplicationTest, AnAuxRecordIsEmptyUntilAFieldHoldsAValue) {
  DefineComputedField();
  ShopRecord r(0, &db);
  Write(r, 1);
  std::unique_ptr<CZVRECORDAUX> aux(r.CreateAuxData());
  EXPECT_NE(aux->IsEmpty(), 0);
  EXPECT_EQ(aux->GetNbField(), 1);
  // Field names are found whatever their case: the field was defined as DOUBLE. An unknown name
  // gives -1, while an index out of range, as in the next call but one, raises a failure.
  EXPECT_EQ(aux->GetFieldInd("double"), 0);
  EXPECT_EQ(aux->GetFieldInd("none"), -1);
  EXPECT_EQ(CodeOf([&] { aux->GetField(5); }), -2430);
  const int32_t v = 9;
  // SetField changes the object in memory; the value reaches the file with the Write below.
  aux->SetField(0, &v);
  EXPECT_EQ(aux->IsEmpty(), 0);
  aux->Write();
  EXPECT_EQ(StoredAux(r), 9);
  aux->Delete();
  EXPECT_EQ(StoredAux(r), -1);
}

TEST_F(ReplicationTest, ARecordOfATemporaryFileHasNoLogSynchronisationOrAuxData) {
  DEFFILEINDEX definition{};
  definition.segments[0] = {0, 4, 2};
  std::unique_ptr<CZVFILE> temp(db.CreateFileA(16, 1, &definition));
  TempRecord r(*temp);
  r.Write();
  // A position is needed here, or the refusals below could come from its absence (-2411) and not
  // from the file being temporary (-2430).
  ASSERT_NE(r.GetPos(), 0);
  EXPECT_EQ(CodeOf([&] { r.GetLog(); }), -2430);
  EXPECT_EQ(CodeOf([&] { r.Synchronize(); }), -2430);
  EXPECT_EQ(CodeOf([&] { r.IsSynchronize(); }), -2430);
  EXPECT_EQ(CodeOf([&] { delete r.CreateAuxData(); }), -2430);
  EXPECT_EQ(CodeOf([&] { r.EvaluateAuxData(); }), -2430);
  EXPECT_EQ(CodeOf([&] { r.EvaluateAuxData(0); }), -2430);
  ShopRecord permanent(0, &db);
  Write(permanent, 4);
  EXPECT_EQ(CodeOf([&] { r.AddLog(permanent.GetLog()); }), -2430);
  EXPECT_EQ(ZV_AuxDataEvaluate(db.GetRef(), temp->GetFileNum(), r.GetPos()), -2430);
}

// Once their database is closed, every method says so; they are destroyed
// afterwards without touching what the close freed (the sanitizer build
// sees it).
TEST_F(ReplicationTest, AuxRecordsLogsAndIteratorsOutliveTheirDatabasesClose) {
  DefineComputedField();
  auto record = std::make_unique<ShopRecord>(0, &db);
  Write(*record, 5);
  // Synchronize runs between the start and the end of an extraction, which leaves the log entry
  // that the iterator finds below.
  db.SynchroBeginExtraction(GUID{{9, 8, 7}}, 0, nullptr);
  record->Synchronize();
  db.SynchroEndExtraction(1);
  std::unique_ptr<CZVRECORDAUX> aux(record->CreateAuxData());
  CZVLOG& own = record->GetLog();
  std::unique_ptr<CZVLOGITERATOR> log(db.CreateLogIterator());
  std::unique_ptr<CZVLOGITERATOR> removed(db.CreateRmvLogIterator());
  // GetCurrent fails on an empty log, so the test must stop here if no entry was made.
  ASSERT_EQ(log->GetFI(), 0u);
  CZVLOG& current = log->GetCurrent();
  EXPECT_EQ(current.GetPos(), record->GetPos());
  db.Close();
  // The references own and current are used here, before the record and the iterator they came
  // from are reset.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { aux->Read(); }, [&] { aux->Write(); }, [&] { aux->Delete(); }, [&] { aux->GetLen(); },
           [&] { aux->GetFile(); }, [&] { own.GetPos(); }, [&] { own.GetOperation(); },
           [&] { current.GetExternalIdentifiant(); }, [&] { current.GetFile(); }, [&] { log->First(); },
           [&] { log->Next(); }, [&] { removed->First(); }, [&] { record->GetLog(); }})
    EXPECT_EQ(CodeOf(call), -2013);
  // Destroyed explicitly while the database is still closed; left to the end of the scope, they
  // would go after the reopening below.
  aux.reset();
  log.reset();
  removed.reset();
  record.reset();
  OpenShop(db);
}

}  // namespace
