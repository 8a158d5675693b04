// The change-log entry and log iterator implementations over the engine
// object of their database.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/czorvik.h"
#include "objects/open_token.h"
#include "objects/zv_log.h"

class CLOGIMPL {
 public:
  virtual ~CLOGIMPL() = default;
  virtual CZVDATABASE& GetDatabase() const = 0;
  virtual CZVFILE& GetFile() const = 0;
  virtual int32_t GetPos() const = 0;
  virtual int IsDefault() const = 0;
  virtual void GetExternalIdentifiant(void* id) const = 0;
  virtual int16_t GetExternalIdentifiantNbPart() const = 0;
  virtual void GetExternalIdentifiantPart(const void* id, int16_t n, char* text) const = 0;
  virtual void GetExternalIdentifiantPart(const void* id, int16_t n, void* part) const = 0;
  virtual int16_t GetOperation() const = 0;
  virtual GUID GetSite() = 0;
  virtual uint16_t GetModification() const = 0;
  virtual int32_t GetCreator() const = 0;
  virtual int32_t GetReplication() const = 0;
};

// The values of one entry as the engine gives them.
struct LogValues {
  int16_t file = 0;
  uint32_t position = 0;
  uint16_t operation = 0;
  uint16_t modification = 0;
  uint32_t creator = 0;
  GUID site{};
  uint32_t replication = 0;
  std::array<uint8_t, 32> external{};
};

class CLOGZORVIKIMPL : public CLOGIMPL {
 public:
  // The record's current entry.
  explicit CLOGZORVIKIMPL(const CZVRECORD& record);
  // An entry an iterator read; `external` in the application's form.
  CLOGZORVIKIMPL(CZVDATABASE& database, CZVFILE& file, const LogValues& values);
  CZVDATABASE& GetDatabase() const override { return open_.Database(); }
  CZVFILE& GetFile() const override;
  int32_t GetPos() const override;
  int IsDefault() const override;
  void GetExternalIdentifiant(void* id) const override;
  int16_t GetExternalIdentifiantNbPart() const override;
  void GetExternalIdentifiantPart(const void* id, int16_t n, char* text) const override;
  void GetExternalIdentifiantPart(const void* id, int16_t n, void* part) const override;
  int16_t GetOperation() const override;
  GUID GetSite() override;
  uint16_t GetModification() const override;
  int32_t GetCreator() const override;
  int32_t GetReplication() const override;

 private:
  OpenBinding open_;
  CZVFILE* file_;
  int32_t is_default_ = 0;
  LogValues values_;
};

class CLOGITERATORIMPL {
 public:
  virtual ~CLOGITERATORIMPL() = default;
  virtual int First() = 0;
  virtual int Next() = 0;
  virtual uint32_t GetFI() const = 0;
  virtual CZVLOG& GetCurrent() = 0;
  virtual const CZVLOG& GetCurrent() const = 0;
};

// Over the change log, or with `removed` the log of removed records.
class CLOGITERATORZORVIKIMPL : public CLOGITERATORIMPL {
 public:
  CLOGITERATORZORVIKIMPL(CZVDATABASE& database, bool removed);
  int First() override;
  int Next() override;
  uint32_t GetFI() const override;
  CZVLOG& GetCurrent() override;
  const CZVLOG& GetCurrent() const override;

 private:
  // Takes the entry at `cursor` (0: the end) as the current one.
  int Take(uint32_t cursor, LogValues& values);

  bool removed_;
  std::unique_ptr<CZVLOG> current_;
  OpenBinding open_;
  int32_t end_ = 1;
  uint32_t cursor_ = 0;
};

class CLOGITERATORRMVZORVIKIMPL : public CLOGITERATORZORVIKIMPL {
 public:
  explicit CLOGITERATORRMVZORVIKIMPL(CZVDATABASE& database) : CLOGITERATORZORVIKIMPL(database, true) {}
};

// Makes the entries of an iterator through the log object's private
// constructor.
class LogEntryMaker {
 public:
  static CZVLOG* Make(CZVDATABASE& database, CZVFILE& file, const LogValues& values);
};
