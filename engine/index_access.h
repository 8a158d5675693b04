// What the indexes need of the rest of the engine: the descriptors and key
// rules of the engine state, and the record side (a record's bytes, the leaf
// positions in its header, the base's free space). The engine object
// supplies both; tests supply stand-ins.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/descriptors.h"
#include "engine/key_compare.h"

namespace ZorvikCore {

class IIndexState {
 public:
  virtual ~IIndexState() = default;
  // The descriptor of a permanent, temporary or special index; an unknown
  // number is raised (-2374).
  virtual const INDEXDESC& GetIndexDesc(int16_t index) = 0;
  // File version and stored-platform code of the engine object.
  virtual KeyContext GetKeyContext() = 0;
  // The index's rank in its file, whose leaf position the record header
  // keeps; -1 for an index that record headers do not track.
  virtual int16_t GetIndexInd(int16_t index) = 0;
  // The number of indexes of a file and the index of each rank.
  virtual uint16_t GetIndexNb(int16_t file) = 0;
  virtual int16_t GetFileIndexNumber(int16_t file, int16_t rank) = 0;
};

class IRecordAccess {
 public:
  virtual ~IRecordAccess() = default;
  // The data of the record of `file` at `position`, in stored form with its
  // long fields in line. A cell that is not a live record of that file is
  // raised (-2428, -2017).
  virtual void ReadRecord(int16_t file, uint32_t position, std::vector<uint8_t>& data) = 0;
  // The leaf position that the record's header keeps for the index of rank
  // `rank` in its file, and its update (the header alone is rewritten).
  virtual uint32_t GetLeafPosition(int16_t file, uint32_t position, int16_t rank) = 0;
  virtual void SetLeafPosition(int16_t file, uint32_t position, int16_t rank, uint32_t leaf) = 0;
  // Bytes free between the data area and the index area.
  virtual uint32_t GetBaseFree() = 0;
  // For the tree check, in one read of the cell where the engine can: the
  // record as ReadRecord gives it, and the leaf its header keeps for rank
  // `rank` (0 for a rank below 0).
  virtual uint32_t ReadRecordAndLeaf(int16_t file, uint32_t position, int16_t rank,
                                     std::vector<uint8_t>& data) {
    ReadRecord(file, position, data);
    return rank >= 0 ? GetLeafPosition(file, position, rank) : 0;
  }
};

}  // namespace ZorvikCore
