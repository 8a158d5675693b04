// Index objects: the application derives its index classes from CZVINDEX;
// its factory makes one per index of the database.
#pragma once

#include <stdint.h>

#include "platform/export.h"

class CINDEXIMPL;
class CZVDATABASE;
class CZVFILE;

class ZV_EXPORT CZVINDEX {
 public:
  virtual ~CZVINDEX();
  CZVINDEX(const CZVINDEX&) = delete;
  CZVINDEX& operator=(const CZVINDEX&) = delete;

  int16_t GetIndexNum() const;
  // The number of the index's file.
  int16_t GetFileNum() const;
  CZVDATABASE& GetDatabase() const;

 protected:
  CZVINDEX(int16_t index, CZVDATABASE& database);
  CZVINDEX(int16_t index, CZVFILE& file, CZVDATABASE& database);

 private:
  CINDEXIMPL* index_impl_;
};
