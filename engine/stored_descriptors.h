// The stored file and index descriptors: widening the older layouts to the
// widest one when a file is opened, narrowing them again when they are
// written, and the step between the stored tables and the in-memory
// descriptors. The widening and narrowing work in place on a buffer with
// room for `count` entries of the wider layout.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/descriptors.h"
#include "foundation/dossier_header.h"

namespace ZorvikCore {

// 56 <-> 72 bytes: the sixteen u8 index numbers become u16 numbers in stored
// order; narrowing keeps the low-order byte of each.
void WidenFileDescs56To72(uint8_t* table, int count);
void NarrowFileDescs72To56(uint8_t* table, int count);
// 72 -> the 38-byte file layout (record length and long fields).
void ReduceFileDescs72To38(uint8_t* table, int count);

// 34 <-> 36 bytes: a zero flags word is inserted at 2, or removed.
void WidenIndexDescs34To36(uint8_t* table, int count);
void NarrowIndexDescs36To34(uint8_t* table, int count);
// 36 <-> 68 bytes: the entries are spread to the wider stride, segments 8 to
// 15 unused; narrowing keeps the first 36 bytes of each.
void WidenIndexDescs36To68(uint8_t* table, int count);
void NarrowIndexDescs68To36(uint8_t* table, int count);

// Auxiliary-field definitions, 38 <-> 48 bytes; the new bytes are zero.
void WidenAuxDefs38To48(uint8_t* table, int count);
void NarrowAuxDefs48To38(uint8_t* table, int count);

// The in-memory descriptors from the two tables as read from the file
// (stored order, the version's layouts, header.file_count and
// header.index_count entries; the buffers are not changed). Every field that
// the rest of the engine indexes with is checked: an index's file number,
// its last segment against the layout's slots, each segment inside its
// file's record, the key within the key buffer, long fields inside the
// record, at most 256 indexes per file. A violation is -2017.
void LoadDescriptorTables(const DOSSIERHEADER& header, const uint8_t* stored_files,
                          const uint8_t* stored_indexes, std::vector<FILEDESC>& files,
                          std::vector<INDEXDESC>& indexes);

// The stored tables of the header's version from the in-memory descriptors.
std::vector<uint8_t> StoreFileDescs(const DOSSIERHEADER& header,
                                    const std::vector<FILEDESC>& files);
std::vector<uint8_t> StoreIndexDescs(const DOSSIERHEADER& header,
                                     const std::vector<INDEXDESC>& indexes);

// Between the in-memory file descriptors and 38-byte file layouts in host
// order. The index lists are collected from the index descriptors.
void FileDescToLayouts(const DOSSIERHEADER& header, const std::vector<FILEDESC>& files,
                       uint8_t* layouts);
void LayoutsToFileDesc(const DOSSIERHEADER& header, const std::vector<INDEXDESC>& indexes,
                       std::vector<FILEDESC>& files, const uint8_t* layouts);

}  // namespace ZorvikCore
