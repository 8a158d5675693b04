// Entries of a database's change log as objects: one made from a record
// (CZVRECORD::GetLog) or by an iterator over the change log or the log of
// removed records.
#pragma once

#include <stdint.h>

#include "objects/iterators.h"
#include "objects/zv_types.h"
#include "platform/export.h"

class CLOGIMPL;
class CLOGITERATORIMPL;
class CZVDATABASE;
class CZVFILE;
class CZVRECORD;
class LogEntryMaker;

class ZV_EXPORT CZVLOG {
 public:
  virtual ~CZVLOG();
  CZVLOG(const CZVLOG&) = delete;
  CZVLOG& operator=(const CZVLOG&) = delete;

  // -2013 once the database is closed, for every method.
  CZVDATABASE& GetDatabase() const;
  CZVFILE& GetFile() const;
  int32_t GetPos() const;
  // Non-zero when the record had no stored entry: the values are the
  // record's own stamps.
  int IsDefault() const;
  // The external identifier: the key of the file's external-identifier
  // index, or the record's 16-byte GUID.
  void GetExternalIdentifiant(void* id) const;
  // -2430 on a file with an external-identifier index.
  GUID GetExternalIdentifiant() const;
  int16_t GetExternalIdentifiantNbPart() const;
  // Part n of an identifier, as CZVRECORD gives it.
  void GetExternalIdentifiantPart(const void* id, int16_t n, char* text) const;
  void GetExternalIdentifiantPart(const void* id, int16_t n, void* part) const;
  // 1 insert, 2 modify, 3 delete.
  int16_t GetOperation() const;
  GUID GetSite();
  uint16_t GetModification() const;
  int32_t GetCreator() const;
  int32_t GetReplication() const;

 protected:
  // The record's current entry.
  explicit CZVLOG(const CZVRECORD& record);

 private:
  friend class LogEntryMaker;
  CZVLOG(CZVDATABASE& database, CZVFILE& file, int32_t position, int16_t operation, uint16_t modification,
         int32_t creator, const GUID& site, int32_t replication, const void* external);

  CLOGIMPL* log_impl_;
};

// Walks the change log of a database, or its log of removed records; made
// by CZVDATABASE::CreateLogIterator and CreateRmvLogIterator.
class ZV_EXPORT CZVLOGITERATOR : public CITERATOR<CZVLOG> {
 public:
  ~CZVLOGITERATOR() override;
  CZVLOGITERATOR(const CZVLOGITERATOR&) = delete;
  CZVLOGITERATOR& operator=(const CZVLOGITERATOR&) = delete;
  // Non-zero while there is a current entry.
  int First() override;
  // -2411 past the end.
  int Next() override;
  // Non-zero at the end.
  uint32_t GetFI() const override;
  // -2411 at the end.
  CZVLOG& GetCurrent() override;
  const CZVLOG& GetCurrent() const override;

 protected:
  CZVLOGITERATOR(CZVDATABASE& database, int removed);

 private:
  CLOGITERATORIMPL* iterator_impl_;
};
