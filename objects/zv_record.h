// Record objects: the application derives its record class from CZVRECORD,
// owns the record's buffer and may override the hooks.
#pragma once

#include <stdint.h>

#include "platform/export.h"

class CRECORDIMPL;
class CZVDATABASE;
class CZVFILE;
class CZVRECORDAUX;

class ZV_EXPORT CZVRECORDINTF {
 public:
  CZVRECORDINTF();
  CZVRECORDINTF(const CZVRECORDINTF& other);
  virtual ~CZVRECORDINTF();
  virtual void ValidFields() = 0;
  virtual void Initialize() = 0;
  virtual void BeforeWrite() = 0;
  virtual void AfterWrite() = 0;
  virtual void BeforeUpdate() = 0;
  virtual void AfterUpdate() = 0;
  virtual void BeforeDelete() = 0;
  virtual void AfterDelete() = 0;
  virtual const void* GetBuffer() const = 0;
  virtual void* GetBuffer() = 0;
  virtual int16_t GetBufferLen() const = 0;
  virtual void DoEvalAuxData(CZVRECORDAUX& aux, int16_t field) = 0;
  CZVRECORDINTF& operator=(const CZVRECORDINTF& other);
};

class ZV_EXPORT CZVRECORD : public CZVRECORDINTF {
 public:
  ~CZVRECORD() override;
  void ValidFields() override;
  // Clears the buffer.
  void Initialize() override;
  void BeforeWrite() override;
  void AfterWrite() override;
  void BeforeUpdate() override;
  void AfterUpdate() override;
  void BeforeDelete() override;
  void AfterDelete() override;
  void DoEvalAuxData(CZVRECORDAUX& aux, int16_t field) override;

  // Zeroes GetBufferLen() bytes of the buffer.
  void Clear();
  // The number of the record's file; -2013 for an unbound record.
  int16_t GetFileNum() const;
  // The data only: the shorter of the two buffers' lengths is copied, and
  // the target stays bound where it was.
  CZVRECORD& operator=(const CZVRECORD& other);

 protected:
  // Unbound.
  CZVRECORD();
  CZVRECORD(int16_t file, CZVDATABASE* database);
  explicit CZVRECORD(CZVFILE& file);
  // Bound where the source is, at its position.
  CZVRECORD(const CZVRECORD& other);

 private:
  CRECORDIMPL* record_impl_;
};
