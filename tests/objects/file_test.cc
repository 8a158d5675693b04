// File objects: notifications to their observers, temporary files with
// their own index objects, and what bad calls get.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "capi/notify.h"
#include "capi/zv_info.h"
#include "objects_fixture.h"

namespace objtest {
namespace {

using ZorvikCore::kErrUnavailable;

class FileTest : public OpenedShopTest {
 protected:
  std::unique_ptr<CZVFILE> NewTempFile(CZVDATABASE& on) {
    DEFFILEINDEX definitions[2] = {};
    definitions[0].segments[0] = {0, 4, 2};
    definitions[1].segments[0] = {4, 4, 2};
    return std::unique_ptr<CZVFILE>(on.CreateFileA(16, 2, definitions));
  }
  static int16_t RecordLength(int16_t handle, int16_t file) {
    int16_t length = 0;
    const int16_t status = ZV_GetRecordLen(handle, file, &length);
    return status != 0 ? status : length;
  }
};

struct Heard {
  int16_t code, file, value;
  int32_t position;
  bool operator==(const Heard&) const = default;
};

class ValueRecorder : public COBSERVER {
 public:
  void Update(COBSERVABLE*, int16_t code, void* data) override {
    NOTIFYVALUES v(static_cast<const uint8_t*>(data));
    heard.push_back({code, v.A(), v.B(), v.C()});
  }
  std::vector<Heard> heard;
};

TEST_F(FileTest, FileNotifyByCodeAndPhase) {
  std::unique_ptr<CZVFILE> temp = NewTempFile(db);
  CZVFILE& permanent = db.GetFile(0);
  for (CZVFILE* file : {temp.get(), &permanent}) {
    ValueRecorder recorder;
    file->Attach(&recorder);
    for (int16_t code = 4; code <= 6; ++code)
      for (int16_t phase = 1; phase <= 3; ++phase) file->FileNotify(phase, code, 1234, 7);
    file->Detach(&recorder);
    std::vector<Heard> want;
    const int16_t number = file->GetFileNum();
    for (int16_t code = 4; code <= 6; ++code)
      for (int delivered = 0; delivered < 2; ++delivered) {
        // The engine passes the value on for code 5 only.
        const int16_t value = file->IsTemporary() || code == 5 ? 7 : 0;
        want.push_back({code, number, value, 1234});
      }
    EXPECT_EQ(recorder.heard, want) << (file->IsTemporary() ? "temporary" : "permanent");
  }
}

TEST_F(FileTest, ATemporaryFileHasItsOwnIndexObjectsAndGoesWithItsObject) {
  std::unique_ptr<CZVFILE> temp = NewTempFile(db);
  const int16_t number = temp->GetFileNum();
  EXPECT_TRUE(temp->IsTemporary());
  EXPECT_EQ(temp->GetNbIndex(), 2);
  CZVINDEX& second = temp->GetIndex(1);
  EXPECT_TRUE(second.IsTemporary());
  EXPECT_EQ(&second.GetFile(), temp.get());
  EXPECT_EQ(CodeOf([&] { temp->GetIndex(2); }), ZorvikCore::kErrBadIndexNumber);
  // A record of the temporary file, bound to it.
  ShopRecord row(0, &db);
  row.AttachFile(*temp);
  int32_t code = 9;
  std::memcpy(row.bytes.data(), &code, 4);
  row.Write();
  EXPECT_EQ(temp->GetNbElem(), 1);
  row.bytes.fill(0);
  EXPECT_EQ(row.First(temp->GetIndex(0)), 0);
  EXPECT_EQ(row.bytes[0], 9);
  EXPECT_EQ(temp->GetAuxDataEvalOption(), 0);
  EXPECT_EQ(CodeOf([&] { temp->SetAuxDataEvalOption(1); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { temp->GetAuxDataNbField(); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { temp->GetAuxFieldLen(0); }), kErrUnavailable);
  EXPECT_EQ(temp->IsAuxDataCalculable(), 0);
  temp.reset();
  EXPECT_EQ(RecordLength(db.GetRef(), number), ZorvikCore::kErrBadFileNumber);
}

TEST_F(FileTest, TemporaryFilesAfterTheCloseLeaveTheNextDatabaseAtTheHandleAlone) {
  std::unique_ptr<CZVFILE> old = NewTempFile(db);
  ShopRecord row(0, &db);
  row.AttachFile(*old);
  const int16_t handle = db.GetRef();
  db.Close();
  CZVDATABASE next(&factory);
  OpenShop(next);
  ASSERT_EQ(next.GetRef(), handle);
  std::unique_ptr<CZVFILE> fresh = NewTempFile(next);
  ASSERT_EQ(fresh->GetFileNum(), old->GetFileNum());
  EXPECT_EQ(CodeOf([&] { old->GetNbIndex(); }), ZorvikCore::kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { old->GetIndex(0); }), ZorvikCore::kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { row.Write(); }), ZorvikCore::kErrBadHandle);
  old.reset();
  EXPECT_EQ(RecordLength(handle, fresh->GetFileNum()), 16) << "the other database's file was removed";
  fresh.reset();
  next.Close();
  OpenShop(db);
}

TEST_F(FileTest, BadCallsGetTheirCodes) {
  CZVFILE& file = db.GetFile(0);
  char name[260] = {};
  EXPECT_EQ(CodeOf([&] { file.GetSqlName(name); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { file.SetAuxDataEvalOption(4); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { file.SetAuxDataEvalOption(-1); }), kErrUnavailable);
  file.SetAuxDataEvalOption(3);
  EXPECT_EQ(file.GetAuxDataEvalOption(), 3);
  EXPECT_EQ(file.GetAuxFieldInd("nothing"), -1);
  EXPECT_EQ(CodeOf([&] { file.GetAuxFieldLen(0); }), kErrUnavailable) << "an unknown field";
  const std::string long_formula(1025, 'x');
  EXPECT_EQ(CodeOf([&] { file.SetAuxFieldFormule(0, long_formula.c_str()); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { db.CreateFileA(16, 0, nullptr); }), kErrUnavailable);
  EXPECT_EQ(file.GetLen(), 16);
  EXPECT_EQ(file.GetNbIndex(), 1);
  EXPECT_EQ(&file.GetIndex(0), &db.GetIndex(0));
  EXPECT_EQ(file.IsLockMo(), 0);
  EXPECT_EQ(file.HasIdentifiant(), 0);
  EXPECT_EQ(CodeOf([&] { file.GetExternalIdentifiantIndex(); }), ZorvikCore::kErrNoExternalIdIndex);
}

}  // namespace
}  // namespace objtest
