// The record object's implementation: binds the record to a database and a
// file of it, reads and writes it through the engine object of its open,
// and carries its position and the cached copy of its stored value.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/record_pos.h"
#include <vector>

#include "foundation/share_object.h"
#include "objects/external_identifier.h"
#include "objects/impl_interfaces.h"
#include "objects/object_bracket.h"
#include "objects/open_token.h"
#include "objects/zv_lock.h"
#include "objects/zv_log.h"
#include "objects/zv_types.h"

namespace ZorvikDesc {
class DescConverter;
}

class CRECORDZORVIKIMPL : public CRECORDIMPL {
 public:
  CRECORDZORVIKIMPL(CZVRECORD* owner, int16_t file, CZVDATABASE* database);
  CRECORDZORVIKIMPL(CZVRECORD* owner, CZVFILE* file);
  explicit CRECORDZORVIKIMPL(CZVRECORD* owner);
  ~CRECORDZORVIKIMPL() override;
  CRECORDZORVIKIMPL(const CRECORDZORVIKIMPL&) = delete;
  CRECORDZORVIKIMPL& operator=(const CRECORDZORVIKIMPL&) = delete;

  CRECORDIMPL* Clone(CZVRECORD* owner) const override;
  void AttachDatabase(CZVDATABASE& database) override;
  void DetachDatabase() override;
  void AttachFile(CZVFILE& file) override;
  CZVDATABASE& GetDatabase() const override { return open_.Database(); }
  CZVFILE& GetFile() const override;
  CZVINDEX& GetIndex(int16_t n) const override;
  int16_t GetNbIndex() const override;
  int16_t GetFileNum() const override;
  int32_t GetPos() const override;
  CZVLOCK* CreateLock(int16_t mode, int lockNow) override;
  int IsTemporary() const override { return ZorvikCore::CZORVIK::IsTempNumber(file_number_) ? 1 : 0; }
  void GetIndexValue(const CZVINDEX& index, void* key) const override;
  void SetIndexValue(const CZVINDEX& index, const void* key) override;
  void GetIdentifiant(void* id) const override;
  void SetIdentifiant(const void* id) override;
  void GetExternalIdentifiant(void* id) const override;
  void SetExternalIdentifiant(const void* id) override;
  int16_t GetExternalIdentifiantNbPart() const override;
  void GetExternalIdentifiantPart(const void* id, int16_t n, char* text) const override;
  void GetExternalIdentifiantPart(const void* id, int16_t n, void* part) const override;
  void SetExternalIdentifiantPart(void* id, int16_t n, const char* text) const override;
  void SetExternalIdentifiantPart(void* id, int16_t n, const void* part) const override;
  void SetPos(const CZVINDEX& index, int32_t position) override;
  void ResetPos() override;
  void InvalPos() override { position_invalid_ = 1; }
  void ReadEqual(const CZVINDEX& index) override;
  int16_t ReadGreater(const CZVINDEX& index) override;
  int16_t ReadEqGreater(const CZVINDEX& index) override;
  int16_t ReadLesser(const CZVINDEX& index) override;
  int16_t ReadEqLesser(const CZVINDEX& index) override;
  int16_t ReadAbsolute(const CZVINDEX& index, uint32_t n) override;
  int16_t ReadRelative(const CZVINDEX& index, int32_t delta, uint32_t* n) override;
  int16_t ReadIdentifiant(const void* id) override;
  int16_t ReadExternalIdentifiant(const void* id) override;
  int16_t First(const CZVINDEX& index) override;
  int16_t Last(const CZVINDEX& index) override;
  int16_t Previous(const CZVINDEX& index) override;
  int16_t Next(const CZVINDEX& index) override;
  int Exist(const CZVINDEX& index) const override;
  void Add(const CZVINDEX& index) const override;
  void Write() override;
  void Update() override;
  void Delete() override;
  void Lock(int16_t mode) const override;
  void Unlock(int16_t mode) const override;
  int IsLockMo() const override;
  void AddLock(CZVLOCK* lock) override;
  void ReleaseLock() override;
  int16_t GetIndMod() const override { return index_modified_; }
  int16_t GetProtection() const override;
  void SetProtection(int16_t protection) override;
  uint16_t GetModification() const override;
  void SetModification(uint16_t date) override;
  int32_t GetCreator() const override;
  void SetCreator(int32_t creator) override;
  int32_t GetReplication() const override;
  void SetReplication(int32_t replication) override;
  CZVLOG& GetLog() override;
  void AddLog(const CZVLOG& log) override;
  void Synchronize() override;
  int IsSynchronize() const override;
  CZVRECORDAUX* CreateAuxData() const override;
  void EvaluateAuxData(int16_t field) override;
  void EvaluateAuxData() override;
  void CallValidFields() override;
  void CallInitialize() override;
  void CallBeforeWrite() override;
  void CallAfterWrite() override;
  void CallBeforeUpdate() override;
  void CallAfterUpdate() override;
  void CallBeforeDelete() override;
  void CallAfterDelete() override;
  void CallEvalAuxData(CZVRECORDAUX& aux, int16_t field) override;
  void RecordNotify(int16_t phase, int16_t code) const override;
  CZVRECORD& GetOldValue() override;
  void GetPosState(ZorvikCore::RECORDPOS* out) const override { *out = position_; }
  void SetPosState(const ZorvikCore::RECORDPOS& state) override { position_ = state; }

