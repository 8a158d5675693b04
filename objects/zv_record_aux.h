// The auxiliary data of one record: the values of the auxiliary fields its
// file defines, kept beside the record. A record object makes one for the
// evaluation of computed fields and for the application (CreateAuxData).
#pragma once

#include <stdint.h>

#include "platform/export.h"

class CRECORDAUXIMPL;
class CZVDATABASE;
class CZVFILE;
class CZVRECORD;

class ZV_EXPORT CZVRECORDAUX {
 public:
  virtual ~CZVRECORDAUX();
  CZVRECORDAUX(const CZVRECORDAUX&) = delete;
  CZVRECORDAUX& operator=(const CZVRECORDAUX&) = delete;

  CZVDATABASE& GetDatabase() const;
  CZVFILE& GetFile() const;
  int16_t GetFileNum() const;
  // The record's position when the object was made.
  int32_t GetPos() const;
  // The stored data into the buffer; 0 when the record had some.
  int16_t Read();
  void Write();
  // Removes the record's auxiliary data.
  void Delete();
  // Whether no field holds a value.
  int IsEmpty() const;
  // The buffer of GetLen() bytes, zero until read or set.
  void* GetValue() const;
  void SetValue(const void* value);
  int16_t GetLen() const;
  // Field i inside the buffer; -2430 for an unknown field.
  void* GetField(int16_t i) const;
  void SetField(int16_t i, const void* value);
  int16_t GetFieldType(int16_t i) const;
  int16_t GetFieldLen(int16_t i) const;
  void GetFieldName(int16_t i, char* name) const;
  // -1 when no field has that name.
  int16_t GetFieldInd(const char* name) const;
  int16_t GetNbField() const;

 protected:
  // For the record's current position.
  explicit CZVRECORDAUX(const CZVRECORD& record);

 private:
  CRECORDAUXIMPL* aux_impl_;
};
