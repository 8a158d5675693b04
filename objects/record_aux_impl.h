// The auxiliary record's implementation over the engine object of its
// database.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/open_token.h"

class CZVDATABASE;
class CZVFILE;
class CZVRECORD;

// What the public auxiliary record asks of its implementation. The const on GetField and GetValue
// covers the call only: both return writable pointers.
class CRECORDAUXIMPL {
 public:
  // Virtual so that a delete through this type also frees the buffer and drops the binding of the
  // derived object.
  virtual ~CRECORDAUXIMPL() = default;
  virtual CZVDATABASE& GetDatabase() const = 0;
  virtual CZVFILE& GetFile() const = 0;
  virtual int16_t GetFileNum() const = 0;
  virtual int32_t GetPos() const = 0;
  virtual int16_t Read() = 0;
  virtual void Write() = 0;
  virtual void Delete() = 0;
  virtual int IsEmpty() const = 0;
  virtual void* GetValue() const = 0;
  virtual void SetValue(const void* value) = 0;
  virtual int16_t GetLen() const = 0;
  virtual void* GetField(int16_t i) const = 0;
  virtual void SetField(int16_t i, const void* value) = 0;
  virtual int16_t GetFieldType(int16_t i) const = 0;
  virtual int16_t GetFieldLen(int16_t i) const = 0;
  virtual void GetFieldName(int16_t i, char* name) const = 0;
  virtual int16_t GetFieldInd(const char* name) const = 0;
  virtual int16_t GetNbField() const = 0;
};

class CRECORDAUXZORVIKIMPL : public CRECORDAUXIMPL {
 public:
  explicit CRECORDAUXZORVIKIMPL(const CZVRECORD& record);
  CZVDATABASE& GetDatabase() const override { return open_.Database(); }
  CZVFILE& GetFile() const override;
  // The number and the position are plain copies and can be read even after the open has ended,
  // unlike the database and the file.
  int16_t GetFileNum() const override { return file_number_; }
  int32_t GetPos() const override { return position_; }
  int16_t Read() override;
  void Write() override;
  void Delete() override;
  int IsEmpty() const override;
  // Hands out the buffer itself, not a copy: what the caller writes there is what Write stores. It
  // is allocated once, so the pointer holds until the object is destroyed.
  void* GetValue() const override { return Buffer(); }
  void SetValue(const void* value) override;
  int16_t GetLen() const override;
  void* GetField(int16_t i) const override;
  void SetField(int16_t i, const void* value) override;
  int16_t GetFieldType(int16_t i) const override;
  int16_t GetFieldLen(int16_t i) const override;
  void GetFieldName(int16_t i, char* name) const override;
  int16_t GetFieldInd(const char* name) const override;
  int16_t GetNbField() const override;

 private:
  // The buffer, made zero on first use with the file's length.
  uint8_t* Buffer() const;
  // Defined in the source file, so it can be used only there.
  template <class Body>
  decltype(auto) Call(int16_t code, Body&& body) const;

  int16_t file_number_;
  OpenBinding open_;
  // Not owned; GetFile checks open_ before giving it out.
  CZVFILE* file_;
  int32_t position_;
  // Mutable because const accessors such as GetField make it on first use.
  mutable std::vector<uint8_t> buffer_;
  mutable bool buffer_made_ = false;
};
