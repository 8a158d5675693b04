// The implementations of the file, index, vrac and record objects over the
// engine object of their database.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/czorvik.h"
#include "foundation/share_object.h"
#include "objects/impl_interfaces.h"

class CFILEZORVIKIMPL : public CFILEIMPL {
 public:
  CFILEZORVIKIMPL(CZVFILE* owner, int16_t file, CZVDATABASE& database);
  CZVDATABASE& GetDatabase() const override { return database_; }
  int16_t GetFileNum() const override { return file_; }

 private:
  int16_t file_;
  int16_t handle_;
  CZVDATABASE& database_;
  CZVFILE* owner_;
  ZorvikCore::CZORVIK* engine_;
};

class CINDEXZORVIKIMPL : public CINDEXIMPL {
 public:
  // `file` is given for the indexes of a temporary file.
  CINDEXZORVIKIMPL(CZVINDEX* owner, int16_t index, CZVFILE* file, CZVDATABASE& database);
  // A temporary index over a permanent file goes with its object; those of
  // a temporary file go with the file.
  ~CINDEXZORVIKIMPL() override;
  int16_t GetIndexNum() const override { return index_; }
  int16_t GetFileNum() const override { return file_number_; }
  CZVDATABASE& GetDatabase() const override { return database_; }

 private:
  int16_t index_;
  int16_t file_number_ = 0;
  int16_t handle_;
  CZVFILE* file_;
  CZVDATABASE& database_;
  CZVINDEX* owner_;
  ZorvikCore::CZORVIK* engine_;
};

// What a vrac or record object needs of its database while bound to it.
struct Binding {
  int16_t handle = -1;
  CZVDATABASE* database = nullptr;
  ZorvikCore::CZORVIK* engine = nullptr;

  Binding() = default;
  explicit Binding(CZVDATABASE* database);
  // -2013 while unbound.
  CZVDATABASE& Database() const;
  ZorvikCore::CZORVIK& Engine() const;
};

class CVRACZORVIKIMPL : public CVRACIMPL {
 public:
  CVRACZORVIKIMPL(CZVVRAC* owner, int16_t vrac, CZVDATABASE* database);
  CVRACIMPL* Clone(CZVVRAC* owner) const override;
  CZVDATABASE& GetDatabase() const override { return binding_.Database(); }
  int16_t GetVracNum() const override { return vrac_; }
  int Exist() const override;
  void Read() override;
  void ReleaseLock() override { locks_.clear(); }

 private:
  int16_t vrac_;
  Binding binding_;
  CZVVRAC* owner_;
  // Lock objects handed to the vrac, held until it lets them go.
  std::vector<CSHAREREF<CSHAREOBJECT>> locks_;
};

class CRECORDZORVIKIMPL : public CRECORDIMPL {
 public:
  CRECORDZORVIKIMPL(CZVRECORD* owner, int16_t file, CZVDATABASE* database);
  CRECORDZORVIKIMPL(CZVRECORD* owner, CZVFILE* file);
  explicit CRECORDZORVIKIMPL(CZVRECORD* owner) : owner_(owner) {}
  CRECORDIMPL* Clone(CZVRECORD* owner) const override;
  int16_t GetFileNum() const override;

 private:
  int16_t file_number_ = 0;
  CZVFILE* file_ = nullptr;
  Binding binding_;
  CZVRECORD* owner_;
};
