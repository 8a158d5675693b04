// What the layers of the local engine ask of the engine object, answered
// from its tables: descriptors and key rules for the indexes, records and
// their leaf positions, the host of auxiliary data, and the storage of its
// temporary indexes and files.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/aux_data.h"
#include "engine/index_access.h"
#include "engine/page.h"

namespace ZorvikCore::ZorvikFile {

class CZVLOCAL;

class LocalLinks final : public IIndexState,
                         public IRecordAccess,
                         public IAuxDataHost,
                         public ITempStorages {
 public:
  explicit LocalLinks(CZVLOCAL& engine) : engine_(engine) {}

  // IIndexState
  const INDEXDESC& GetIndexDesc(int16_t index) override;
  KeyContext GetKeyContext() override;
  int16_t GetIndexInd(int16_t index) override;
  uint16_t GetIndexNb(int16_t file) override;
  int16_t GetFileIndexNumber(int16_t file, int16_t rank) override;

  // IRecordAccess
  void ReadRecord(int16_t file, uint32_t position, std::vector<uint8_t>& data) override;
  uint32_t GetLeafPosition(int16_t file, uint32_t position, int16_t rank) override;
  void SetLeafPosition(int16_t file, uint32_t position, int16_t rank, uint32_t leaf) override;
  uint32_t ReadRecordAndLeaf(int16_t file, uint32_t position, int16_t rank,
                             std::vector<uint8_t>& data) override;
  // Also IAuxDataHost's.
  uint32_t GetBaseFree() override;

  // IAuxDataHost
  uint16_t GetAuxDataLen(int16_t file) override;
  void LogRecordChange(int16_t file, uint32_t record, RECORDHEADER& header) override;
  uint32_t GetCreator() override;
  uint16_t Today() override;
  uint32_t GetReplication() override;

  // ITempStorages
  IPositionedStorage& GetTempIndexStorage(int16_t index) override;
  IPositionedStorage& GetTempFileStorage(int16_t file) override;
  uint32_t GetTempRecordCount(int16_t number) override;
  void SetTempRecordCount(int16_t number, uint32_t count) override;

 private:
  uint32_t& TempCount(int16_t number);

  CZVLOCAL& engine_;
};

}  // namespace ZorvikCore::ZorvikFile
