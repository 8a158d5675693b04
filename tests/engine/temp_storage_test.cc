// The disk files behind temporary indexes and files of the local engine.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/block_layout.h"
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "platform/file_handles.h"
#include "tests/engine/disk_database.h"
#include "tests/scratch_dir.h"

namespace {

using namespace ZorvikCore;
namespace B = BlockLayout;
using ZorvikFile::CZVLOCAL;
using testdb::DiskDatabase;
using testdb::EngineOn;

// A handle counts as live while the platform's lookup still finds it, so a test can ask about a
// copy kept after the engine has dropped its object.
bool HandleLive(FILEHANDLE h) {
  return platform::LookupFile(reinterpret_cast<platform::FileHandleValue>(h)) != nullptr;
}

// Temporary files go to a folder of the test's own: another test process
// may take a name this one has just given back.
class TempStorage : public zvtest::ScratchDir {
 protected:
  // file is declared before engine, so it exists when the engine is made on it and outlives the
  // engine at the end. The single segment covers bytes 0 to 5, which gives the key length of 6
  // checked below.
  TempStorage() : file(testdb::SampleDescription(0x60000)), engine(EngineOn(file)) {
    EXPECT_EQ(engine->OpenBase(ZorvikCore::kOpenShared), 0);
    engine->LeaveCall();
    segment[0] = {0, 6, 0};
  }

  int16_t NewIndex() {
    int16_t n = 0;
    engine->CreateTempIndex(0, false, 0, segment, &n);
    return n;
  }

  DiskDatabase file;
  std::unique_ptr<CZVLOCAL> engine;
  DEFSSINDEX segment[kMaxSegments] = {};
};

TEST_F(TempStorage, AnIndexFileHoldsAnEmptyRootAt512AndNoName) {
  const int16_t n = NewIndex();
  TEMPINDEX& t = engine->TempIndex(n);
  ASSERT_TRUE(HandleLive(t.handle));
  EXPECT_FALSE(std::filesystem::exists(t.path));  // gone with the handle
  // Two blocks of 512 bytes, at 0 and at 512; the loop below expects the same empty leaf header in
  // both.
  ASSERT_EQ(t.storage->Size(), 1024u);
  uint8_t block[B::kSize];
  for (uint32_t at : {0u, 512u}) {
    ASSERT_EQ(t.storage->ReadAt(at, block, B::kSize), 512u);
    EXPECT_EQ(block[B::kKind], B::kLeaf);
    EXPECT_EQ(block[B::kFlags], B::kAllFlags);
    EXPECT_EQ(block[B::kKeyLength], 6);
    // The number is stored as 16 bits, so the cast is needed to get the sign back: -1 is held as
    // 0xFFFF.
    EXPECT_EQ(static_cast<int16_t>(LoadU16LE(block + B::kIndexNumber)), n);
  }
  // The tree reads it as an empty index, and the first block it allocates
  // comes after the root.
  EXPECT_EQ(engine->Tree()->WalkIndexTree(n, 512, engine->IndexBlockLimit(n)), 0u);
  EXPECT_EQ(engine->Pages()->AllocIndexBlock(n), 1024u);

  // Copied first, because t refers to the slot that the deletion gives up.
  const FILEHANDLE handle = t.handle;
  EXPECT_EQ(engine->DeleteTempIndex(n), 0);
  EXPECT_FALSE(HandleLive(handle));
}

// Creates a file of 20-byte records with one index, then checks that the storage lookups by file
// and by index do not mix up objects of equal number.
TEST_F(TempStorage, ADataFileStartsWithAZeroBlockAndIsToldApartFromAnIndexOfItsNumber) {
  DEFFILEINDEX definition;
  definition.segments[0] = {0, 4, 0};
  int16_t indexes[1] = {};
  int16_t n = 0;
  engine->CreateTempFile(0, nullptr, 20, 1, &definition, indexes, &n);
  TEMPFILE& f = engine->TempFile(n);
  ASSERT_EQ(f.storage->Size(), 512u);
  uint8_t block[B::kSize];
  ASSERT_EQ(f.storage->ReadAt(0, block, B::kSize), 512u);
  EXPECT_EQ(std::count(block, block + B::kSize, 0), 512);

  // File -1 and its index -1 both exist: each storage is asked for by kind.
  ASSERT_EQ(n, -1);
  ASSERT_EQ(indexes[0], -1);
  EXPECT_EQ(&engine->Pages()->GetFileStorage(-1), f.storage.get());
  EXPECT_EQ(&engine->Pages()->GetIndexStorage(-1), engine->TempIndex(-1).storage.get());
  // The data file has 512 bytes and the index file 1024, so equal sizes would mean that both
  // lookups had reached the same storage.
  EXPECT_NE(engine->Pages()->GetFileStorage(-1).Size(), engine->Pages()->GetIndexStorage(-1).Size());
}

TEST_F(TempStorage, CloseDeletesEveryTemporaryObject) {
  DEFFILEINDEX definition;
  definition.segments[0] = {0, 4, 0};
  int16_t n = 0;
  engine->CreateTempFile(0, nullptr, 20, 1, &definition, nullptr, &n);
  const int16_t index = NewIndex();
  // The handles are copied before the close, while the slots can still be read. The file's own
  // index is reached through its descriptor, since no array for index numbers was passed.
  const FILEHANDLE handles[] = {engine->TempFile(n).handle, engine->TempIndex(index).handle,
                                engine->TempIndex(engine->TempFile(n).desc.indexes[0]).handle};
  EXPECT_EQ(engine->CloseBase(), 0);
  for (FILEHANDLE h : handles) EXPECT_FALSE(HandleLive(h));
  EXPECT_EQ(engine->TempFileCount(), 0);
  EXPECT_EQ(engine->TempIndexCount(), 0);
  EXPECT_EQ(file.UserCount(), 0);
}

TEST_F(TempStorage, AFailedCreationLeavesNoObject) {
  const char* old = std::getenv("TMPDIR");
  // The string is copied because setenv may change or free what getenv returned; afterwards old
  // serves only to tell whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/nonexistent-zorvik-folder", 1);
  int16_t n = 0;
  const short code = GuardedStatus([&] { engine->CreateTempIndex(0, false, 0, segment, &n); });
  // The variable is put back before the checks, so the NewIndex at the end can create its file
  // again.
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_LT(code, -3000);
  EXPECT_EQ(engine->TempIndexCount(), 0);
  EXPECT_EQ(NewIndex(), -1);  // the slot is free again
}

}  // namespace