 private:
  // The record's open; -2013 while unbound.
  ZorvikCore::CZORVIK& Engine() const { return open_.Engine(); }
  // -2013 unbound, then -2411 without a current position.
  ZorvikCore::CZORVIK& CurrentEngine() const;
  const ZorvikDesc::DescConverter& Converter() const;
  // The bracket with the code and the file number as its argument.
  template <class Body>
  decltype(auto) Bracket(int16_t code, Body&& body) const {
    return EngineBracket(Engine(), code, file_number_, static_cast<Body&&>(body));
  }
  // Every method that takes an index binds the record to its database.
  void BindTo(const CZVINDEX& index) const;
  // The application's buffer; -2430 when null or shorter than a record of
  // the file, before the engine is called.
  uint8_t* Buffer() const;
  // After a successful positioning: the engine's file position follows the
  // record's, the identifier is forgotten and, when asked, the caches.
  void SyncPosition(ZorvikCore::CZORVIK& engine, bool drop_caches);
  void DropCaches() noexcept;
  struct Stamps {
    uint16_t date = 0;
    uint32_t creator = 0;
    uint32_t replication = 0;
  };
  Stamps ReadStamps() const;
  void WriteStamps(const Stamps& stamps);
  // The shared steps of the key reads (code = the access mode).
  int16_t ReadByKey(const CZVINDEX& index, int16_t code);
  // The shared steps of First, Last, Previous and Next.
  template <class Read>
  int16_t Move(const CZVINDEX& index, int16_t code, Read&& read);
  // Runs a hook under the guard: positions and library state come back.
  template <class Hook>
  void Guarded(Hook&& hook);
  // The auxiliary-data evaluation a write (option bit 1) or an update (2)
  // asks of the file's option, and the log cache: the identifier and
  // change-log side of the record.
  static constexpr int kEvaluateAfterWrite = 1;
  static constexpr int kEvaluateAfterUpdate = 2;
  void EvaluateAfterChange(int option_bit);
  void DropLogCache() noexcept;
  // The identifier index; the layout of the external identifiers.
  int16_t IdentifierIndex() const;
  ExternalIdentifierForm IdentifierForm() const;
  // 32 bytes of a key of `index` (application's form) into the buffer.
  void SetKeyOf(int16_t index, const void* id);
  // Bound, -2430 for a temporary file, then -2411 without a current
  // position: the log, synchronisation and auxiliary data.
  ZorvikCore::CZORVIK& LoggedEngine() const;
  // The field is calculable and its creator is none or the database's.
  bool EvaluatesField(const CZVFILE& file, int16_t field) const;
  template <class Fields>
  void Evaluate(Fields&& each_field);

  int16_t file_number_ = 0;
  OpenBinding open_;
  // Only read while open_ is bound: the file objects of an open go with it.
  CZVFILE* file_ = nullptr;
  CZVRECORD* owner_;
  int16_t index_modified_ = 0;
  ZorvikCore::RECORDPOS position_;
  int32_t position_invalid_ = 0;
  std::unique_ptr<CZVRECORD> old_value_;
  GUID identifier_guid_{};
  std::unique_ptr<CZVLOG> log_;
  // Lock objects handed to the record, held until it lets them go.
  std::vector<CSHAREREF<CZVLOCK>> locks_;
};
