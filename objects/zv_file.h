// File objects: one per file of an open database, made by the database
// object.
#pragma once

#include <stdint.h>

#include "objects/observer.h"
#include "platform/export.h"

class CFILEIMPL;
class CZVDATABASE;
class CDATABASEZORVIKIMPL;

class ZV_EXPORT CZVFILE : public COBSERVABLE {
 public:
  ~CZVFILE() override;
  CZVFILE(const CZVFILE&) = delete;
  CZVFILE& operator=(const CZVFILE&) = delete;

  CZVDATABASE& GetDatabase() const;
  int16_t GetFileNum() const;

 protected:
  CZVFILE(int16_t file, CZVDATABASE& database);

 private:
  friend class CDATABASEZORVIKIMPL;
  CFILEIMPL* file_impl_;
};
