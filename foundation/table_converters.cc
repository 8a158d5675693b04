#include "foundation/table_converters.h"

#include <initializer_list>

#include "foundation/byte_order.h"
#include "foundation/char_convert.h"

namespace {

void SwapWords(uint8_t* p, int count) {
  for (int i = 0; i < count; ++i) CvtGetShort(p + 2 * i);
}

// The segment words of one index descriptor: segments run from j = 0 to the
// last-segment byte at +1, never past the entry's own slots.
void SwapSegments(uint8_t* entry, int first, int slots) {
  int last = entry[1];
  if (last >= slots) last = slots - 1;
  for (int j = 0; j <= last; ++j) CvtGetShort(entry + first + 4 * j);
}

}  // namespace

void CvtFileDescs72(const DOSSIERHEADER& header, uint8_t* table) {
  for (int i = 0; i < header.file_count; ++i) {
    uint8_t* e = table + i * kFileDesc72Size;
    CvtGetShort(e);
    SwapWords(e + 4, 18);
    SwapWords(e + 40, 16);
  }
}

void CvtFileDescs56(const DOSSIERHEADER& header, uint8_t* table) {
  for (int i = 0; i < header.file_count; ++i) {
    uint8_t* e = table + i * kFileDesc56Size;
    CvtGetShort(e);
    SwapWords(e + 4, 18);
  }
}

void CvtIndexDescs68(const DOSSIERHEADER& header, uint8_t* table) {
  for (int i = 0; i < header.index_count; ++i) {
    uint8_t* e = table + i * kIndexDesc68Size;
    CvtGetShort(e + 2);
    SwapSegments(e, 4, 16);
  }
}

void CvtIndexDescs36(const DOSSIERHEADER& header, uint8_t* table) {
  for (int i = 0; i < header.index_count; ++i) {
    uint8_t* e = table + i * kIndexDesc36Size;
    CvtGetShort(e + 2);
    SwapSegments(e, 4, 8);
  }
}

void CvtIndexDescs34(const DOSSIERHEADER& header, uint8_t* table) {
  for (int i = 0; i < header.index_count; ++i) SwapSegments(table + i * kIndexDesc34Size, 2, 8);
}

void CvtDossierState(uint8_t* state, size_t length) {
  for (size_t off : {0, 8, 12, 20, 40, 44, 48})
    if (off + 4 <= length) CvtGetLong(state + off);
  for (size_t off : {16, 18})
    if (off + 2 <= length) CvtGetShort(state + off);
}

void CvtBaseLinkFromDisk(uint8_t* entry) {
  CvtGetCStr(reinterpret_cast<char*>(entry + 4), kBaseLinkPathSize);
}

void CvtBaseLinkToDisk(uint8_t* entry) {
  CvtSetCStr(reinterpret_cast<char*>(entry + 4), kBaseLinkPathSize);
}
