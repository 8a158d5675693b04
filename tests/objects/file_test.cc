// File objects: notifications to their observers, temporary files with
// their own index objects, and what bad calls get.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "capi/notify.h"
#include "capi/zv_auxdata.h"
#include "capi/zv_info.h"
#include "objects_fixture.h"
// After the fixture: the engine tests' headers come before the object API's names.
#include "objects/zv_sql.h"

namespace objtest {
namespace {

using ZorvikCore::kErrUnavailable;

// Adds temporary files to the fixture's open database, and a way to ask the engine about a file
// without going through its object.
class FileTest : public OpenedShopTest {
 protected:
  // Makes a file of 16-byte records with two indexes. The definitions start zeroed and get one
  // segment each, so the remaining segments stay empty. The caller owns the object, and deleting
  // it is what removes the file from the database.
  std::unique_ptr<CZVFILE> NewTempFile(CZVDATABASE& on) {
    DEFFILEINDEX definitions[2] = {};
    definitions[0].segments[0] = {0, 4, 2};
    definitions[1].segments[0] = {4, 4, 2};
    return std::unique_ptr<CZVFILE>(on.CreateFileA(16, 2, definitions));
  }
  // Folds two results into one number: the error status when there is one, otherwise the record
  // length. A test can then compare with 16 for a file that exists or with an error code for one
  // that is gone, even after the file's object has been deleted.
  static int16_t RecordLength(int16_t handle, int16_t file) {
    int16_t length = 0;
    const int16_t status = ZV_GetRecordLen(handle, file, &length);
    return status != 0 ? status : length;
  }
};

// One notification as plain values. The defaulted comparison covers all four fields, which lets a
// whole vector of them be compared at once.
struct Heard {
  int16_t code, file, value;
  int32_t position;
  bool operator==(const Heard&) const = default;
};

// Copies the values out while Update runs, so that nothing later depends on the data pointer it
// was handed.
class ValueRecorder : public COBSERVER {
 public:
  void Update(COBSERVABLE*, int16_t code, void* data) override {
    // The data block is read in the order file number, value, position, which is the order the
    // expectations below are built in.
    NOTIFYVALUES v(static_cast<const uint8_t*>(data));
    heard.push_back({code, v.A(), v.B(), v.C()});
  }
  std::vector<Heard> heard;
};

// Nine calls are made for each file, three codes by three phases, but just two notifications per
// code are expected, so one phase in three stays silent. The test fixes the number and the order,
// not which phase it is.
TEST_F(FileTest, FileNotifyByCodeAndPhase) {
  std::unique_ptr<CZVFILE> temp = NewTempFile(db);
  CZVFILE& permanent = db.GetFile(0);
  for (CZVFILE* file : {temp.get(), &permanent}) {
    ValueRecorder recorder;
    file->Attach(&recorder);
    for (int16_t code = 4; code <= 6; ++code)
      for (int16_t phase = 1; phase <= 3; ++phase) file->FileNotify(phase, code, 1234, 7);
    // The recorder lives for one turn of the loop while the file lives on, so it must be detached
    // before it goes out of scope or the file would keep a dangling observer.
    file->Detach(&recorder);
    std::vector<Heard> want;
    const int16_t number = file->GetFileNum();
    for (int16_t code = 4; code <= 6; ++code)
      for (int delivered = 0; delivered < 2; ++delivered) {
        // The engine passes the value on for code 5 only.
        const int16_t value = file->IsTemporary() || code == 5 ? 7 : 0;
        // With the value 7 passed in, the permanent file is expected to report 0, 7, 0 for codes
        // 4, 5, 6, and the temporary file 7 for all of them. The position 1234 arrives unchanged
        // in both cases.
        want.push_back({code, number, value, 1234});
      }
    EXPECT_EQ(recorder.heard, want) << (file->IsTemporary() ? "temporary" : "permanent");
  }
}

// Follows a temporary file from creation to removal: its index objects point back to it, a record
// can be bound to it and stored, auxiliary data is refused, and deleting the object deletes the
// file.
TEST_F(FileTest, ATemporaryFileHasItsOwnIndexObjectsAndGoesWithItsObject) {
  std::unique_ptr<CZVFILE> temp = NewTempFile(db);
  const int16_t number = temp->GetFileNum();
  EXPECT_TRUE(temp->IsTemporary());
  EXPECT_EQ(temp->GetNbIndex(), 2);
  CZVINDEX& second = temp->GetIndex(1);
  EXPECT_TRUE(second.IsTemporary());
  EXPECT_EQ(&second.GetFile(), temp.get());
  // The file has two indexes, so 1 is the last valid number and 2 is the first refused.
  EXPECT_EQ(CodeOf([&] { temp->GetIndex(2); }), ZorvikCore::kErrBadIndexNumber);
  // A record of the temporary file, bound to it.
  ShopRecord row(0, &db);
  // The record was constructed for file 0 of the database. Binding it here redirects its writes
  // and reads, which the element count of the temporary file confirms.
  row.AttachFile(*temp);
  int32_t code = 9;
  std::memcpy(row.bytes.data(), &code, 4);
  row.Write();
  EXPECT_EQ(temp->GetNbElem(), 1);
  // The buffer is cleared first, so the 9 found afterwards can only have come from the stored
  // record.
  row.bytes.fill(0);
  EXPECT_EQ(row.First(temp->GetIndex(0)), 0);
  EXPECT_EQ(row.bytes[0], 9);
  EXPECT_EQ(temp->GetAuxDataEvalOption(), 0);
  EXPECT_EQ(CodeOf([&] { temp->SetAuxDataEvalOption(1); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { temp->GetAuxDataNbField(); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { temp->GetAuxFieldLen(0); }), kErrUnavailable);
  EXPECT_EQ(temp->IsAuxDataCalculable(), 0);
  temp.reset();
  // The number was saved before the reset because the object is gone by now. The engine must no
  // longer know the file.
  EXPECT_EQ(RecordLength(db.GetRef(), number), ZorvikCore::kErrBadFileNumber);
}

// A stale file object can hold a handle and a file number that both mean something else by now.
// Using it must fail, and destroying it must not touch the file that took over its numbers.
TEST_F(FileTest, TemporaryFilesAfterTheCloseLeaveTheNextDatabaseAtTheHandleAlone) {
  std::unique_ptr<CZVFILE> old = NewTempFile(db);
  ShopRecord row(0, &db);
  row.AttachFile(*old);
  const int16_t handle = db.GetRef();
  db.Close();
  CZVDATABASE next(&factory);
  OpenShop(next);
  // This and the next assertion set up the danger being tested: the new database must reuse the
  // old handle, and the new file the old number. If either differed, the checks below would pass
  // without proving anything.
  ASSERT_EQ(next.GetRef(), handle);
  std::unique_ptr<CZVFILE> fresh = NewTempFile(next);
  ASSERT_EQ(fresh->GetFileNum(), old->GetFileNum());
  // The handle is valid again, yet the old object and the record bound to it get a bad handle
  // error, so the number alone is not what they are judged by.
  EXPECT_EQ(CodeOf([&] { old->GetNbIndex(); }), ZorvikCore::kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { old->GetIndex(0); }), ZorvikCore::kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { row.Write(); }), ZorvikCore::kErrBadHandle);
  // Deletes the stale object while another file lives under the same handle and number; a removal
  // by number alone would hit that one.
  old.reset();
  EXPECT_EQ(RecordLength(handle, fresh->GetFileNum()), 16) << "the other database's file was removed";
  fresh.reset();
  next.Close();
  // Opens the fixture's database again, since the test closed it above.
  OpenShop(db);
}

// Calls on a permanent file and on the database, mixing refusals with the plain answers that a
// valid call gets.
TEST_F(FileTest, BadCallsGetTheirCodes) {
  CZVFILE& file = db.GetFile(0);
  char name[260] = {};
  EXPECT_EQ(CodeOf([&] { file.GetSqlName(name); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { file.SetAuxDataEvalOption(4); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { file.SetAuxDataEvalOption(-1); }), kErrUnavailable);
  // 3 is accepted and reads back, while its neighbour 4 and the negative -1 were refused just
  // before.
  file.SetAuxDataEvalOption(3);
  EXPECT_EQ(file.GetAuxDataEvalOption(), 3);
  // Looking up an unknown name is a question and answers -1; using an unknown ordinal, as the next
  // call does, is an error.
  EXPECT_EQ(file.GetAuxFieldInd("nothing"), -1);
  EXPECT_EQ(CodeOf([&] { file.GetAuxFieldLen(0); }), kErrUnavailable) << "an unknown field";
  const std::string long_formula(1025, 'x');
  EXPECT_EQ(CodeOf([&] { file.SetAuxFieldFormule(0, long_formula.c_str()); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { db.CreateFileA(16, 0, nullptr); }), kErrUnavailable);
  CZVCOMMAND command;
  DEFFILEINDEX definition{};
  definition.segments[0] = {0, 4, 2};
  // The delete stands ready for the case that an object is returned after all, so nothing would
  // leak when the expectation fails.
  EXPECT_EQ(CodeOf([&] { delete db.CreateFileSql(0, nullptr, 1, &definition, command); }), kErrUnavailable)
      << "the library makes no SQL file";
  EXPECT_EQ(file.GetLen(), 16);
  EXPECT_EQ(file.GetNbIndex(), 1);
  // Compares addresses: a permanent file hands out the very index object that the database does,
  // not one of its own.
  EXPECT_EQ(&file.GetIndex(0), &db.GetIndex(0));
  EXPECT_EQ(file.IsLockMo(), 0);
  EXPECT_EQ(file.HasIdentifiant(), 0);
  EXPECT_EQ(CodeOf([&] { file.GetExternalIdentifiantIndex(); }), ZorvikCore::kErrNoExternalIdIndex);
}

// The shop with room for three auxiliary fields.
class FileAuxTest : public FileTest {
 protected:
  descbuild::Description ShopDescription() const override {
    descbuild::Description d = Shop();
    d.aux = {{4, 2, "A"}, {4, 2, "B"}, {4, 2, "C"}};
    // A cell for the longest formula.
    d.size_classes.push_back(2048);
    return d;
  }
  // Starts from a zeroed structure so that two fields can be compared byte by byte. The copy is
  // limited to the size of the name array, and a name that fills it completely has no terminating
  // zero.
  static DEFAUXFIELD Field(uint16_t length, uint16_t type, uint16_t number, const std::string& name) {
    DEFAUXFIELD f{};
    f.length = length;
    f.type = type;
    f.number = number;
    std::memcpy(f.name, name.data(), std::min(name.size(), sizeof f.name));
    return f;
  }
  // Must stay declared before the array below: members are initialised in declaration order, and
  // the array's second entry uses this name.
  const std::string long_name = std::string(32, 'N');
  const DEFAUXFIELD given[3] = {Field(4, 2, 1, "QTY"), Field(8, 8, 2, long_name), Field(2, 1, 3, "C")};
};

// What was set for a field has to follow it when the table is reordered, and the result has to
// survive closing and opening the database.
TEST_F(FileAuxTest, DefinitionsFormulasAndCreatorsReadBackByOrdinalAlsoAfterAReopen) {
  CZVFILE* file = &db.GetFile(0);
  file->SetAuxDataStruct(3, given);
  const std::string formula(1023, 'q');
  file->SetAuxFieldFormule(0, formula.c_str());
  file->SetAuxFieldCreator(2, 77);
  // Swapping the first two renumbers them in place: ordinal 0, the field
  // numbered 1, is now the second of the table.
  const DEFAUXFIELD swapped[3] = {given[1], given[0], given[2]};
  file->SetAuxDataStruct(3, swapped);
  file->SetAuxFieldCreator(0, 55);
  // The numbers now follow the table positions. The formula was given to QTY while it was ordinal
  // 0, so it is expected at ordinal 1; creator 55 was set after the swap and belongs to the long
  // name now at ordinal 0; creator 77 stays with ordinal 2.
  const DEFAUXFIELD by_ordinal[3] = {Field(8, 8, 1, long_name), Field(4, 2, 2, "QTY"), Field(2, 1, 3, "C")};
  const int32_t creators[3] = {55, 0, 77};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "as defined" : "after a reopen");
    EXPECT_EQ(file->GetAuxDataNbField(), 3);
    // The lengths add up: 8 + 4 + 2 = 14.
    EXPECT_EQ(file->GetAuxDataLen(), 14);
    DEFAUXFIELD all[3] = {};
    file->GetAuxDataStruct(all);
    for (int16_t i = 0; i < 3; ++i) {
      const DEFAUXFIELD& want = by_ordinal[i];
      EXPECT_EQ(std::memcmp(&all[i], &want, sizeof want), 0) << i;
      DEFAUXFIELD one{};
      EXPECT_EQ(file->GetAuxDataFStruct(i, &one), 0);
      EXPECT_EQ(std::memcmp(&one, &want, sizeof want), 0) << i;
      EXPECT_EQ(file->GetAuxFieldLen(i), want.length) << i;
      EXPECT_EQ(file->GetAuxFieldType(i), want.type) << i;
      char name[40];
      // Filled with 'x' so that a missing terminating zero would show, above all for the
      // 32-character name.
      std::memset(name, 'x', sizeof name);
      file->GetAuxFieldName(i, name);
      EXPECT_EQ(std::string(name), std::string(want.name, strnlen(want.name, sizeof want.name))) << i;
      EXPECT_EQ(file->GetAuxFieldInd(name), i);
      char text[1100];
      file->GetAuxFieldFormule(i, text);
      EXPECT_EQ(std::string(text), i == 1 ? formula : "") << i;
      EXPECT_EQ(file->IsAuxFieldCalculable(i), i == 1 ? 1 : 0) << i;
      EXPECT_EQ(file->GetAuxFieldCreator(i), creators[i]) << i;
    }
    // A field past the last: the status, the output untouched.
    DEFAUXFIELD untouched{};
    // A recognisable pattern proves that the failed call left the output alone. This getter
    // reports the failure as a status and does not raise.
    std::memset(&untouched, 0x5A, sizeof untouched);
    DEFAUXFIELD out = untouched;
    EXPECT_NE(file->GetAuxDataFStruct(3, &out), 0);
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
    EXPECT_EQ(file->GetAuxFieldInd("NONE"), -1);
    db.Close();
    OpenShop(db);
    // The file object is fetched again after each reopen, which is why a pointer is used here and
    // not a reference.
    file = &db.GetFile(0);
  }
}

// The short formula is stored first, so that the refusals can be shown to leave it in place.
TEST_F(FileAuxTest, AFormulaThatDoesNotFitIsRefusedAndTheOneBeforeKept) {
  CZVFILE& file = db.GetFile(0);
  file.SetAuxDataStruct(3, given);
  file.SetAuxFieldFormule(0, "qty * 2");
  // A string cell holds 1023 characters and its zero.
  for (size_t length : {size_t{1024}, size_t{1025}}) {
    const std::string too_long(length, 'x');
    EXPECT_EQ(CodeOf([&] { file.SetAuxFieldFormule(0, too_long.c_str()); }), kErrUnavailable) << length;
  }
  char text[1100];
  file.GetAuxFieldFormule(0, text);
  EXPECT_STREQ(text, "qty * 2");
  // A null text removes the formula.
  file.SetAuxFieldFormule(0, nullptr);
  file.GetAuxFieldFormule(0, text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(file.IsAuxFieldCalculable(0), 0);
}

// One field has a formula and creator 77. With the database's creator at 55 the data is not
// calculable, with 77 it is.
TEST_F(FileAuxTest, OnlyFieldsOfNoCreatorOrTheDatabasesMakeTheDataCalculable) {
  CZVFILE& file = db.GetFile(0);
  file.SetAuxDataStruct(3, given);
  EXPECT_EQ(file.IsAuxDataCalculable(), 0) << "no formula";
  file.SetAuxFieldFormule(2, "1");
  file.SetAuxFieldCreator(2, 77);
  struct Case {
    int32_t database_creator;
    int calculable;
  };
  for (const Case& c : {Case{55, 0}, Case{77, 1}}) {
    db.SetAuxDataCreator(c.database_creator);
    EXPECT_EQ(file.IsAuxDataCalculable(), c.calculable) << c.database_creator;
  }
  // Moves the database's creator away from 77 again, so that the answer 1 below comes from the
  // field's creator 0 and not from a match.
  db.SetAuxDataCreator(55);
  file.SetAuxFieldCreator(2, 0);
  EXPECT_EQ(file.IsAuxDataCalculable(), 1) << "creator 0 is anyone's";
}

TEST_F(FileAuxTest, UnknownFieldsAndTemporaryFilesAreRefused) {
  CZVFILE& file = db.GetFile(0);
  file.SetAuxDataStruct(3, given);
  std::unique_ptr<CZVFILE> temp = NewTempFile(db);
  char text[1100];
  DEFAUXFIELD out[3] = {};
  // Calls that take a field ordinal, gathered so that the loop can give them all the same bad
  // inputs.
  const std::function<void(CZVFILE&, int16_t)> calls[] = {
      [&](CZVFILE& f, int16_t i) { f.GetAuxFieldLen(i); },
      [&](CZVFILE& f, int16_t i) { f.GetAuxFieldType(i); },
      [&](CZVFILE& f, int16_t i) { f.GetAuxFieldName(i, text); },
      [&](CZVFILE& f, int16_t i) { f.GetAuxFieldFormule(i, text); },
      [&](CZVFILE& f, int16_t i) { f.SetAuxFieldFormule(i, "1"); },
      [&](CZVFILE& f, int16_t i) { f.IsAuxFieldCalculable(i); },
      [&](CZVFILE& f, int16_t i) { f.GetAuxFieldCreator(i); },
      [&](CZVFILE& f, int16_t i) { f.SetAuxFieldCreator(i, 1); },
  };
  for (size_t n = 0; n < std::size(calls); ++n) {
    // The table has ordinals 0 to 2, so -1 and 3 are the nearest values outside it.
    for (int16_t unknown : {int16_t{-1}, int16_t{3}})
      EXPECT_EQ(CodeOf([&] { calls[n](file, unknown); }), kErrUnavailable) << "call " << n << " field " << unknown;
    // Ordinal 0 exists in the permanent file, so here it is the temporary file that causes the
    // refusal.
    EXPECT_EQ(CodeOf([&] { calls[n](*temp, 0); }), kErrUnavailable) << "call " << n << " temporary";
  }
  EXPECT_EQ(CodeOf([&] { temp->GetAuxDataNbField(); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { temp->GetAuxDataStruct(out); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { temp->GetAuxDataFStruct(0, out); }), kErrUnavailable);
  // On a temporary file even the lookup by name raises, where a permanent file would answer -1 for
  // a name it does not have.
  EXPECT_EQ(CodeOf([&] { temp->GetAuxFieldInd("QTY"); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { temp->SetAuxDataStruct(3, given); }), kErrUnavailable);
  EXPECT_EQ(temp->GetAuxDataLen(), 0);
}

}  // namespace
}  // namespace objtest
