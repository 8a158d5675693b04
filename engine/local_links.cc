/*
 * Answers questions about descriptors, records, leaf positions and temporary storage by passing
 * each one to the engine object behind engine_. Descriptor, count and temporary-entry calls go
 * straight to the engine. Calls that need its record, cell, log or page layer fetch the pointer
 * each time through Open, which turns a null layer into kErrUnavailable.
 */
#include "engine/local_links.h"

#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "foundation/sdate.h"

namespace ZorvikCore::ZorvikFile {

namespace {

// The layers exist only while a file is open.
template <class Layer>
Layer& Open(Layer* layer) {
  if (!layer) Raise(kErrUnavailable);
  return *layer;
}

}  // namespace

const INDEXDESC& LocalLinks::GetIndexDesc(int16_t index) { return *engine_.GetIndexDesc(index); }

// Built afresh on each call from the engine's current header version and platform, which decide
// double tolerance and whether keys are in host form.
KeyContext LocalLinks::GetKeyContext() {
  return {engine_.Header().version, static_cast<int16_t>(engine_.GetPlatform())};
}

int16_t LocalLinks::GetIndexInd(int16_t index) { return engine_.GetIndexInd(index); }

uint16_t LocalLinks::GetIndexNb(int16_t file) { return static_cast<uint16_t>(engine_.GetIndexNb(file)); }

int16_t LocalLinks::GetFileIndexNumber(int16_t file, int16_t rank) {
  return engine_.GetFileIndexNumber(file, rank);
}

void LocalLinks::ReadRecord(int16_t file, uint32_t position, std::vector<uint8_t>& data) {
  RECORDHEADER header;
  Open(engine_.Records()).ReadRecordCell(position, file, header, &data, true);
}

uint32_t LocalLinks::GetLeafPosition(int16_t file, uint32_t position, int16_t rank) {
  // Checked before the cast: a rank of -1 would otherwise reach the record layer as 65535.
  if (rank < 0) Raise(kErrBadIndexNumber);
  return Open(engine_.Records()).GetRecordLeaf(position, file, static_cast<uint16_t>(rank));
}

void LocalLinks::SetLeafPosition(int16_t file, uint32_t position, int16_t rank, uint32_t leaf) {
  if (rank < 0) Raise(kErrBadIndexNumber);
  Open(engine_.Records()).SetRecordLeaf(position, file, static_cast<uint16_t>(rank), leaf);
}

uint32_t LocalLinks::ReadRecordAndLeaf(int16_t file, uint32_t position, int16_t rank,
                                       std::vector<uint8_t>& data) {
  // One cell read yields both the record's bytes and its leaf list, sparing a second call to
  // GetLeafPosition.
  RECORDHEADER header;
  Open(engine_.Records()).ReadRecordCell(position, file, header, &data, true);
  // A negative rank is no error here, unlike in GetLeafPosition: the data is filled and the leaf
  // is 0. So is a rank past the list: with two leaves, rank 2 gives 0.
  if (rank < 0) return 0;
  const auto at = static_cast<size_t>(rank);
  return at < header.leaves.size() ? header.leaves[at] : 0;
}

uint32_t LocalLinks::GetBaseFree() { return Open(engine_.Cells()).FreeSpace(); }

uint16_t LocalLinks::GetAuxDataLen(int16_t file) { return engine_.GetAuxDataLen(file); }

void LocalLinks::LogRecordChange(int16_t file, uint32_t record, RECORDHEADER& header) {
  Open(engine_.Log()).LogRecordUpdate(file, record, header, nullptr);
}

// The creator code comes from the implementation manager; there is none yet.
uint32_t LocalLinks::GetCreator() { return 0; }

uint16_t LocalLinks::Today() { return GetTodaySDate(); }

uint32_t LocalLinks::GetReplication() { return Open(engine_.Pages()).GetReplication(); }

IPositionedStorage& LocalLinks::GetTempIndexStorage(int16_t index) {
  TEMPINDEX& t = engine_.TempIndex(index);
  // An entry without storage has nothing to lend, so the index number is refused before the
  // dereference.
  if (!t.storage) Raise(kErrBadIndexNumber);
  return *t.storage;
}

IPositionedStorage& LocalLinks::GetTempFileStorage(int16_t file) {
  TEMPFILE& t = engine_.TempFile(file);
  if (!t.storage) Raise(kErrBadFileNumber);
  return *t.storage;
}

// Only files ask: a temporary index of the same number keeps a count of its
// own, which is not the file's.
uint32_t& LocalLinks::TempCount(int16_t number) { return engine_.TempFile(number).record_count; }

uint32_t LocalLinks::GetTempRecordCount(int16_t number) { return TempCount(number); }

// Assigns through TempCount's reference, so the engine's own entry changes; storage is not
// checked.
void LocalLinks::SetTempRecordCount(int16_t number, uint32_t count) { TempCount(number) = count; }

}  // namespace ZorvikCore::ZorvikFile
